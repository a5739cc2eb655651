// SQLite's LIKE operator and NOCASE collation, re-done in C++ so that an
// in-memory index answers exactly what the statement "x LIKE '%q%'" or
// "ORDER BY x COLLATE NOCASE" would (the product search, the stock list's
// snapshot, the catalogue's order).
//
// Texts are first turned into their view — how SQLite's LIKE sees them:
//
//   like_view("Crocin 500")        == "crocin 500"   (ASCII letters folded)
//   like_view("ÉTAT")              == "État"        (only ASCII letters fold)
//   like_view(std::string("a\0b", 3)) == "a"         (cut at the first NUL)
//
// then matched: like_match(like_view("%cin_5%"), like_view("Crocin 500")).
// A pattern matched against many texts is compiled once (compile_like); the
// compiled form finds each segment through its longest literal run with a
// vectorised byte search (find_bytes). tests/sqlite_like_test.cpp checks
// both forms and nocase_compare against SQLite itself on random texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tamro {

// A-Z to a-z; every other byte unchanged (SQLite's case folding for LIKE and
// NOCASE).
inline unsigned char fold_ascii(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// True for UTF-8 that SQLite's decoder reads exactly as written: well formed,
// no NUL, no surrogate, and none of U+FFFE/U+FFFF (which SQLite reads as
// U+FFFD).
bool is_plain_utf8(std::string_view s);

// How SQLite's LIKE sees a text: cut at the first NUL, decoded as SQLite
// decodes UTF-8 (invalid sequences as it reads them), written back as UTF-8,
// with the ASCII letters folded to lower case. Two texts match alike under
// LIKE exactly when their views do.
std::string like_view(std::string_view raw);

// SQLite's LIKE (no ESCAPE) on two views: % any run of characters, _ exactly
// one character, every other character literally.
bool like_match(std::string_view pattern_view, std::string_view text_view);

// A pattern view compiled for matching many texts: split at % into segments
// (literal characters and _), matched leftmost in order, each found through
// its longest literal run with a vectorised byte search. Same answers as
// like_match, several times faster on the texts of a catalogue.
struct LikePattern {
    struct Segment {
        std::string text;        // the segment's bytes; '_' stands for one character
        size_t chars = 0;        // its length in characters
        std::string run;         // its longest literal run
        size_t run_chars_before = 0;  // characters of the segment before that run
    };
    std::vector<Segment> segments;
    bool anchored_start = true;  // no % before the first segment
    bool anchored_end = true;    // no % after the last segment
    bool any_percent = false;
};
LikePattern compile_like(std::string_view pattern_view);
bool like_match(const LikePattern& p, std::string_view text_view);

// Where the segment, matched at byte `at` of the text view, ends; npos when
// it does not match there.
size_t like_segment_at(const LikePattern::Segment& seg, std::string_view text_view, size_t at);

// The first occurrence of `needle` in `hay`, or npos.
size_t find_bytes(std::string_view hay, std::string_view needle);

// SQLite's NOCASE collation.
int nocase_compare(std::string_view a, std::string_view b);

}  // namespace tamro
