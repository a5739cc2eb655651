/*
 * Reproduces SQLite's LIKE and NOCASE ordering outside the database. like_view turns stored text
 * into the bytes LIKE compares: ASCII folded, and malformed UTF-8 read as SQLite's reader reads
 * it, then written back. Matching folds nothing and compares whole characters byte for byte, so
 * any folding must already be in both pattern and text. compile_like splits a pattern at % once,
 * and the compiled like_match places each segment by searching for its longest literal run.
 */
#include "util/sqlite_like.h"

#if defined(__SSE2__)
#include <immintrin.h>
#include <sys/platform/x86.h>
#endif

#include <algorithm>
#include <cstring>

#include "util/utf8.h"

namespace tamro {

// like_view copies text passing this test byte for byte, so the test must refuse whatever the
// decoding path would change. That means NUL, where that path stops; any sequence utf8_sequence
// refuses; and U+FFFE and U+FFFF, which that path replaces.
bool is_plain_utf8(std::string_view s) {
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (c == 0) return false;
            ++i;
            continue;
        }
        const int len = utf8_sequence(s.substr(i));
        if (len <= 0) return false;
        // U+FFFE and U+FFFF: EF BF BE, EF BF BF.
        if (c == 0xEF && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xBE)
            return false;
        i += static_cast<size_t>(len);
    }
    return true;
}

// Writes c in its shortest UTF-8 form. Surrogates are not checked here, since like_view has
// already turned them into U+FFFD.
static void append_code(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        // Beyond Unicode (SQLite's decoder can produce such values from long
        // runs of continuation bytes): a lead byte that UTF-8 never uses and
        // six continuation bytes, so that equal values, and only they, give
        // equal bytes and the character still counts as one.
        out.push_back(static_cast<char>(0xFF));
        for (int shift = 30; shift >= 0; shift -= 6) out.push_back(static_cast<char>(0x80 | ((c >> shift) & 0x3F)));
    }
}

std::string like_view(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    if (is_plain_utf8(raw)) {
        for (char ch : raw) out.push_back(static_cast<char>(fold_ascii(static_cast<unsigned char>(ch))));
        return out;
    }
    // SQLite's sqlite3Utf8Read, on the text as sqlite3_value_text gives it.
    static const unsigned char trans1[] = {
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
        0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
    };
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data());
    size_t n = raw.size(), i = 0;
    while (i < n) {
        uint32_t c = p[i++];
        // Everything after a NUL is dropped, since the text sqlite3_value_text gives ends there.
        if (c == 0) break;
        if (c < 0x80) {
            out.push_back(static_cast<char>(fold_ascii(static_cast<unsigned char>(c))));
            continue;
        }
        // A stray continuation byte keeps its own value, so a lone 0x80 is written as the two
        // bytes C2 80, one character.
        if (c >= 0xC0) {
            c = trans1[c - 0xC0];
            while (i < n && (p[i] & 0xC0) == 0x80) c = (c << 6) + (0x3F & p[i++]);
            // Overlong forms of ASCII, surrogates, and U+FFFE or U+FFFF all become U+FFFD.
            if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE) c = 0xFFFD;
        }
        append_code(out, c);
    }
    return out;
}

// One character of a view: its lead byte and the continuation bytes after it.
static inline size_t char_end(std::string_view s, size_t i) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    return i;
}

bool like_match(std::string_view p, std::string_view s) {
    // Greedy matching with a return to the last %: complete for patterns made
    // of literals, % and _.
    size_t pi = 0, si = 0;
    size_t star_p = std::string_view::npos, star_s = 0;
    while (si < s.size()) {
        if (pi < p.size()) {
            char c = p[pi];
            if (c == '%') {
                star_p = ++pi;
                star_s = si;
                continue;
            }
            if (c == '_') {
                ++pi;
                si = char_end(s, si);
                continue;
            }
            size_t pe = char_end(p, pi), se = char_end(s, si);
            if (pe - pi == se - si && std::memcmp(p.data() + pi, s.data() + si, pe - pi) == 0) {
                pi = pe;
                si = se;
                continue;
            }
        }
        // On a mismatch, or when the pattern is used up with text left, the last % takes one more
        // character and matching resumes after it. Example: pattern %ab on aab matches a, then
        // fails b against a. It restarts with % covering one a and matches ab.
        if (star_p == std::string_view::npos) return false;
        star_s = char_end(s, star_s);
        si = star_s;
        pi = star_p;
    }
    while (pi < p.size() && p[pi] == '%') ++pi;
    return pi == p.size();
}

// ---- the compiled matcher ----------------------------------------------------------

