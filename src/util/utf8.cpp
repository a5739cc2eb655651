/*
 * Checks and measures UTF-8 text. is_utf8 runs the whole text through one Utf8Check and also
 * requires it to end on a complete sequence. Between calls, feed keeps the count of bytes still
 * owed and the allowed range of the next byte.
 */
#include "util/utf8.h"

#include <cstring>

namespace tamro {

bool is_utf8(std::string_view s) {
    Utf8Check check;
    return check.feed(reinterpret_cast<const unsigned char*>(s.data()), s.size()) && check.complete();
}

size_t utf8_prefix_size(std::string_view s, size_t chars) {
    size_t i = 0;
    for (; chars > 0 && i < s.size(); --chars) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        const int n = utf8_sequence(s.substr(i));
        // A broken sequence advances past its fitting beginning (-n), or past one byte when the
        // lead itself is refused. Either way it counts as one character.
        i += n > 0 ? static_cast<size_t>(n) : n == 0 ? 1 : static_cast<size_t>(-n);
    }
    return i;
}

bool Utf8Check::feed(const unsigned char* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (need_ == 0) {
            // Runs of ASCII eight bytes at a time.
            while (i + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, p + i, 8);
                // Any byte with its top bit set ends the fast path, and that byte is then handled
                // on its own below.
                if (w & 0x8080808080808080ull) break;
                i += 8;
            }
            if (i >= n) break;
            const unsigned char b = p[i++];
            if (b < 0x80) continue;
            const Utf8Lead l = utf8_lead(b);
            if (l.len == 0) return false;
            need_ = l.len - 1;
            lo_ = l.lo;
            hi_ = l.hi;
        } else {
            const unsigned char b = p[i++];
            if (b < lo_ || b > hi_) return false;
            --need_;
            lo_ = 0x80, hi_ = 0xBF;
        }
    }
    return true;
}

}  // namespace tamro
