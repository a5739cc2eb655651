// UTF-8 as the Unicode standard's table of well-formed byte sequences
// defines it: no overlong forms, no surrogates (U+D800..U+DFFF), nothing
// above U+10FFFF. The one decoder of the program; everything that checks or
// walks UTF-8 (the JSON writer, the CSV and catalogue readers, the LIKE
// view) reads it through these.
//
//   utf8_sequence("é…")        == 2      (a well-formed sequence of 2 bytes)
//   utf8_sequence("\xE2\x82")  == -2     (its first 2 bytes fit, then it ends)
//   utf8_sequence("\xC0\xAF")  == 0      (the lead byte is never used)
//   is_utf8("Crocin 500 mg")   == true
//
//   utf8_prefix_size("₹50", 2) == 4      (the bytes of "₹5")
//
// Utf8Check checks text that arrives in pieces (a sequence may straddle two
// pieces); its answer is is_utf8 of the pieces joined.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tamro {

// What a lead byte of 0x80 or above starts: the length of its sequence
// (0 when no well-formed sequence starts with it) and the range its second
// byte must lie in (the later bytes lie in 0x80..0xBF).
struct Utf8Lead {
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
};
inline Utf8Lead utf8_lead(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
    if (lead == 0xE0) return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) return {3, 0x80, 0xBF};
    if (lead == 0xED) return {3, 0x80, 0x9F};
    if (lead == 0xF0) return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
    if (lead == 0xF4) return {4, 0x80, 0x8F};
    return {};
}

// The length of the well-formed UTF-8 sequence that starts `s` (lead byte
// 0x80 or above, `s` not empty), or, when it is not one, the number of bytes
// of its longest well-formed beginning, negated (0 when the lead byte
// itself is refused).
inline int utf8_sequence(std::string_view s) {
    const Utf8Lead l = utf8_lead(static_cast<unsigned char>(s[0]));
    if (l.len == 0) return 0;
    for (int i = 1; i < l.len; ++i) {
        if (static_cast<size_t>(i) >= s.size()) return -i;
        const auto c = static_cast<unsigned char>(s[static_cast<size_t>(i)]);
        if (c < (i == 1 ? l.lo : 0x80) || c > (i == 1 ? l.hi : 0xBF)) return -i;
    }
    return l.len;
}

// The code point of a well-formed sequence of `len` bytes (as utf8_sequence
// measured it).
inline uint32_t utf8_code_point(std::string_view s, int len) {
    const auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i])); };
    if (len == 1) return b(0);
    uint32_t cp = b(0) & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (b(static_cast<size_t>(i)) & 0x3F);
    return cp;
}

// True when the whole text is well-formed UTF-8 (NUL included).
bool is_utf8(std::string_view s);

// The bytes of the first `chars` characters of `s` (all of it when it has
// fewer): a well-formed sequence is one character, and so is the refused
// beginning of a broken one (where a decoder puts one U+FFFD). A cut there
// never splits a well-formed character.
size_t utf8_prefix_size(std::string_view s, size_t chars);

// Well-formed UTF-8 checked piece by piece.
class Utf8Check {
public:
    // False at the first byte that cannot continue well-formed text.
    bool feed(const unsigned char* p, size_t n);
    // True when no sequence is left unfinished.
    bool complete() const { return need_ == 0; }

private:
    int need_ = 0;
    unsigned char lo_ = 0x80, hi_ = 0xBF;
};

}  // namespace tamro
