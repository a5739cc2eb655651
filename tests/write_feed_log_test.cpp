// The writer's kept keys: a reader that keeps up gets each committed key
// once, in order, with its kind and id as written, across the drop of the
// older half of the log; a reader left behind that drop reads whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/write_feed.h"

namespace tamro::db {
namespace {

// Ids of every length the keys come in, and empty.
std::string id_of(size_t i) { return i % 97 == 0 ? std::string() : std::string(1 + i % 41, static_cast<char>('a' + i % 26)) + std::to_string(i); }
FeedKind kind_of(size_t i) { return static_cast<FeedKind>(i % 3); }

// The store's generation as the readers see it: no other process writes.
constexpr uint64_t kGeneration = 1;

TEST(WriteFeedLog, KeysComeOnceInOrderAcrossTheDropOfTheOlderHalf) {
    WriteFeed feed;
    FeedCursor keeping, behind;
    std::vector<FeedEntry> got;
    ASSERT_FALSE(feed.pull(keeping, kGeneration, &got));  // a first look reads whole
    ASSERT_FALSE(feed.pull(behind, kGeneration, &got));

    size_t next = 0;  // the next key the keeping reader must get
    bool behind_dropped = false;
    const size_t total = WriteFeed::kMaxLog * 3;
    for (size_t i = 0; i < total;) {
        // Commits of 1 to 500 keys; the keeping reader looks after each.
        const size_t n = std::min(total - i, 1 + (i * 7) % 500);
        feed.commit_started();
        for (size_t k = 0; k < n; ++k, ++i) feed.touched(kind_of(i), id_of(i));
        feed.committed();
        got.clear();
        ASSERT_TRUE(feed.pull(keeping, kGeneration, &got)) << "at key " << i;
        ASSERT_EQ(got.size(), n);
        for (const FeedEntry& e : got) {
            ASSERT_EQ(e.id, id_of(next)) << next;
            ASSERT_EQ(e.kind, kind_of(next)) << next;
            ++next;
        }
        if (!behind_dropped && i > WriteFeed::kMaxLog + 500) {
            got.clear();
            EXPECT_FALSE(feed.pull(behind, kGeneration, &got)) << "a reader behind the dropped keys must read whole";
            behind_dropped = true;
        }
    }
    EXPECT_EQ(next, total);
    EXPECT_TRUE(behind_dropped);

    // A reset makes every reader read whole, and keys after it come again.
    feed.reset();
    got.clear();
    EXPECT_FALSE(feed.pull(keeping, kGeneration, &got));
    feed.commit_started();
    feed.touched(FeedKind::Rack, "r-1");
    feed.committed();
    got.clear();
    ASSERT_TRUE(feed.pull(keeping, kGeneration, &got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, "r-1");
    EXPECT_EQ(got[0].kind, FeedKind::Rack);
}

}  // namespace
}  // namespace tamro::db
