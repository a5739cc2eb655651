#include "util/json_writer.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "util/utf8.h"

namespace tamro {

std::string json_text(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

namespace {

// Bytes copied as they are: printable ASCII other than the quote and the
// backslash.
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = c != '"' && c != '\\';
    return t;
}();

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Whether all eight bytes of `w` are plain: none below 0x20 or from 0x80 up,
// no quote, no backslash. Long texts (names, ids) are scanned a word at a
// time this way and only the rest byte by byte.
inline bool plain_word(uint64_t w) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
    if (w & kHighs) return false;
    const auto has_zero = [](uint64_t x) { return ((x - kOnes) & ~x & kHighs) != 0; };
    const bool control = ((w - kOnes * 0x20) & ~w & kHighs) != 0;
    return !control && !has_zero(w ^ (kOnes * '"')) && !has_zero(w ^ (kOnes * '\\'));
}

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
    out += '"';
    size_t i = 0;
    while (i < s.size()) {
        size_t run = i;
        for (uint64_t w; run + 8 <= s.size(); run += 8) {
            std::memcpy(&w, s.data() + run, 8);
            if (!plain_word(w)) break;
        }
        while (run < s.size() && kPlain[static_cast<unsigned char>(s[run])]) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        if (i == s.size()) break;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\b': out += "\\b"; break;
                case '\t': out += "\\t"; break;
                case '\n': out += "\\n"; break;
                case '\f': out += "\\f"; break;
                case '\r': out += "\\r"; break;
                default: {
                    static const char* hex = "0123456789abcdef";
                    const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
                    out.append(esc, sizeof esc);
                }
            }
            ++i;
            continue;
        }
        const int n = utf8_sequence(s.substr(i));
        if (n > 0) {
            out.append(s.data() + i, static_cast<size_t>(n));
            i += static_cast<size_t>(n);
        } else {
            // One replacement for the refused beginning; the byte that broke
            // it is read again as the start of what follows.
            out += kReplacement;
            i += n == 0 ? 1 : static_cast<size_t>(-n);
        }
    }
    out += '"';
}

JsonWriter& JsonWriter::number(int64_t n) {
    separate();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, static_cast<size_t>(r.ptr - buf));
    return *this;
}

}  // namespace tamro
