/*
 * Computes SipHash-1-3 incrementally. The constructor mixes the two keys into four state words.
 * write feeds bytes as little-endian eight-byte words, one round each, and keeps up to seven
 * leftover bytes in tail. finish works on copies of the state, so more writes may still follow.
 */
#include "util/siphash.h"

#include <cstring>

namespace tamro {

namespace {
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
inline void round(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}
}  // namespace

SipHash13::SipHash13(uint64_t k0, uint64_t k1)
    : v0(k0 ^ 0x736f6d6570736575ULL),
      v1(k1 ^ 0x646f72616e646f6dULL),
      v2(k0 ^ 0x6c7967656e657261ULL),
      v3(k1 ^ 0x7465646279746573ULL) {}

void SipHash13::write(const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    length += n;
    auto compress = [this](uint64_t m) {
        v3 ^= m;
        round(v0, v1, v2, v3);
        v0 ^= m;
    };
    auto push_byte = [&](unsigned char b) {
        tail |= static_cast<uint64_t>(b) << (8 * ntail);
        if (++ntail == 8) {
            compress(tail);
            tail = 0;
            ntail = 0;
        }
    };
    auto word_at = [p](size_t i) {  // eight bytes read little-endian, in one load
        uint64_t m;
        std::memcpy(&m, p + i, 8);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        m = __builtin_bswap64(m);
#endif
        return m;
    };
    size_t i = 0;
    if (ntail == 0) {
        for (; i + 8 <= n; i += 8) compress(word_at(i));
    } else {
        // Eight bytes at a time behind a pending tail too: each completes
        // the tail into a word, and its last ntail bytes are the next tail.
        const unsigned shift = static_cast<unsigned>(8 * ntail);
        // Example: with ntail 3 the shift is 24. The word's low five bytes fill the tail up to
        // eight, and its top three bytes, w >> 40, become the new tail, so ntail stays 3.
        for (; i + 8 <= n; i += 8) {
            const uint64_t w = word_at(i);
            compress(tail | (w << shift));
            tail = w >> (64 - shift);
        }
    }
    while (i < n) push_byte(p[i++]);
}

uint64_t SipHash13::finish() const {
    uint64_t a = v0, b = v1, c = v2, d = v3;
    // ntail is at most seven here, so the pending bytes never reach the top byte, which holds the
    // length modulo 256.
    uint64_t m = ((length & 0xff) << 56) | tail;
    d ^= m;
    round(a, b, c, d);
    a ^= m;
    c ^= 0xff;
    round(a, b, c, d);
    round(a, b, c, d);
    round(a, b, c, d);
    return a ^ b ^ c ^ d;
}

}  // namespace tamro
