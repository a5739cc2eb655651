// The in-memory search index of the product list.
//
// list_products and count_products filter by "name LIKE '%q%' OR
// generic_name LIKE ... OR manufacturer LIKE ... OR barcode = q" and sort by
// name COLLATE NOCASE. At a catalogue's size (250,000 products) SQLite can
// only answer that by reading every row (17-245 ms a page, 50-70 ms a count).
// This index answers the same question in a few milliseconds, and exactly:
//
//   * It holds, per connection, the live products of one branch sorted by
//     (name COLLATE NOCASE, id) — the list's order with its tie-break — and
//     each distinct searched text once, as SQLite's LIKE sees it (the text up
//     to a NUL, decoded the way SQLite decodes UTF-8, ASCII letters folded).
//   * A search matches texts with a matcher that follows SQLite's LIKE: %
//     any run, _ one character, ASCII letters without case, everything else
//     exact. A page walks the sorted products and matches their texts one
//     by one (remembered per text) until the page is full; when that takes
//     more than a few thousand products, or for a count, every distinct text
//     is matched in one scan: the pattern's rarest literal run is searched
//     for over one buffer (memchr/memmem; on a few threads when it is common)
//     and each hit is checked. Then one pass over the sorted products
//     applies the filters and picks the page or the count.
//   * The stock filter asks the per-batch balance table (kept beside the
//     stock ledger by its triggers) about each candidate, or, after many
//     candidates, reads the products in stock in one pass of its index.
//   * It is kept in step by TEMP triggers on `products` (installed on the
//     connection, never in the database file) that record the id of every
//     inserted, deleted or changed row, whoever wrote it; the next search
//     re-reads those rows. Writes by another connection (PRAGMA
//     data_version), a change of branch, or more changes than are worth
//     patching make the next search rebuild from the table. Bulk writers of
//     this module call invalidate_product_search first, which drops the index
//     and the triggers so that their inserts do not pay for the tracking.
//   * Inside an open transaction, or for a pattern longer than SQLite's LIKE
//     limit, the caller falls back to the plain statement.
//
// The process is the database's only writer and every command runs under the
// connection lock, so the index needs no lock of its own beyond that.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/masters/products.h"
#include "util/error.h"

namespace tamro {

// Interned texts in one buffer, each followed by a NUL, found again through
// an open-addressing table. Identifier 0 is reserved (no text); the texts get
// 1, 2, 3 ... in the order they were first interned.
class TextDict {
public:
    TextDict() { clear(); }
    void clear();
    uint32_t intern(std::string_view s);
    uint32_t find(std::string_view s) const;  // 0 when absent
    std::string_view text(uint32_t id) const {
        return std::string_view(arena_).substr(starts_[id], starts_[id + 1] - starts_[id] - 1);
    }
    uint32_t size() const { return static_cast<uint32_t>(starts_.size() - 1); }  // texts + 1
    const std::string& arena() const { return arena_; }
    const std::vector<uint32_t>& starts() const { return starts_; }
    size_t memory_bytes() const;

private:
    void grow();
    std::string arena_;
    std::vector<uint32_t> starts_;  // starts_[id] = offset of text id; one past the last text at the end
    std::vector<uint32_t> slots_;   // text ids, 0 = empty
};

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

// The first occurrence of `needle` in `hay`, or npos.
size_t find_bytes(std::string_view hay, std::string_view needle);

// SQLite's NOCASE collation.
int nocase_compare(std::string_view a, std::string_view b);

// The page of product ids (in list order) or the count for a filter, or
// none when the index cannot answer here (the caller then runs the plain
// statement). The caller holds the lock and has resolved the branch.
Result<std::optional<std::vector<std::string>>> search_product_ids(sqlite3* conn, const std::string& branch,
                                                                   const ProductFilter& f);
Result<std::optional<int64_t>> search_product_count(sqlite3* conn, const std::string& branch, const ProductFilter& f);

// Drops the connection's index and its change tracking; the next search
// builds it again. Bulk writers call this before they start.
void invalidate_product_search(sqlite3* conn);

// What the index of a connection has done, for tests and benchmarks.
struct ProductSearchStats {
    bool built = false;
    size_t products = 0;
    size_t texts = 0;
    size_t memory_bytes = 0;
    uint64_t builds = 0;
    uint64_t patched_rows = 0;
    uint64_t served = 0;     // searches answered by the index
    uint64_t fallbacks = 0;  // searches left to the plain statement
};
ProductSearchStats product_search_stats(sqlite3* conn);

}  // namespace tamro
