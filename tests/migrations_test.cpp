// The migration runner and its safety copies, on real database files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "db/migrations.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"

namespace tamro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Returns the program's first n migrations, or all of them if n is larger. Running this prefix
// leaves a database at schema version n.
std::vector<db::Migration> first_n(size_t n) {
    const auto& all = db::program_migrations();
    return std::vector<db::Migration>(all.begin(), all.begin() + static_cast<long>(std::min(n, all.size())));
}

// On a failed query this records a non-fatal failure and returns -1, so the caller's comparison
// fails too.
int64_t count(sqlite3* c, const std::string& sql) {
    auto r = db::query_i64(c, sql);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().display());
    return r.ok() ? *r : -1;
}

// Returns bare file names, not paths, that contain `part`. It is used to find ".bak-" copies and
// ".failed-migration-" files.
std::vector<std::string> files_with(const TempDir& d, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(d.path)) {
        std::string n = e.path().filename().string();
        if (n.find(part) != std::string::npos) out.push_back(n);
    }
    return out;
}

// The list must hold versions 1 to 33 with no gaps, element i carrying version i + 1.
TEST(Migrations, ProgramHasEveryVersionOnceInOrder) {
    const auto& all = db::program_migrations();
    ASSERT_EQ(all.size(), 33u);
    for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].version, static_cast<int>(i + 1));
    EXPECT_EQ(all.front().name, "init");
    EXPECT_EQ(all.back().name, "gsp_generations");
}

// A new database gets every migration and no copy, since there is nothing yet to keep.
TEST(Migrations, NewDatabaseGetsAllWithoutCopy) {
    TempDir d;
    std::string path = d / "tamro.db";
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM refinery_schema_history"), 33);
    // MIN*100 + MAX packs both ends into one number: 1 * 100 + 33 = 133.
    EXPECT_EQ(count(conn->get(), "SELECT MIN(version)*100 + MAX(version) FROM refinery_schema_history"), 133);
    EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM hsn_codes"), 10);
    EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM app_state WHERE key='setup_complete' AND value='0'"), 1);
    EXPECT_TRUE(files_with(d, ".bak-").empty());
    // Checksums are stored as unsigned decimal text and match the program's.
    auto s = db::query(conn->get(), "SELECT checksum FROM refinery_schema_history WHERE version = 1");
    ASSERT_TRUE(s.ok() && *s->step());
    EXPECT_EQ(s->text(0), std::to_string(db::program_migrations()[0].checksum));
    // A second run applies nothing and takes no copy.
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    EXPECT_TRUE(files_with(d, ".bak-").empty());
}

// A database left at every earlier version migrates to the newest, with
// one pre-migration copy that holds the old state.
TEST(Migrations, ExistingDatabaseAtEveryEarlierVersion) {
    // The inner scope closes the first connection before the upgrade reopens the file. The one
    // ".bak-" copy must still show v history rows, the state before the upgrade.
    for (size_t v = 1; v < 33; ++v) {
        TempDir d;
        std::string path = d / "tamro.db";
        {
            auto conn = open_database(path);
            ASSERT_TRUE(conn.ok());
            ASSERT_TRUE(db::run_migrations_with(*conn, path, first_n(v)).ok()) << "at V" << v;
        }
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(db::run_migrations(*conn, path).ok()) << "from V" << v;
        EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM refinery_schema_history"), 33);
        auto baks = files_with(d, ".bak-");
        ASSERT_EQ(baks.size(), 1u) << "from V" << v;
        auto old = db::open(d / baks[0]);
        ASSERT_TRUE(old.ok());
        EXPECT_EQ(count(old->get(), "SELECT COUNT(*) FROM refinery_schema_history"), static_cast<int64_t>(v));
    }
}

