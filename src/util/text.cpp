/*
 * Text helpers over UTF-8: trimming by White_Space, case mapping, character counting and two
 * character-class checks. Pure ASCII input is handled byte by byte. Only text with a byte of 0x80
 * or above goes through ICU, either for the White_Space property or for case mapping by way of
 * UTF-16. Invalid UTF-8 stops a trim where it starts and becomes U+FFFD when case-mapped.
 */
#include "util/text.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

namespace tamro {

namespace {

// Unicode White_Space; ASCII answered here, so that ASCII text never needs
// ICU (loaded on first use, util/icu_lazy.cpp).
bool is_white_space(UChar32 c) {
    // Tab, LF, VT, FF, CR and space are the ASCII members of White_Space.
    if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

bool is_ascii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// The text in full Unicode lower or upper case with the root locale's
// rules (ß upper-cases to SS); ill-formed UTF-8 reads as U+FFFD.
std::string unicode_case(std::string_view s, bool upper) {
    UErrorCode err = U_ZERO_ERROR;
    int32_t n = 0;
    // Preflight: with no buffer, ICU only reports the needed UTF-16 length in n and sets an
    // overflow error. That error must be reset, because ICU calls return at once when the error
    // code already holds a failure.
    u_strFromUTF8WithSub(nullptr, 0, &n, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
    std::u16string text(static_cast<size_t>(n), u'\0');
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(text.data(), n, &n, s.data(), static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return std::string(s);
    auto map = [&](std::u16string& out) {
        err = U_ZERO_ERROR;
        const auto cap = static_cast<int32_t>(out.size());
        return upper ? u_strToUpper(out.data(), cap, text.data(), n, "", &err)
                     : u_strToLower(out.data(), cap, text.data(), n, "", &err);
    };
    // Sixteen spare units cover most growth. If mapping needs more, m reports the exact length and
    // the mapping runs again into a buffer of that size.
    std::u16string mapped(text.size() + 16, u'\0');
    int32_t m = map(mapped);
    if (err == U_BUFFER_OVERFLOW_ERROR) {  // it grew more than that
        mapped.assign(static_cast<size_t>(m), u'\0');
        m = map(mapped);
    }
    if (U_FAILURE(err)) return std::string(s);
    int32_t bytes = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &bytes, mapped.data(), m, &err);
    std::string out(static_cast<size_t>(bytes), '\0');
    err = U_ZERO_ERROR;
    // The buffer is exactly bytes long with no room for a NUL, so ICU sets only a not-terminated
    // warning, which U_FAILURE does not count as a failure.
    u_strToUTF8(out.data(), bytes, &bytes, mapped.data(), m, &err);
    if (U_FAILURE(err)) return std::string(s);
    return out;
}

}  // namespace

std::string_view trim_ws(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());

    int32_t begin = 0;
    while (begin < n) {
        int32_t i = begin;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // An invalid sequence (c < 0) ends the trim, so it and everything after it stay.
        if (c < 0 || !is_white_space(c)) break;
        begin = i;
    }
    int32_t end = n;
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        // U8_PREV steps back one code point from end but never below begin, so the two loops never
        // cross.
        U8_PREV(p, begin, i, c);
        if (c < 0 || !is_white_space(c)) break;
        end = i;
    }
    return s.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::optional<std::string> non_empty_trimmed(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    std::string_view t = trim_ws(*s);
    if (t.empty()) return std::nullopt;
    return std::string(t);
}

std::string ascii_upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string to_lower(std::string_view s) {
    // For ASCII input, full lower-casing is the same as folding A-Z, so ICU is skipped.
    if (!is_ascii(s)) return unicode_case(s, false);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string to_upper(std::string_view s) { return is_ascii(s) ? ascii_upper(s) : unicode_case(s, true); }

size_t char_count(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());
    size_t count = 0;
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        ++count;
    }
    return count;
}

// An empty text passes, since all_of is true on an empty range.
bool is_phone_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '+' || c == '-'; });
}

bool is_state_code(std::string_view s) {
    return s.size() == 2 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace tamro
