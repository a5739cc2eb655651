// SipHash-1-3 (one compression round, three finalisation rounds), 64-bit
// output. Used for migration checksums, with both keys zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tamro {

struct SipHash13 {
    uint64_t v0, v1, v2, v3;
    uint64_t tail = 0;      // pending bytes, little-endian
    size_t ntail = 0;
    uint64_t length = 0;

    explicit SipHash13(uint64_t k0 = 0, uint64_t k1 = 0);
    void write(const void* data, size_t n);
    void write(std::string_view s) { write(s.data(), s.size()); }
    uint64_t finish() const;
};

}  // namespace tamro