TEST(Migrations, NewerDatabaseIsRefusedUntouched) {
    TempDir d;
    std::string path = d / "tamro.db";
    {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(db::run_migrations(*conn, path).ok());
        // A history row for V34 gives the file a version the program does not know.
        ASSERT_TRUE(db::exec(conn->get(),
                             "INSERT INTO refinery_schema_history VALUES (34, 'future', '2030-01-01T00:00:00.000Z', '1')")
                        .ok());
    }
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    Status st = db::run_migrations(*conn, path);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::Internal);
    EXPECT_EQ(st.error().display(),
              "internal: Database is at schema V34 but this Tamro binary only knows V33. You appear to have "
              "downgraded — install the latest version (or restore from a manual backup) and try again. Your data "
              "has not been touched.");
    EXPECT_TRUE(files_with(d, ".bak-").empty());
    EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM refinery_schema_history"), 34);
}

// V5's stored history no longer matches the program's changed text, so the run fails with a
// Migration error.
TEST(Migrations, ChangedMigrationTextIsRefused) {
    TempDir d;
    std::string path = d / "tamro.db";
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    auto changed = db::program_migrations();
    changed[4] = db::make_migration(changed[4].version, changed[4].name, changed[4].sql + "\n-- edited");
    Status st = db::run_migrations_with(*conn, path, changed);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::Migration);
    EXPECT_NE(st.error().display().find("migration error: "), std::string::npos);
}

// The failure path: V0019 breaks after V0018 succeeded. The database is
// moved aside, the copy taken before the run is put back, and the copy
// carries every committed row — including rows that were still in the
// write-ahead log when it was taken.
TEST(Migrations, FailingMigrationRestoresCopyWithWalRows) {
    TempDir d;
    std::string path = d / "tamro.db";
    {
        auto conn = open_database(path);
        ASSERT_TRUE(conn.ok());
        ASSERT_TRUE(db::run_migrations_with(*conn, path, first_n(17)).ok());
        // Auto-checkpointing and the checkpoint on close are both turned off, so the inserted row
        // stays only in the -wal file.
        ASSERT_TRUE(db::exec(conn->get(), "PRAGMA wal_autocheckpoint=0").ok());
        sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        ASSERT_TRUE(db::exec(conn->get(),
                             "INSERT INTO app_state(key, value, updated_at) VALUES ('wal_probe', 'kept', 'x')")
                        .ok());
        // Keep the row in -wal: close without a checkpoint.
    }
    ASSERT_TRUE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);
    // Reopen from the main file plus its log, as a crashed process leaves it.
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    auto broken = first_n(21);
    // Index 18 is V19: it creates a table and then calls an unknown function, so it fails midway
    // after V18 has been applied.
    broken[18] = db::make_migration(19, broken[18].name, "CREATE TABLE nope(x); SELECT no_such_function();");
    Status st = db::run_migrations_with(*conn, path, broken);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::Migration);
    // After a failure the connection is closed, a ".failed-migration-" file is left, and the -wal
    // is gone or empty.
    EXPECT_FALSE(*conn);  // closed so nothing replays onto the restored file
    ASSERT_EQ(files_with(d, ".failed-migration-").size() >= 1, true);
    EXPECT_FALSE(fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0);

    auto restored = open_database(path);
    ASSERT_TRUE(restored.ok());
    // The restored file is back at 17 migrations, still holds the row that was only in the log,
    // lacks the half-made table, and passes integrity_check.
    EXPECT_EQ(count(restored->get(), "SELECT COUNT(*) FROM refinery_schema_history"), 17);
    EXPECT_EQ(count(restored->get(), "SELECT COUNT(*) FROM app_state WHERE key='wal_probe' AND value='kept'"), 1);
    EXPECT_EQ(count(restored->get(), "SELECT COUNT(*) FROM sqlite_master WHERE name='nope'"), 0);
    auto integrity = db::query_opt_text(restored->get(), "PRAGMA integrity_check");
    ASSERT_TRUE(integrity.ok());
    EXPECT_EQ(integrity->value_or(""), "ok");
}

