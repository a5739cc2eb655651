#include "util/id_table.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "util/ids.h"

namespace tamro::testing {
namespace {

// Ids in the store's form and any other text share one numbering: first met
// first numbered, the same text always its own number, the text given back
// as it came. Upper-case hex, a short text and the empty text are not in
// the store's form and go through the map beside the slots.
TEST(IdTable, NumbersTextsInTheOrderFirstMet) {
    const std::string a = format_uuid_v7(1'700'000'000'000, 5, 0xdeadbeef);
    const std::string b = format_uuid_v7(1'700'000'000'000, 6, 0xdeadbeef);
    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    IdTable t;
    EXPECT_FALSE(t.find(a));
    t.prefetch(a);  // on an empty table: nothing to fetch
    struct Case {
        std::string id;
        uint32_t number;
    };
    const std::vector<Case> cases{{a, 0}, {"p-1", 1}, {b, 2}, {a, 0}, {upper, 3}, {"", 4}, {"p-1", 1}, {b, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(t.number(c.id), c.number);
        EXPECT_EQ(t.find(c.id), c.number);
        EXPECT_EQ(t.text(c.number), c.id);
    }
    EXPECT_EQ(t.size(), 5u);
    // A value kept beside an id, in the slots and in the map alike.
    for (const std::string& id : {a, std::string("p-1")}) {
        EXPECT_EQ(t.entry(id).value, IdTable::kNoValue);
        t.entry(id).value = 7;
        EXPECT_EQ(t.entry(id).value, 7u);
    }
    EXPECT_FALSE(t.find(format_uuid_v7(1'700'000'000'000, 7, 0xdeadbeef)));
    EXPECT_TRUE(t.consistent());

    // The same ids through keys parsed once: the same numbers, entries and
    // texts; only the store's form has words, the rest go through the map.
    IdTable k;
    EXPECT_FALSE(k.find(a, IdTable::key(a)));
    k.prefetch(IdTable::key(a));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const IdTable::Key key = IdTable::key(c.id);
        EXPECT_EQ(key.words, c.id == a || c.id == b);
        k.prefetch(key);
        EXPECT_EQ(k.number(c.id, key), c.number);
        EXPECT_EQ(k.find(c.id, key), c.number);
        EXPECT_EQ(k.entry(c.id, key).number, c.number);
        EXPECT_EQ(k.find(c.id), c.number);
        EXPECT_EQ(k.text(c.number), c.id);
    }
    k.entry(upper, IdTable::key(upper)).value = 9;
    EXPECT_EQ(k.entry(upper).value, 9u);
    EXPECT_EQ(k.size(), t.size());
    EXPECT_TRUE(k.consistent());
}

// A catalogue's worth of ids made one after another (same millisecond,
// counter counting up, the low words alike: the keys the slot's mix must
// spread) through several growths, and again with room made beforehand:
// each keeps its number, each text comes back, the table stays at most half
// full.
TEST(IdTable, KeepsEveryNumberThroughGrowth) {
    constexpr uint32_t kIds = 300'000;
    std::vector<std::string> ids;
    ids.reserve(kIds);
    for (uint32_t i = 0; i < kIds; ++i) ids.push_back(format_uuid_v7(1'700'000'000'000 + i / 4096, i, 42));
    for (bool reserved : {false, true})
        for (bool texts : {true, false}) {
            SCOPED_TRACE(std::string(reserved ? "reserved" : "grown") + (texts ? "" : ", without texts"));
            IdTable t(texts);
            if (reserved) t.reserve(kIds);
            for (uint32_t i = 0; i < kIds; ++i) {
                if (i + 1 < kIds) t.prefetch(ids[i + 1]);
                ASSERT_EQ(t.number(ids[i]), i);
            }
            ASSERT_TRUE(t.consistent());
            for (uint32_t i = 0; i < kIds; i += 7) {
                ASSERT_EQ(t.number(ids[i]), i);
                if (texts) ASSERT_EQ(t.text(i), ids[i]);
            }
            EXPECT_EQ(t.size(), kIds);
        }
}

}  // namespace
}  // namespace tamro::testing
