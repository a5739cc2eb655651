// SipHash-1-3 as the migration checksums use it: every store keeps the
// checksums it was migrated with, so a different value for the same bytes
// would make existing stores refuse to start.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "util/siphash.h"

namespace tamro {
namespace {

TEST(SipHash13, KnownValuesAndAnySplitOfTheInput) {
    std::vector<unsigned char> bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i);
    const std::pair<size_t, uint64_t> cases[] = {
        {0, 0xd1fba762150c532cULL},  {1, 0x68a914128e01e473ULL},  {7, 0x2f098ab0c751325aULL},
        {8, 0xead411e67ebe2eeaULL},  {9, 0x75927f9d95124362ULL},  {15, 0xf30eb725bb91c9eaULL},
        {16, 0x8972188433a5c5b7ULL}, {63, 0x385d3e39e5f37359ULL}, {64, 0x75e05fd5bbc870c6ULL},
    };
    for (const auto& [n, want] : cases) {
        SipHash13 whole;
        whole.write(bytes.data(), n);
        EXPECT_EQ(whole.finish(), want) << n << " bytes";
        // Written in two pieces split anywhere, and byte by byte: the same.
        for (size_t cut = 0; cut <= n; ++cut) {
            SipHash13 split;
            split.write(bytes.data(), cut);
            split.write(bytes.data() + cut, n - cut);
            EXPECT_EQ(split.finish(), want) << n << " bytes cut at " << cut;
        }
        SipHash13 bytewise;
        for (size_t i = 0; i < n; ++i) bytewise.write(bytes.data() + i, 1);
        EXPECT_EQ(bytewise.finish(), want) << n << " bytes one at a time";
    }
    SipHash13 keyed(0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL);
    keyed.write(bytes.data(), 15);
    EXPECT_EQ(keyed.finish(), 0xd320d86d2a519956ULL);
}

}  // namespace
}  // namespace tamro
