#include "util/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tamro {

std::string_view trim_ws(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t n = static_cast<int32_t>(s.size());

    int32_t begin = 0;
    while (begin < n) {
        int32_t i = begin;
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        begin = i;
    }
    int32_t end = n;
    while (end > begin) {
        int32_t i = end;
        UChar32 c;
        U8_PREV(p, begin, i, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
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
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    u.toLower(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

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

}  // namespace tamro
