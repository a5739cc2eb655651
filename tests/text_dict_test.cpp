#include "util/text_dict.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamro::testing {
namespace {

// One number per distinct text, given out 1, 2, 3 ... as texts are first
// met; a text never interned is not found (0 names no text); each text comes
// back byte for byte, the empty text and a NUL inside one included.
TEST(TextDict, OneNumberPerDistinctTextInTheOrderFirstMet) {
    const std::string nul("a\0b", 3);
    struct Case {
        std::string text;
        uint32_t id;
    };
    const std::vector<Case> cases{{"Crocin", 1},       {"Dolo 650", 2}, {"Crocin", 1}, {"crocin", 3},
                                  {"", 4},             {nul, 5},        {"a", 6},      {"Dolo 650", 2},
                                  {"पैरासिटामोल ₹", 7}, {"", 4}};
    TextDict d;
    EXPECT_EQ(d.find("Crocin"), 0u);
    EXPECT_EQ(d.find(""), 0u);
    EXPECT_EQ(d.size(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(d.intern(c.text), c.id);
        EXPECT_EQ(d.find(c.text), c.id);
        EXPECT_EQ(d.text(c.id), c.text);
    }
    EXPECT_EQ(d.size(), 8u);  // seven texts and the reserved 0
    EXPECT_EQ(d.find("Dolo"), 0u);
    EXPECT_EQ(d.find("Crocin "), 0u);
    EXPECT_EQ(d.text(0), "");

    // The arena: every text followed by a NUL, text t from starts()[t] to
    // starts()[t + 1] - 2, so one byte search over it visits every text.
    ASSERT_EQ(d.starts().size(), d.size() + 1u);
    for (uint32_t t = 0; t < d.size(); ++t) {
        const uint32_t from = d.starts()[t], end = d.starts()[t + 1] - 1;
        EXPECT_EQ(d.arena().substr(from, end - from), d.text(t)) << t;
        EXPECT_EQ(d.arena()[end], '\0') << t;
    }
    EXPECT_EQ(d.arena().size(), d.starts().back());

    d.clear();
    EXPECT_EQ(d.size(), 1u);
    EXPECT_EQ(d.find("Crocin"), 0u);
    EXPECT_EQ(d.intern("Dolo 650"), 1u);
}

// Past the first table's size the table grows; every number stays as given
// and every text is still found, as are misses.
TEST(TextDict, NumbersHoldAcrossGrowth) {
    TextDict d;
    const uint32_t n = 5000;
    for (uint32_t i = 1; i <= n; ++i) ASSERT_EQ(d.intern("p-" + std::to_string(i)), i);
    for (uint32_t i = 1; i <= n; ++i) {
        const std::string t = "p-" + std::to_string(i);
        ASSERT_EQ(d.find(t), i);
        ASSERT_EQ(d.intern(t), i);
        ASSERT_EQ(d.text(i), t);
    }
    EXPECT_EQ(d.find("p-0"), 0u);
    EXPECT_EQ(d.find("p-" + std::to_string(n + 1)), 0u);
    EXPECT_EQ(d.size(), n + 1);
}

}  // namespace
}  // namespace tamro::testing