#if defined(__SSE2__)
// Candidates where the needle's first and last bytes both sit, a block at a
// time (Mula's "SIMD-friendly" substring search); each checked with memcmp.
__attribute__((target("avx2"))) static size_t find_avx2(const char* h, size_t n, const char* nd, size_t m) {
    const __m256i first = _mm256_set1_epi8(nd[0]), last = _mm256_set1_epi8(nd[m - 1]);
    size_t i = 0;
    // The bound keeps the second 32-byte load, starting at i + m - 1, inside the haystack. Bit k
    // of the mask marks a candidate at i + k whose first and last bytes both match.
    for (; i + m - 1 + 32 <= n; i += 32) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(h + i + m - 1));
        uint32_t mask = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi8(a, first), _mm256_cmpeq_epi8(b, last))));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            // With m of 2 or less, the two bytes already compared are the whole needle. Otherwise
            // only the middle m - 2 bytes remain to check.
            if (m <= 2 || std::memcmp(h + i + bit + 1, nd + 1, m - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    for (; i + m <= n; ++i)
        if (h[i] == nd[0] && h[i + m - 1] == nd[m - 1] && std::memcmp(h + i, nd, m) == 0) return i;
    return std::string_view::npos;
}

static size_t find_sse2(const char* h, size_t n, const char* nd, size_t m) {
    const __m128i first = _mm_set1_epi8(nd[0]), last = _mm_set1_epi8(nd[m - 1]);
    size_t i = 0;
    for (; i + m - 1 + 16 <= n; i += 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + m - 1));
        unsigned mask =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last))));
        while (mask) {
            unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
            if (m <= 2 || std::memcmp(h + i + bit + 1, nd + 1, m - 2) == 0) return i + bit;
            mask &= mask - 1;
        }
    }
    for (; i + m <= n; ++i)
        if (h[i] == nd[0] && h[i + m - 1] == nd[m - 1] && std::memcmp(h + i, nd, m) == 0) return i;
    return std::string_view::npos;
}

// Asked of the C library, which read the processor's features once as it
// loaded the program: the compiler's own check links a start-up routine
// that asks the processor again at every start, and each question is dear
// in a virtual machine.
static bool have_avx2() {
    // Read once and kept. CPU_FEATURE_ACTIVE reports whether the feature is usable, not only
    // whether it is present.
    static const bool yes = CPU_FEATURE_ACTIVE(AVX2);
    return yes;
}
#endif

size_t find_bytes(std::string_view hay, std::string_view needle) {
    const size_t n = hay.size(), m = needle.size();
    // An empty needle is found at 0, even in an empty haystack. A single byte goes to memchr.
    if (m == 0) return 0;
    if (n < m) return std::string_view::npos;
    if (m == 1) {
        const void* p = std::memchr(hay.data(), needle[0], n);
        return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
    }
#if defined(__SSE2__)
    // AVX2 is used only for haystacks of 64 bytes or more; shorter ones take the SSE2 path.
    if (n >= 64 && have_avx2()) return find_avx2(hay.data(), n, needle.data(), m);
    return find_sse2(hay.data(), n, needle.data(), m);
#else
    const void* p = memmem(hay.data(), n, needle.data(), m);
    return p ? static_cast<size_t>(static_cast<const char*>(p) - hay.data()) : std::string_view::npos;
#endif
}

static size_t count_chars(std::string_view s) {
    size_t c = 0;
    for (char ch : s) c += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    return c;
}

// Splits at each %. a%b_c gives segments a and b_c; ab% gives ab and an empty last segment; %%
// gives three empty segments. A pattern without % is one segment, and any_percent stays false.
LikePattern compile_like(std::string_view pv) {
    LikePattern p;
    std::vector<std::string_view> parts;
    size_t from = 0;
    for (size_t i = 0; i <= pv.size(); ++i) {
        if (i == pv.size() || pv[i] == '%') {
            parts.push_back(pv.substr(from, i - from));
            from = i + 1;
        }
    }
    p.any_percent = parts.size() > 1;
    p.anchored_start = true;
    p.anchored_end = true;
    for (size_t k = 0; k < parts.size(); ++k) {
        LikePattern::Segment seg;
        seg.text = std::string(parts[k]);
        seg.chars = count_chars(seg.text);
        size_t chars_before = 0;
        // Finds the segment's longest run without _ and the number of characters before it.
        // Example: _ab_cde has the runs ab, one character in, and cde, four in. run becomes cde
        // with run_chars_before 4; of equal runs the first is kept.
        for (size_t i = 0; i < seg.text.size();) {
            if (seg.text[i] == '_') {
                ++chars_before;
                ++i;
                continue;
            }
            size_t j = i;
            while (j < seg.text.size() && seg.text[j] != '_') ++j;
            std::string_view run = std::string_view(seg.text).substr(i, j - i);
            if (run.size() > seg.run.size()) {
                seg.run = std::string(run);
                seg.run_chars_before = chars_before;
            }
            chars_before += count_chars(run);
            i = j;
        }
        p.segments.push_back(std::move(seg));
    }
    return p;
}

