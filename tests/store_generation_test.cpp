// The store's generation (db/store_generation.h): equal on connections that
// read the same state of a file, moved by any commit (this process's or a
// connection it does not know), by another file taking the path, and never
// claimed for a read that is not known to be one state.
#include <gtest/gtest.h>

#include <filesystem>

#include "db/store_generation.h"
#include "lib.h"
#include "test_util.h"

namespace tamro::testing {
namespace {

db::Conn open_store(const std::string& path) {
    auto c = open_database(path);
    EXPECT_TRUE(c.ok());
    return c.ok() ? std::move(c).value() : db::Conn();
}

uint64_t snapshot_generation(sqlite3* conn) {
    db::GenerationSnapshot s;
    EXPECT_TRUE(s.open(conn).ok());
    return s.generation();
}

TEST(StoreGeneration, EqualForOneStateMovedByEveryCommit) {
    TempDir dir;
    const std::string path = dir / "tamro.db";
    db::Conn a = open_store(path), b = open_store(path);
    ASSERT_TRUE(db::exec(a.get(), "CREATE TABLE t(x)").ok());

    const uint64_t g1 = snapshot_generation(a.get());
    ASSERT_NE(g1, 0u);
    EXPECT_EQ(snapshot_generation(b.get()), g1);
    EXPECT_EQ(snapshot_generation(a.get()), g1);  // nothing committed

    // A commit by either connection, or by one that never asked.
    ASSERT_TRUE(db::exec(b.get(), "INSERT INTO t VALUES (1)").ok());
    const uint64_t g2 = snapshot_generation(a.get());
    EXPECT_GT(g2, g1);
    EXPECT_EQ(snapshot_generation(b.get()), g2);
    {
        db::Conn outsider = open_store(path);
        ASSERT_TRUE(db::exec(outsider.get(), "INSERT INTO t VALUES (2)").ok());
    }
    const uint64_t g3 = snapshot_generation(b.get());
    EXPECT_GT(g3, g2);

    // A snapshot taken before a commit keeps its generation; one after
    // has the new one.
    {
        db::GenerationSnapshot before;
        ASSERT_TRUE(before.open(a.get()).ok());
        EXPECT_EQ(before.generation(), g3);
        ASSERT_TRUE(db::exec(b.get(), "INSERT INTO t VALUES (3)").ok());
        EXPECT_GT(snapshot_generation(b.get()), g3);
        auto seen = db::query_i64(a.get(), "SELECT count(*) FROM t");
        ASSERT_TRUE(seen.ok());
        EXPECT_EQ(*seen, 2);  // still the state of g3
    }

    // Inside a transaction the caller opened, nothing is claimed.
    ASSERT_TRUE(db::exec(a.get(), "BEGIN").ok());
    EXPECT_EQ(snapshot_generation(a.get()), 0u);
    ASSERT_TRUE(db::exec(a.get(), "COMMIT").ok());
}

TEST(StoreGeneration, AnotherFileAtThePathIsAnotherGeneration) {
    TempDir dir;
    const std::string path = dir / "tamro.db", other = dir / "other.db";
    db::Conn kept = open_store(path);
    ASSERT_TRUE(db::exec(kept.get(), "CREATE TABLE t(x)").ok());
    const uint64_t first = snapshot_generation(kept.get());
    ASSERT_NE(first, 0u);
    {
        db::Conn o = open_store(other);
        ASSERT_TRUE(db::exec(o.get(), "CREATE TABLE t(x)").ok());
        EXPECT_NE(snapshot_generation(o.get()), first);  // each file its own numbers
    }
    // Another file takes the path (a restore) while a connection to the
    // old one still keeps its watch.
    std::filesystem::rename(other, path);
    db::Conn a = open_store(path);
    EXPECT_NE(snapshot_generation(a.get()), first);

    db::Conn memory = open_store(":memory:");
    EXPECT_EQ(snapshot_generation(memory.get()), 0u);
}

}  // namespace
}  // namespace tamro::testing