// Beside other processes that have the store open nothing may be moved or
// replaced under them: the failed upgrade is undone in place, the file and
// its log stay where they are, and the connection stays open.
TEST(Migrations, FailingUpgradeBesideOtherProcessesIsUndoneInPlace) {
    TempDir d;
    std::string path = d / "tamro.db";
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations_with(*conn, path, first_n(17)).ok());
    // A second open connection means the runner may not move or replace the file, so alone=false
    // below.
    auto other = open_database(path);  // another process's connection
    ASSERT_TRUE(other.ok());
    ASSERT_TRUE(db::exec(other->get(), "INSERT INTO app_state(key, value, updated_at) VALUES ('other', 'kept', 'x')").ok());
    // An unchanged inode before and after proves the file was not replaced.
    struct stat before{};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    auto broken = first_n(21);
    broken[18] = db::make_migration(19, broken[18].name, "CREATE TABLE nope(x); SELECT no_such_function();");
    Status st = db::run_migrations_with(*conn, path, broken, /*alone=*/false);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().kind, ErrorKind::Migration);
    EXPECT_TRUE(*conn);
    EXPECT_TRUE(files_with(d, ".failed-migration-").empty());
    struct stat after{};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    // V18 was applied before V19 failed: undone with it.
    EXPECT_EQ(count(other->get(), "SELECT COUNT(*) FROM refinery_schema_history"), 17);
    EXPECT_EQ(count(other->get(), "SELECT COUNT(*) FROM sqlite_master WHERE name='nope'"), 0);
    ASSERT_TRUE(db::exec(other->get(), "INSERT INTO app_state(key, value, updated_at) VALUES ('after', 'kept', 'x')").ok());
    EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM app_state WHERE key IN ('other', 'after')"), 2);
}

// On a new database, V1 and V2 stay applied after V3 fails, and still no copy is taken.
TEST(Migrations, FailureOnNewDatabaseKeepsEarlierOnes) {
    TempDir d;
    std::string path = d / "tamro.db";
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    auto broken = first_n(3);
    broken[2] = db::make_migration(3, broken[2].name, "SELECT no_such_function();");
    ASSERT_FALSE(db::run_migrations_with(*conn, path, broken).ok());
    EXPECT_EQ(count(conn->get(), "SELECT COUNT(*) FROM refinery_schema_history"), 2);
    EXPECT_TRUE(files_with(d, ".bak-").empty());
}

// Only the prefix followed by 8 digits, '-' and 6 digits counts as an automatic copy. Prerestore
// and failed-migration names, wrong digit counts, a wrong separator and another base name do not.
TEST(Migrations, AutoBackupNamesAndPruning) {
    struct Case {
        const char* name;
        bool is_copy;
    } cases[] = {
        {"tamro.db.bak-20261212-101010", true},
        {"tamro.db.bak-2026121-1010100", false},
        {"tamro.db.bak-prerestore-20261212-101010", false},
        {"tamro.db.failed-migration-20261212-101010", false},
        {"tamro.db.bak-20261212-10101", false},
        {"tamro.db.bak-20261212x101010", false},
        {"other.db.bak-20261212-101010", false},
    };
    for (const auto& c : cases) EXPECT_EQ(db::is_auto_backup_name(c.name, "tamro.db.bak-"), c.is_copy) << c.name;

    TempDir d;
    for (int i = 0; i < 12; ++i) {
        char n[64];
        // Creates twelve automatic copies, one per day 01 to 12 of one month.
        std::snprintf(n, sizeof n, "tamro.db.bak-202612%02d-000000", i + 1);
        testing::write_file(d / n, "x");
    }
    testing::write_file(d / "tamro.db.bak-prerestore-20260101-000000", "x");
    testing::write_file(d / "tamro.db.bak-2026121-1010100", "x");
    // Pruning removes the two copies with the earliest stamps, leaving ten, and leaves files that
    // are not automatic copies alone.
    db::prune_auto_backups(d / "tamro.db");
    EXPECT_FALSE(fs::exists(d / "tamro.db.bak-20261201-000000"));
    EXPECT_FALSE(fs::exists(d / "tamro.db.bak-20261202-000000"));
    EXPECT_TRUE(fs::exists(d / "tamro.db.bak-20261203-000000"));
    EXPECT_TRUE(fs::exists(d / "tamro.db.bak-20261212-000000"));
    EXPECT_TRUE(fs::exists(d / "tamro.db.bak-prerestore-20260101-000000"));
    EXPECT_TRUE(fs::exists(d / "tamro.db.bak-2026121-1010100"));
}

}  // namespace
}  // namespace tamro