// Matches only at byte at and returns the byte where the match ends, or npos. Each _ needs one
// more character of text to be there.
size_t like_segment_at(const LikePattern::Segment& seg, std::string_view s, size_t at) {
    std::string_view t = seg.text;
    size_t pi = 0, si = at;
    while (pi < t.size()) {
        if (si >= s.size()) return std::string_view::npos;
        if (t[pi] == '_') {
            ++pi;
            si = char_end(s, si);
            continue;
        }
        size_t pe = char_end(t, pi), se = char_end(s, si);
        if (pe - pi != se - si || std::memcmp(t.data() + pi, s.data() + si, pe - pi) != 0) return std::string_view::npos;
        pi = pe;
        si = se;
    }
    return si;
}

// The leftmost place at or after byte `from` where the segment matches:
// {start, end}, or npos as start.
static std::pair<size_t, size_t> leftmost(const LikePattern::Segment& seg, std::string_view s, size_t from) {
    constexpr size_t npos = std::string_view::npos;
    // A segment of _ alone fits at any place that has enough characters after it, so its leftmost
    // place is from itself or none.
    if (seg.run.empty()) {  // only _
        size_t end = like_segment_at(seg, s, from);
        return {end == npos ? npos : from, end};
    }
    size_t look = from;
    if (seg.run.size() == seg.text.size()) {  // no _: the run is the segment
        size_t h = find_bytes(s.substr(look), seg.run);
        if (h == npos) return {npos, npos};
        return {look + h, look + h + seg.run.size()};
    }
    for (;;) {
        size_t h = find_bytes(s.substr(look), seg.run);
        if (h == npos) return {npos, npos};
        h += look;
        // Back over the characters the segment has before its run.
        size_t start = h;
        bool fits = true;
        // The characters the segment has before its run must lie at or after from. An occurrence
        // found too early for them is skipped, and the search resumes one byte later.
        for (size_t c = 0; c < seg.run_chars_before; ++c) {
            if (start <= from) {
                fits = false;
                break;
            }
            --start;
            while (start > from && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        }
        if (fits) {
            size_t end = like_segment_at(seg, s, start);
            if (end != npos) return {start, end};
        }
        look = h + 1;
    }
}

bool like_match(const LikePattern& p, std::string_view s) {
    constexpr size_t npos = std::string_view::npos;
    const auto& segs = p.segments;
    // Without %, the single segment must cover the whole text.
    if (!p.any_percent) return like_segment_at(segs[0], s, 0) == s.size();
    size_t pos = like_segment_at(segs.front(), s, 0);
    if (pos == npos) return false;
    // Each middle segment is placed at its leftmost match after the one before. That leaves the
    // most text for the segments after it, so a failure here means no placement fits. Empty
    // segments from %% need no place.
    for (size_t k = 1; k + 1 < segs.size(); ++k) {
        if (segs[k].text.empty()) continue;
        auto [start, end] = leftmost(segs[k], s, pos);
        if (start == npos) return false;
        pos = end;
    }
    // The last segment ends the text: step back its characters from the end.
    const auto& last = segs.back();
    // any_percent means at least two segments, so the last segment is not the first. Stepping its
    // character count back from the end, without going into text already used, gives its only
    // possible start. Example: last b_ on xxbé starts two characters from the end, at b.
    size_t start = s.size();
    for (size_t c = 0; c < last.chars; ++c) {
        if (start <= pos) return false;
        --start;
        while (start > pos && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    }
    return like_segment_at(last, s, start) == s.size();
}

// Example: abc against ABd stops at c and d and returns their folded difference, which is
// negative. ab against AB c is equal over two bytes, and the shorter comes first, giving -1.
int nocase_compare(std::string_view a, std::string_view b) {
    // sqlite3StrNICmp over the shorter length (it stops at a NUL of the left
    // text), then the lengths.
    size_t n = std::min(a.size(), b.size()), i = 0;
    const auto* x = reinterpret_cast<const unsigned char*>(a.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.data());
    while (i < n && x[i] != 0 && fold_ascii(x[i]) == fold_ascii(y[i])) ++i;
    int r = i < n ? static_cast<int>(fold_ascii(x[i])) - static_cast<int>(fold_ascii(y[i])) : 0;
    if (r != 0) return r;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace tamro
