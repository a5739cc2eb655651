// Backups, their index and listing, staging a restore, and the whole round
// trip through the real executable.
#include <gtest/gtest.h>
#include "build_paths.h"
#include "db/migrations.h"
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>
#include <filesystem>
#include <map>
#include <regex>
#include <vector>

#include "core_fixture.h"
#include "shell_process.h"
#include "db/files.h"
#include "domain/core/backup.h"
#include "util/time.h"

namespace tamro {
namespace {

namespace fs = std::filesystem;
using testing::CoreStore;
using testing::read_file;
using testing::write_file;

// Every row of every table of a database file, as text, per table.
std::map<std::string, std::multiset<std::string>> all_rows(const std::string& path) {
    // Builds a content snapshot used to compare databases: it opens the file read-only, lists
    // every table except SQLite's own, reads each one in full and turns each row into one string.
    // The rows go into a multiset, so row order does not matter but duplicate rows are still
    // counted.
    std::map<std::string, std::multiset<std::string>> out;
    sqlite3* c = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
    db::Conn conn(c);
    // Skipping names that start with sqlite_ keeps SQLite's internal tables out of the snapshot,
    // so only the store's own tables are compared.
    auto names = db::prepare(c, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
    EXPECT_TRUE(names.ok());
    std::vector<std::string> tables;
    while (names.ok() && *names->step()) tables.push_back(names->text(0));
    for (const auto& t : tables) {
        // The table name is wrapped in double quotes so that names which are keywords or contain
        // odd characters can still be selected.
        auto s = db::prepare(c, "SELECT * FROM \"" + t + "\"");
        EXPECT_TRUE(s.ok());
        auto& rows = out[t];
        while (s.ok() && *s->step()) {
            std::string r;
            // Non-null values are quoted and NULL is not, so a NULL column stays distinct from the
            // text NULL. For example, a row of 7, NULL and abc becomes '7'|NULL|'abc'|.
            for (int i = 0; i < s->columns(); ++i) r += (s->is_null(i) ? "NULL" : "'" + s->text(i) + "'") + "|";
            rows.insert(r);
        }
    }
    return out;
}

// Lists only the top level of the folder and includes both files and subfolders. The names are
// sorted so tests can compare the result with a sorted expected vector, whatever order the
// directory gives.
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Each test starts on a store that has finished setup with the password admin-pass and is signed
// in as admin. This matters because stage_restore refuses to run without a signed-in admin.
struct Backups : CoreStore {
    std::string branch;
    void SetUp() override {
        CoreStore::SetUp();
        branch = complete_setup("admin-pass");
        ok("login", {{"input", {{"username", "admin"}, {"password", "admin-pass"}}}});
    }
    // Makes a backup at target through ok(), which tests use for calls expected to succeed, and
    // returns that call's reply value.
    Json backup(const std::string& target) { return ok("create_backup", {{"targetPath", target}}); }
    // The fixed name that stage_restore copies an accepted backup to; tests check whether this
    // file exists to tell whether a restore is pending.
    std::string staged() { return data_dir() + "/tamro.db.restore-pending"; }
    std::string index_file() { return data_dir() + "/backup-index.json"; }
    // Parses the index file as it lies on disk. Tests that damage the index make another backup
    // before calling this, so that the file has been rewritten first.
    Json index() { return Json::parse(read_file(index_file())); }
    // A good backup of the store, modified by `sql` (run on the copy).
    std::string backup_with(const std::string& name, const std::string& sql = "") {
        // Each name must be new: create_backup refuses a path that already holds a file, so
        // calling this twice with the same name fails.
        std::string p = dir / ("src-" + name + ".db");
        backup(p);
        if (!sql.empty()) {
            // The SQL runs on the copy, never on the live store. Each call therefore yields a
            // backup that differs in one chosen way, ready for stage_restore to judge.
            auto c = db::open(p);
            EXPECT_TRUE(c.ok());
            auto st = db::exec(c->get(), sql);
            EXPECT_TRUE(st.ok()) << st.error().display();
        }
        return p;
    }
};

TEST_F(Backups, CreateBackupAtAnyPathWithMissingFolders) {
    // The file name contains a space, an apostrophe, double quotes, brackets and a single
    // backslash, and it sits in a folder that does not exist yet. The test checks that the folder
    // is created and that the name is used exactly as given.
    const std::string target = dir / "new folder/it's \"quoted\" [1]\\x.db";
    Json e = backup(target);
    EXPECT_EQ(e["path"], target);
    EXPECT_EQ(e["filename"], "it's \"quoted\" [1]\\x.db");
    EXPECT_EQ(e["size_bytes"], fs::file_size(target));
    EXPECT_EQ(e["source"], "manual");
    EXPECT_EQ(e["exists"], true);
    EXPECT_TRUE(std::regex_match(e["created_at"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
    // The copy holds the one branch and the one admin user that setup created.
    auto rows = all_rows(target);
    EXPECT_EQ(rows["branches"].size(), 1u);
    EXPECT_EQ(rows["users"].size(), 1u);
    EXPECT_EQ(names_in(dir / "new folder"), std::vector<std::string>{"it's \"quoted\" [1]\\x.db"});
    EXPECT_EQ(index()["entries"][0]["path"], target);
}

TEST_F(Backups, RelativeNameStartingWithFileIsAPlainFile) {
    // The working directory is restored before the ASSERT so that a failure cannot leave the rest
    // of the test run inside this temporary folder.
    const fs::path old = fs::current_path();
    fs::create_directories(dir / "cwd");
    fs::current_path(dir / "cwd");
    // The target looks like an SQLite URI filename. The test requires it to be treated as a plain
    // relative file name, giving a file with exactly that name in the current folder rather than
    // an in-memory database.
    Reply r = call("create_backup", {{"targetPath", "file:x.db?mode=memory"}});
    fs::current_path(old);
    ASSERT_TRUE(r.ok) << r.value.dump();
    EXPECT_EQ(names_in(dir / "cwd"), std::vector<std::string>{"file:x.db?mode=memory"});
}

TEST_F(Backups, RefusedTargets) {
    const std::string precious = dir / "precious.db";
    write_file(precious, "keep me");
    // A non-empty file that already exists is refused, and its bytes are checked to be unchanged.
    EXPECT_EQ(fail("create_backup", {{"targetPath", precious}}),
              "validation: A file already exists at " + precious + "; choose another name (the existing file was not changed)");
    EXPECT_EQ(read_file(precious), "keep me");
    // A path made only of spaces counts as no path at all.
    EXPECT_EQ(fail("create_backup", {{"targetPath", "  "}}), "validation: Backup target path is required");
    EXPECT_EQ(fail("create_backup", {{"targetPath", dir.str()}}),
              "validation: The backup target is a folder, not a file: " + dir.str());
    // None of the refused targets above created the index.
    EXPECT_FALSE(fs::exists(index_file()));

    // Folders that cannot be made, files that cannot be written: Io.
    write_file(dir / "plain.txt", "x");
    // The first target needs a folder inside a regular file, which cannot be made; the second lies
    // under /proc, where the file cannot be written. Both must fail with the kind Io rather than
    // Validation.
    for (const std::string& t : {dir / "plain.txt/sub/x.db", std::string("/proc/tamro-x.db")}) {
        Reply r = call("create_backup", {{"targetPath", t}});
        ASSERT_FALSE(r.ok) << t;
        EXPECT_EQ(r.value["kind"], "Io") << r.value.dump();
    }
    EXPECT_FALSE(fs::exists(index_file()));

    // An existing empty file is taken over.
    write_file(dir / "empty.db", "");
    // An existing empty file is not treated as taken: the backup overwrites it and the result has
    // a size above zero.
    EXPECT_GT(backup(dir / "empty.db")["size_bytes"].get<uint64_t>(), 0u);
}

// The reply of a backup and its line in the list tell the same time, in one form.
TEST_F(Backups, ReplyAndListTellOneTimeInOneForm) {
    const std::string target = dir / "when.db";
    Json made = backup(target);
    Json listed;
    // Picks out the listed entry for this target so it can be compared with the reply from
    // create_backup.
    for (const auto& e : ok("list_backups"))
        if (e["path"] == target) listed = e;
    ASSERT_FALSE(listed.is_null());
    // Comparing the dumps checks keys, key order and the exact created_at text together.
    EXPECT_EQ(made.dump(), listed.dump());
    EXPECT_EQ(index()["entries"][0]["created_at"], made["created_at"]);
}

// A target that is taken: refused with its kind and words, the file as it was.
TEST_F(Backups, TakenTargetsAreRefusedInWords) {
    const std::string earlier = dir / "b.db";
    // The earlier backup is recorded in the index. That is what gives it the "A backup already
    // exists" message, while an unrelated file gets the "A file already exists" message.
    backup(earlier);
    const std::string earlier_bytes = read_file(earlier);
    const std::string other = dir / "notes.db";
    write_file(other, "not a backup");
    const std::string live = data_dir() + "/tamro.db";
    struct Case {
        std::string target;
        std::string message;
    };
    // There are four refusals. A recorded backup and a plain file each get their own wording. The
    // live database and a name ending -journal beside an existing file are both refused as
    // belonging to the store's own data.
    const std::vector<Case> cases = {
        {earlier, "A backup already exists at " + earlier + "; choose another name (the existing backup was not changed)"},
        {other, "A file already exists at " + other + "; choose another name (the existing file was not changed)"},
        {live, "Choose another file: " + live + " belongs to the store's own data"},
        {earlier + "-journal", "Choose another file: " + earlier + "-journal belongs to the store's own data"},
    };
    for (const auto& c : cases) {
        Reply r = call("create_backup", {{"targetPath", c.target}});
        ASSERT_FALSE(r.ok) << c.target;
        EXPECT_EQ(r.value["kind"], "Validation") << c.target;
        EXPECT_EQ(r.value["message"], "validation: " + c.message) << c.target;
    }
    // Every refusal left the target files byte for byte as they were, and added nothing to the
    // index.
    EXPECT_EQ(read_file(earlier), earlier_bytes);
    EXPECT_EQ(read_file(other), "not a backup");
    EXPECT_EQ(index()["entries"].size(), 1u);
    // Once the earlier file is gone its name is free again.
    fs::remove(earlier);
    // After the file is removed, the same path is accepted again. The index still has one entry,
    // so the new backup replaced the old entry for that path instead of adding a second one.
    EXPECT_EQ(backup(earlier)["path"], earlier);
    EXPECT_EQ(index()["entries"].size(), 1u);
}

TEST_F(Backups, IndexIsKeptNewestFirstAndUnreadableOneIsSetAside) {
    backup(dir / "a.db");
    backup(dir / "b.db");
    Json idx = index();
    EXPECT_EQ(idx["entries"].size(), 2u);
    // Entries are kept newest first.
    EXPECT_EQ(idx["entries"][0]["path"], dir / "b.db");
    // In the stored file, each entry object has path as its first key.
    EXPECT_EQ(idx["entries"][0].begin().key(), "path");
    // The index file is written pretty-printed with a two-space indent.
    EXPECT_NE(read_file(index_file()).find("\n  \"entries\": ["), std::string::npos);

    fs::remove(dir / "a.db");
    // Backing up to a.db again moves that path to the front while the count stays at two, so an
    // index never holds one path twice.
    backup(dir / "a.db");
    idx = index();
    ASSERT_EQ(idx["entries"].size(), 2u);
    EXPECT_EQ(idx["entries"][0]["path"], dir / "a.db");

    // The index is damaged on purpose. The next backup must start a fresh index holding only
    // itself and keep the damaged file beside it.
    write_file(index_file(), "{\"entries\": [ oops");
    backup(dir / "c.db");
    EXPECT_EQ(index()["entries"].size(), 1u);
    int aside = 0;
    for (const auto& n : names_in(data_dir()))
        if (n.rfind("backup-index.json.unreadable-", 0) == 0) {
            ++aside;
            EXPECT_EQ(read_file(data_dir() + "/" + n), "{\"entries\": [ oops");
        }
    EXPECT_EQ(aside, 1);

    Json many = Json::array();
    // Seeds exactly 100 entries, /gone/0 through /gone/99, in that order.
    for (int i = 0; i < 100; ++i) many.push_back({{"path", "/gone/" + std::to_string(i)}, {"created_at", "x"}});
    write_file(index_file(), Json{{"entries", many}}.dump());
    backup(dir / "d.db");
    idx = index();
    // The index is capped at 100 entries. The new entry goes to the front and the last old one is
    // dropped: positions 1 to 99 hold /gone/0 to /gone/98, so entry 99 is /gone/98 and /gone/99 is
    // gone.
    EXPECT_EQ(idx["entries"].size(), 100u);
    EXPECT_EQ(idx["entries"][0]["path"], dir / "d.db");
    EXPECT_EQ(idx["entries"][99]["path"], "/gone/98");
    // No file with .tmp- in its name is left in the data folder after the index writes.
    for (const auto& n : names_in(data_dir())) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
}

// Gives a file a modification time from the listing's own time format. parse_backup_time yields
// milliseconds, so dividing by 1000 gives the whole seconds utime takes; access and modification
// times are both set.
void set_mtime(const std::string& path, const std::string& stamp) {
    auto ms = parse_backup_time(stamp);
    ASSERT_TRUE(ms);
    struct utimbuf t{static_cast<time_t>(*ms / 1000), static_cast<time_t>(*ms / 1000)};
    ASSERT_EQ(::utime(path.c_str(), &t), 0);
}

TEST_F(Backups, ListMergesSortsByTimeAndRemovesDuplicates) {
    // a.db holds four bytes, so a listed size of 4 shows the size is read from disk.
    write_file(dir / "a.db", "aaaa");
    const std::string tolerant_array_form = dir / "arr.db";
    // The index mixes several awkward entries. a.db appears twice with different times; gone.db
    // has no file; odd.db has a time that cannot be parsed; one entry's path is a number; and the
    // last entry is a two-element array of path and time instead of an object.
    write_file(index_file(), Json{{"entries",
                                   {{{"path", dir / "a.db"}, {"created_at", "2026-04-30T05:21:00.000Z"}},
                                    {{"path", dir / "gone.db"}, {"created_at", "2026-04-30T23:00:00.000Z"}},
                                    {{"path", dir / "a.db"}, {"created_at", "2026-04-01T00:00:00.000Z"}},
                                    {{"path", dir / "odd.db"}, {"created_at", "yesterday"}},
                                    {{"path", 5}},
                                    {tolerant_array_form, "2020-01-01T00:00:00.000Z"}}}}
                                 .dump());
    // Files in the data folder named tamro.db.bak- are listed with the source auto, and those
    // named tamro.db.bak-prerestore- with the source prerestore. Their time comes from the file's
    // modification time, so set_mtime fixes it.
    write_file(data_dir() + "/tamro.db.bak-20260430-120000", "auto");
    set_mtime(data_dir() + "/tamro.db.bak-20260430-120000", "2026-04-30 12:00:00 UTC");
    write_file(data_dir() + "/tamro.db.bak-prerestore-20260501-000000", "pre");
    set_mtime(data_dir() + "/tamro.db.bak-prerestore-20260501-000000", "2026-05-01 00:00:00 UTC");
    // A -wal file beside a backup is never listed as a backup of its own.
    write_file(data_dir() + "/tamro.db.bak-prerestore-20260501-000000-wal", "log");

    Json list = ok("list_backups");
    std::vector<std::string> got;
    for (const auto& e : list) got.push_back(e["filename"].get<std::string>() + "@" + e["created_at"].get<std::string>());
    // The expected list is sorted newest first across index and folder entries, whatever the two
    // time formats. a.db appears once, with the first of its two index times. odd.db, whose time
    // cannot be parsed, comes last. The entry whose path is a number is dropped.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "tamro.db.bak-prerestore-20260501-000000@2026-05-01 00:00:00 UTC",
                       "gone.db@2026-04-30T23:00:00.000Z",
                       "tamro.db.bak-20260430-120000@2026-04-30 12:00:00 UTC",
                       "a.db@2026-04-30T05:21:00.000Z",
                       "arr.db@2020-01-01T00:00:00.000Z",
                       "odd.db@yesterday",
                   }));
    EXPECT_EQ(list[0]["source"], "prerestore");
    EXPECT_EQ(list[0]["path"], data_dir() + "/tamro.db.bak-prerestore-20260501-000000");
    // The file holds the three bytes "pre".
    EXPECT_EQ(list[0]["size_bytes"], 3);
    // An indexed backup whose file is missing is still listed, with exists false and a size of 0.
    EXPECT_EQ(list[1].dump(), Json({{"path", dir / "gone.db"},
                                    {"filename", "gone.db"},
                                    {"size_bytes", 0},
                                    {"created_at", "2026-04-30T23:00:00.000Z"},
                                    {"source", "manual"},
                                    {"exists", false}})
                                  .dump());
    EXPECT_EQ(list[2]["source"], "auto");
    EXPECT_EQ(list[3]["size_bytes"], 4);
    EXPECT_EQ(list[3]["exists"], true);
}

TEST_F(Backups, ListIsCappedAndToleratesAnyIndex) {
    Json many = Json::array();
    // 120 index entries are more than the cap, so only 100 are listed.
    for (int i = 0; i < 120; ++i) many.push_back({{"path", "/gone/" + std::to_string(i)}, {"created_at", "x"}});
    write_file(index_file(), Json{{"entries", many}}.dump());
    EXPECT_EQ(ok("list_backups").size(), 100u);
    // Each of these index contents lists as empty without an error: an empty file, an array, an
    // empty object, null, entries that are not an array, and valid JSON followed by trailing text.
    for (const char* junk : {"", "[]", "{}", "null", "{\"entries\": 3}", "{\"entries\": []} trailing"}) {
        write_file(index_file(), junk);
        EXPECT_EQ(ok("list_backups"), Json::array()) << junk;
    }
    EXPECT_TRUE(std::regex_match(ok("default_backup_filename").get<std::string>(),
                                 std::regex(R"(tamro-\d{8}-\d{6}\.db)")));
}

TEST_F(Backups, StageRestoreNeedsAnAdminBeforeAnyPathCheck) {
    // After logout, even an empty source path gets the sign-in message. This shows the admin check
    // runs before any check of the path, and nothing is staged.
    ok("logout");
    EXPECT_EQ(fail("stage_restore", {{"sourcePath", ""}}), "validation: Sign in to restore a backup");
    EXPECT_FALSE(fs::exists(staged()));
}

TEST_F(Backups, StageRestoreRefusesWhatCannotBeRestored) {
    const std::string good = backup_with("good");
    const std::string text_file = dir / "notes.txt";
    // 8192 bytes of text, large enough that only its content, not its size, can reveal it is not a
    // database.
    write_file(text_file, std::string(8192, 'x'));
    const std::string truncated = dir / "truncated.db";
    {
        std::string bytes = read_file(good);
        // Keeps the first half of a good backup, so the file has a valid start but is cut short.
        write_file(truncated, bytes.substr(0, bytes.size() / 2));
    }
    const std::string with_wal = backup_with("wal");
    // A -wal file beside the backup stands for unsaved frames, so this backup must be refused as
    // not closed cleanly.
    write_file(db::wal_path(with_wal), "pending frames");
    const std::string empty_db = dir / "empty.db";
    { auto c = db::open(empty_db); ASSERT_TRUE(c.ok()); ASSERT_TRUE(db::exec(c->get(), "CREATE TABLE t(x)").ok()); }
    const std::string one_table = dir / "one-table.db";
    { auto c = db::open(one_table); ASSERT_TRUE(c.ok()); ASSERT_TRUE(db::exec(c->get(), "CREATE TABLE products(x)").ok()); }

    struct Case {
        std::string path;
        std::string message_start;
    };
    // The highest migration version the program knows; the cases below build backups one version
    // above it.
    const int latest = db::program_migrations().back().version;
    // Each case is matched by the start of its message only. The schema cases are made by editing
    // the migration history of a good backup: an extra newer version, a changed checksum for
    // version 5, version 3 deleted, or a core table dropped.
    const std::vector<Case> cases = {
        {"   ", "Source path is required"},
        {dir / "missing.db", "Backup file not found: " + dir / "missing.db"},
        {dir.str(), dir.str() + " is a folder, not a backup file"},
        {text_file, "This file is not a Tamro backup: it cannot be read as a database"},
        {truncated, "The backup file is damaged"},
        {data_dir() + "/tamro.db", "This is the database Tamro is using now"},
        {with_wal, "This database is still open or was not closed cleanly"},
        {empty_db, "This file doesn't look like a Tamro backup (no core tables)."},
        {one_table, "This file doesn't look like a complete Tamro backup (it has no migration history)."},
        {backup_with("newer", "INSERT INTO refinery_schema_history VALUES (" + std::to_string(latest + 1) +
                                  ", 'future', 'x', '1')"),
         "This backup was made by a newer version of Tamro (schema V" + std::to_string(latest + 1) +
             "; this version knows up to V" + std::to_string(latest) + ")"},
        {backup_with("checksum", "UPDATE refinery_schema_history SET checksum = '1' WHERE version = 5"),
         "This backup's schema does not match this version of Tamro (migration V0005__user_email differs)."},
        {backup_with("gap", "DELETE FROM refinery_schema_history WHERE version = 3"),
         "This backup's schema history is incomplete (migration V0003__purchase is missing)."},
        {backup_with("partial", "DROP TABLE salesmen"),
         "This file is an incomplete Tamro backup (table salesmen is missing)."},
    };
    const auto before = names_in(data_dir());
    for (const auto& c : cases) {
        std::string m = fail("stage_restore", {{"sourcePath", c.path}});
        // Comparing rfind with 0 against 0 tests that the message starts with validation: followed
        // by the expected words.
        EXPECT_EQ(m.rfind("validation: " + c.message_start, 0), 0u) << c.path << "\n" << m;
        EXPECT_FALSE(fs::exists(staged())) << c.path;
        // A refusal leaves the data folder exactly as it was, with no staged file and no temporary
        // file.
        EXPECT_EQ(names_in(data_dir()), before) << c.path;
    }
    EXPECT_TRUE(ok("pending_restore").is_null());
    // An older build's backup (fewer migrations, all matching) is fine, as
    // is a cleanly closed database in WAL mode; checking leaves no litter.
    ok("stage_restore",
       {{"sourcePath", backup_with("older", "DELETE FROM refinery_schema_history WHERE version = (SELECT MAX(version) FROM "
                                                           "refinery_schema_history)")}});
    ok("stage_restore", {{"sourcePath", backup_with("walmode", "PRAGMA journal_mode = WAL")}});
    // The names checked contain a trailing hyphen or the word incoming, so the accepted staged
    // file, tamro.db.restore-pending, does not trip this check; only temporary names made while
    // checking would.
    for (const auto& n : names_in(data_dir())) {
        EXPECT_EQ(n.find("incoming"), std::string::npos) << n;
        EXPECT_EQ(n.find("restore-pending-"), std::string::npos) << n;
    }
}

TEST_F(Backups, StagePendingAndCancelLeaveTheLiveDatabaseAlone) {
    const std::string src = backup_with("good");
    // A snapshot of the live store taken before staging, used to show that staging and cancelling
    // change none of its rows.
    const auto live_before = all_rows(data_dir() + "/tamro.db");
    Json p = ok("stage_restore", {{"sourcePath", src}});
    // The stage_restore reply names the chosen source file, while pending_restore below names the
    // staged copy in the data folder. Both report the same size.
    EXPECT_EQ(p.dump(), Json({{"source", src}, {"size_bytes", fs::file_size(src)}}).dump());
    EXPECT_EQ(read_file(staged()), read_file(src));
    EXPECT_EQ(ok("pending_restore").dump(), Json({{"source", staged()}, {"size_bytes", fs::file_size(src)}}).dump());

    // Staging again replaces the staged copy.
    ok("update_store_info", {{"input", {{"name", "Renamed"}}}});
    const std::string second = backup_with("second");
    ok("stage_restore", {{"sourcePath", second}});
    EXPECT_EQ(read_file(staged()), read_file(second));

    // The first cancel removes the staged file and returns true. A second cancel finds nothing and
    // returns false.
    EXPECT_EQ(ok("cancel_pending_restore"), true);
    EXPECT_FALSE(fs::exists(staged()));
    EXPECT_EQ(ok("cancel_pending_restore"), false);
    EXPECT_TRUE(ok("pending_restore").is_null());
    EXPECT_EQ(text("SELECT name FROM branches"), "Renamed");
    auto live_after = all_rows(data_dir() + "/tamro.db");
    // branches is left out of the comparison because the rename changed it on purpose. Every other
    // table must be exactly as before staging.
    live_after.erase("branches");
    auto expected = live_before;
    expected.erase("branches");
    EXPECT_EQ(live_after, expected);
}

TEST_F(Backups, RestartNeedsAShellThatCanRestart) {
    // With no restart service set, restart_app fails with this validation message.
    EXPECT_EQ(fail("restart_app"),
              "validation: Restarting needs the Tamro window or `tamro serve`; start the program again to apply a "
              "staged restore");
    int restarts = 0;
    // Installing a restart hook in the app's services makes restart_app succeed. It returns null
    // and calls the hook once.
    app->services.restart = [&]() -> Status {
        ++restarts;
        return {};
    };
    EXPECT_TRUE(ok("restart_app").is_null());
    EXPECT_EQ(restarts, 1);
}

// ---- through the real executable ------------------------------------------------

// Runs `tamro call` on a stream of calls; returns one reply envelope per line.
std::vector<Json> run_calls(const std::string& data, const std::vector<Json>& calls) {
    // The call and reply files go in the parent of the data folder, so runs in the same temporary
    // folder overwrite each other's files. Standard error is discarded, a zero exit status is
    // expected, and each reply line is parsed as one JSON envelope.
    const std::string base = fs::path(data).parent_path().string();
    const std::string in = base + "/calls.jsonl", out = base + "/replies.jsonl";
    std::string text;
    for (const auto& c : calls) text += c.dump() + "\n";
    write_file(in, text);
    std::string cmd = "TAMRO_LOG=warn TAMRO_DATA_DIR='" + data + "' '" + TAMRO_EXE + "' call < '" + in + "' > '" + out +
                      "' 2>/dev/null";
    // The whole command goes through the shell, and std::system returns its exit status; paths are
    // put in single quotes inside the command.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<Json> replies;
    std::stringstream ss(read_file(out));
    for (std::string line; std::getline(ss, line);) replies.push_back(Json::parse(line));
    // Exactly one reply is expected for each call, in order, so callers can index replies by the
    // position of their call.
    EXPECT_EQ(replies.size(), calls.size());
    return replies;
}

// Builds one call in the form `call` reads: the command name plus an args object, empty by
// default.
Json cmd(const std::string& name, const Json& args = Json::object()) { return {{"cmd", name}, {"args", args}}; }

TEST(BackupRoundTrip, BackupStageRestartRestoresExactlyTheBackedUpRows) {
    testing::TempDir d;
    const std::string data = d / "data";
    const std::string bak = d / "backups/before.db";
    // The first run finishes setup, names the store Before, and backs it up to a folder that does
    // not exist yet.
    auto r = run_calls(data, {cmd("complete_setup", {{"input", CoreStore::setup_input("admin-pass")}}),
                              cmd("update_store_info", {{"input", {{"name", "Before"}}}}),
                              cmd("create_backup", {{"targetPath", bak}})});
    for (const auto& e : r) ASSERT_EQ(e["ok"], true) << e.dump();

    // The store goes on after the backup.
    r = run_calls(data, {cmd("login", {{"input", {{"username", "admin"}, {"password", "admin-pass"}}}}),
                         cmd("update_store_info", {{"input", {{"name", "After"}, {"phone", "12345"}}}}),
                         cmd("stage_restore", {{"sourcePath", bak}}), cmd("restart_app"), cmd("pending_restore")});
    EXPECT_EQ(r[2]["ok"], true) << r[2].dump();
    // restart_app is expected to fail under `call`, so the staged file waits for the next start of
    // the executable.
    EXPECT_EQ(r[3]["ok"], false) << r[3].dump();
    EXPECT_EQ(r[4]["value"]["source"], data + "/tamro.db.restore-pending");
    // Snapshots of the live store just before the restore and of the backup, for the checks after
    // the next start.
    const auto store_before_restore = all_rows(data + "/tamro.db");
    const auto backed_up = all_rows(bak);

    // The next start applies the staged file.
    r = run_calls(data, {cmd("get_branch"), cmd("pending_restore"), cmd("list_backups")});
    EXPECT_EQ(r[0]["value"]["name"], "Before");
    EXPECT_TRUE(r[1]["value"].is_null());
    EXPECT_FALSE(fs::exists(data + "/tamro.db.restore-pending"));
    // Every row of every table now matches the backup exactly.
    EXPECT_EQ(all_rows(data + "/tamro.db"), backed_up);

    std::string safety;
    // The restore leaves a prerestore backup in the list. That copy holds the store as it stood
    // just before, which differs from the backup in its branches.
    for (const auto& e : r[2]["value"])
        if (e["source"] == "prerestore") safety = e["path"];
    ASSERT_FALSE(safety.empty()) << r[2].dump();
    EXPECT_EQ(all_rows(safety), store_before_restore);
    EXPECT_NE(all_rows(safety).at("branches"), backed_up.at("branches"));
}

// A staged file that the start refuses is told: once, in words, on `call`'s
// standard error at the default log level (the calls still run, with the
// data the store had), and kept for the page until dismissed. What the
// integrity check found, page by page, is kept in the log file only.
TEST(BackupRoundTrip, RefusedStagedRestoreIsToldUntilDismissed) {
    testing::TempDir d;
    const std::string data = d / "data";
    const std::string good = d / "good.db";
    auto r = run_calls(data, {cmd("complete_setup", {{"input", CoreStore::setup_input("admin-pass")}}),
                              cmd("create_backup", {{"targetPath", good}})});
    for (const auto& e : r) ASSERT_EQ(e["ok"], true) << e.dump();
    const std::string bytes = read_file(good);
    std::string newer;
    {
        const std::string p = d / "newer.db";
        // A copy of the good backup gets a migration row one version newer than the program knows,
        // and its bytes are then read so they can be staged directly.
        fs::copy_file(good, p);
        auto c = db::open(p);
        ASSERT_TRUE(c.ok());
        const int next = db::program_migrations().back().version + 1;
        ASSERT_TRUE(db::exec(c->get(), "INSERT INTO refinery_schema_history VALUES (" + std::to_string(next) +
                                           ", 'future', 'x', '1')").ok());
        c->close();
        newer = read_file(p);
    }
    std::string damaged = bytes;
    // mid is half the file rounded down to a multiple of 4096. For a file of 40960 bytes, 40960 /
    // 2 = 20480, 20480 / 4096 = 5, and 5 * 4096 = 20480. The assert keeps that whole 4096-byte
    // block inside the file.
    const size_t page = 4096, mid = bytes.size() / 2 / page * page;
    ASSERT_GT(bytes.size(), mid + page);
    // Only the middle block is overwritten with 0xff bytes, so the file keeps its valid start and
    // full length.
    std::fill(damaged.begin() + static_cast<long>(mid), damaged.begin() + static_cast<long>(mid + page), '\xff');

    const std::string damaged_words =
        "The backup file is damaged or incomplete (cut short or changed since it was made) and cannot be restored";
    struct Case {
        const char* name;
        std::string staged;
        std::string reason_start;
        bool checked_page_by_page;
    };
    // Only the mid-file damage is expected to be found by the page-by-page integrity check. The
    // other cases are refused earlier, before any check writes to the log.
    const std::vector<Case> cases = {
        {"cut short", bytes.substr(0, bytes.size() / 2), damaged_words, false},
        {"damaged mid-file", damaged, damaged_words, true},
        {"newer schema", newer, "This backup was made by a newer version of Tamro", false},
    };
    // The log level is info. NO_COLOR is set so the standard error text can be compared as plain
    // words.
    const std::map<std::string, std::string> env = {{"TAMRO_DATA_DIR", data}, {"TAMRO_LOG", "info"}, {"NO_COLOR", "1"}};
    // Joins the text of every file in the data folder's logs folder, so a line can be found
    // without knowing which log file holds it.
    auto logged = [&] {
        std::string all;
        for (const auto& e : fs::directory_iterator(data + "/logs")) all += read_file(e.path().string());
        return all;
    };
    const std::string calls = cmd("restore_rejection").dump() + "\n" + cmd("pending_restore").dump() + "\n" +
                              cmd("get_branch").dump() + "\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bytes are written straight to the staged name, just as a staged restore would leave
        // them, so the next start has to judge them.
        write_file(data + "/tamro.db.restore-pending", c.staged);
        testing::Outcome o = testing::run_tamro({"call"}, env, calls);
        EXPECT_EQ(o.exit_code, 0) << o.err;
        std::vector<Json> replies;
        std::stringstream ss(o.out);
        for (std::string line; std::getline(ss, line);) replies.push_back(Json::parse(line));
        ASSERT_EQ(replies.size(), 3u) << o.out;
        const Json rejected = replies[0]["value"];
        ASSERT_TRUE(rejected.is_object()) << replies[0].dump();
        // The reason must start with the case's words and contain none of the database library's
        // own terms. The set-aside path must lie directly in the data folder under a
        // restore-rejected name and hold the staged bytes unchanged.
        const std::string reason = rejected["reason"], path = rejected["path"];
        EXPECT_EQ(reason.rfind(c.reason_start, 0), 0u) << reason;
        for (const char* library_word : {"page", "Page", "btree", "malformed", "cell", "***"})
            EXPECT_EQ(reason.find(library_word), std::string::npos) << reason;
        EXPECT_EQ(fs::path(path).parent_path(), fs::path(data));
        EXPECT_EQ(fs::path(path).filename().string().rfind("tamro.db.restore-rejected-", 0), 0u) << path;
        EXPECT_EQ(read_file(path), c.staged);
        EXPECT_TRUE(std::regex_match(rejected["rejected_at"].get<std::string>(),
                                     std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
        const std::string notice = "tamro: The staged restore was not applied: " + reason;
        EXPECT_NE(o.err.find(notice), std::string::npos) << o.err;
        // If the first and last positions of the reason in standard error are equal, the reason
        // appears there only once.
        EXPECT_EQ(o.err.find(reason), o.err.rfind(reason)) << "told more than once:\n" << o.err;
        EXPECT_NE(o.err.find(path), std::string::npos) << o.err;
        for (const char* library_word : {"Page ", "btree", "***"})
            EXPECT_EQ(o.err.find(library_word), std::string::npos) << o.err;
        // Only the integrity check's own report, with its asterisk header, is expected in the log
        // file.
        if (c.checked_page_by_page) EXPECT_NE(logged().find(" check=\"*** in database main ***\n"), std::string::npos);
        EXPECT_TRUE(replies[1]["value"].is_null());
        // get_branch still answers with the store name from setup, so the calls ran against the
        // data the store already had.
        EXPECT_EQ(replies[2]["value"]["name"], "Sharma Medicals");
        // Removes the set-aside copy so the next case's checks find only its own file.
        fs::remove(path);
    }

    // Dismissed: gone, and the next start says nothing of it.
    testing::Outcome o = testing::run_tamro(
        {"call"}, env, cmd("dismiss_restore_rejection").dump() + "\n" + cmd("dismiss_restore_rejection").dump() + "\n");
    // The first dismiss removes the rejection and returns true. The second finds none and returns
    // false.
    EXPECT_EQ(o.out, "{\"ok\":true,\"value\":true}\n{\"ok\":true,\"value\":false}\n");
    o = testing::run_tamro({"call"}, env, cmd("restore_rejection").dump() + "\n");
    EXPECT_EQ(o.out, "{\"ok\":true,\"value\":null}\n");
    // Once the rejection is dismissed, the next start writes nothing about a restore to standard
    // error.
    EXPECT_EQ(o.err.find("restore"), std::string::npos) << o.err;
}

// Starts `tamro call` on `calls` and kills it once the backup's temporary
// copy beside `target` has grown past a few pages: a backup stopped
// mid-copy. Returns the temporary copies left beside the target.
// `tamro call` started on a backup at `target` (its process id).
pid_t spawn_backup(const std::map<std::string, std::string>& env, const std::string& target) {
    // The call file goes in the parent of the target's folder, so it never appears in the folder
    // whose names the tests list.
    const fs::path folder = fs::path(target).parent_path();
    const std::string in = (folder.parent_path() / "kill-calls.jsonl").string();
    write_file(in, cmd("create_backup", {{"targetPath", target}}).dump() + "\n");
    std::vector<std::string> envs;
    // The child gets the test's whole environment, with the given variables appended after it.
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = TAMRO_EXE, call_word = "call";
    // posix_spawn takes argv as char*, so the executable path and the word call are kept in local
    // strings that can be changed.
    char* argv[] = {exe.data(), call_word.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input is read from the call file; standard output and standard error go to
    // /dev/null.
    posix_spawn_file_actions_addopen(&fa, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // On failure, pid stays -1 and the EXPECT records the error.
    EXPECT_EQ(posix_spawn(&pid, TAMRO_EXE, &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Kills a backup while it is copying and returns the names containing .tmp- left in the target's
// folder. It relies on the executable naming its temporary copy as the target plus .tmp- and its
// own process id.
std::vector<std::string> kill_backup_mid_copy(const std::map<std::string, std::string>& env, const std::string& target) {
    const fs::path folder = fs::path(target).parent_path();
    const pid_t pid = spawn_backup(env, target);
    const std::string tmp = target + ".tmp-" + std::to_string(pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        std::error_code ec;
        // With an error_code, file_size returns the largest uintmax_t value when the file is
        // missing, which is above 1 MiB (1048576 bytes). The !ec test stops that from passing for
        // a file that does not exist yet.
        if (fs::file_size(tmp, ec) > (1u << 20) && !ec) break;
        int status = 0;
        // If the child has already ended, it was reaped here, so the function returns without a
        // kill.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ADD_FAILURE() << "the backup ended before it could be stopped";
            return {};
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no temporary copy appeared";
            break;
        }
        ::usleep(500);
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    std::vector<std::string> left;
    for (const auto& n : names_in(folder.string()))
        if (n.find(".tmp-") != std::string::npos) left.push_back(n);
    return left;
}

// A backup killed mid-copy leaves a full-size temporary copy; it goes at the
// next start, and before the next backup, wherever it lies. A copy whose
// process still runs is never touched, and neither is a file this program
// did not write, however like a copy it is named and made.
TEST(BackupRoundTrip, CopiesOfKilledBackupsAreRemoved) {
    testing::TempDir d;
    const std::string data = d / "data";
    const std::string home = d / "home";
    fs::create_directories(home + "/Documents");
    // HOME points into the temporary folder, so the folder backups are first offered in is
    // home/Documents there.
    const std::map<std::string, std::string> env = {
        {"TAMRO_DATA_DIR", data}, {"HOME", home}, {"TAMRO_LOG", "warn"}, {"NO_COLOR", "1"}};
    auto r = run_calls(data, {cmd("complete_setup", {{"input", CoreStore::setup_input("admin-pass")}})});
    ASSERT_EQ(r[0]["ok"], true) << r[0].dump();
    {
        // Enough rows that a copy takes a while.
        auto c = db::open(data + "/tamro.db");
        ASSERT_TRUE(c.ok());
        // 24000 rows of 4000 random bytes, about 96 MB, so the copy is still running when it
        // passes 1 MiB and is killed.
        ASSERT_TRUE(db::exec(c->get(),
                             "CREATE TABLE filler(b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                             "FROM n WHERE i < 24000) INSERT INTO filler SELECT randomblob(4000) FROM n")
                        .ok());
        c->close();
    }

    // Another program's database and journal, named as a copy of a process
    // that is not running.
    const std::string sqlite_head("SQLite format 3\0", 16), journal_head("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    // Writes a 4096-byte database-like file and a journal with the same name plus -journal, then
    // returns both names.
    auto leave_foreign = [&](const std::string& folder, const std::string& name) {
        write_file(folder + "/" + name, sqlite_head + std::string(4096, '\0'));
        write_file(folder + "/" + name + "-journal", journal_head + std::string(4096, '\0'));
        return std::vector<std::string>{name, name + "-journal"};
    };

    // In the folder backups are first offered in: gone at the next start.
    const std::string offered = home + "/Documents/tamro-backup.db";
    // Killed mid-copy in the offered folder. The target itself was never made, so only the
    // temporary copy and anything beside it remain.
    std::vector<std::string> left = kill_backup_mid_copy(env, offered);
    ASSERT_FALSE(left.empty());
    const std::vector<std::string> notes = leave_foreign(home + "/Documents", "notes.db.tmp-3999999");
    testing::Outcome o = testing::run_tamro({"call"}, env, cmd("get_setup_status").dump() + "\n");
    EXPECT_EQ(o.exit_code, 0) << o.err;
    // After one start, only the foreign pair remains, so the killed copy was removed and the
    // look-alike files were kept.
    EXPECT_EQ(names_in(home + "/Documents"), notes) << left[0];

    // Elsewhere: gone when the next backup is made.
    fs::create_directories(d / "usb");
    const std::string elsewhere = d / "usb/shop.db";
    left = kill_backup_mid_copy(env, elsewhere);
    ASSERT_FALSE(left.empty());
    // This name carries the id of the running test process, so it stands for a copy whose process
    // is still alive.
    const std::string running = "shop.db.tmp-" + std::to_string(::getpid());
    write_file(d / ("usb/" + running), "a copy still being written");
    const std::vector<std::string> shop = leave_foreign(d / "usb", "shop.db.tmp-3999999");
    // The next backup to the same target removes the killed copy. It keeps the live-process file
    // and the foreign pair, and adds shop.db.
    o = testing::run_tamro({"call"}, env, cmd("create_backup", {{"targetPath", elsewhere}}).dump() + "\n");
    EXPECT_EQ(o.out.rfind("{\"ok\":true", 0), 0u) << o.out << o.err;
    std::vector<std::string> kept = {"shop.db", running, shop[0], shop[1]};
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(names_in(d / "usb"), kept);
}


// Starts a backup at `target` and kills it the moment the `nth` name
// appears in `folders` (a file made in one, or renamed into it) of those
// `counts` takes: a backup stopped in its first moments. False when it
// ended first.
bool kill_backup_at(const std::map<std::string, std::string>& env, const std::string& target,
                    const std::vector<std::string>& folders, int nth,
                    const std::function<bool(const std::string&)>& counts = {}) {
    // The watch is non-blocking so poll can time out every 20 ms, and the loop can check whether
    // the child has already ended.
    const int in = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    EXPECT_GE(in, 0);
    // Both a file made in a folder and one renamed into it count as a new name.
    for (const std::string& f : folders) EXPECT_GE(::inotify_add_watch(in, f.c_str(), IN_CREATE | IN_MOVED_TO), 0) << f;
    const pid_t pid = spawn_backup(env, target);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int seen = 0, status = 0;
    bool killed = false;
    while (!killed) {
        pollfd p{in, POLLIN, 0};
        // One read can return several events. Each takes sizeof(inotify_event) plus its len bytes
        // of name, and the loop steps through them that way.
        if (::poll(&p, 1, 20) > 0) {
            alignas(inotify_event) char buf[8192];
            const ssize_t n = ::read(in, buf, sizeof buf);
            for (ssize_t at = 0; at < n && !killed;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
                // Only events that carry a name and pass the optional filter are counted. The kill
                // happens on the nth such event, and the rest of the buffer is skipped.
                if (ev->len > 0 && (!counts || counts(ev->name)) && ++seen == nth) {
                    ::kill(pid, SIGKILL);
                    killed = true;
                }
            }
        }
        // If the child ended before the nth name appeared, the backup finished, and the function
        // returns false.
        if (!killed && ::waitpid(pid, &status, WNOHANG) == pid) {
            ::close(in);
            return false;
        }
        // On timeout the child is still killed, so no process outlives the test, and the function
        // returns false.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the backup neither ended nor reached the point to stop it at";
            ::kill(pid, SIGKILL);
            break;
        }
    }
    ::waitpid(pid, &status, 0);
    ::close(in);
    return killed;
}

// A store made through the executable, with the environment to start it.
struct ShopFolders {
    // d must stay declared first: members are initialized in declaration order, and data, usb and
    // env are built from d.
    testing::TempDir d;
    std::string data = d / "data", usb = d / "usb";
    std::map<std::string, std::string> env = {
        {"TAMRO_DATA_DIR", data}, {"HOME", d / "home"}, {"TAMRO_LOG", "warn"}, {"NO_COLOR", "1"}};
    // With some megabytes of rows, so that a copy takes a moment.
    ShopFolders() {
        // The data folder is created by the executable through run_calls; only the folder for
        // backups is made here.
        fs::create_directories(usb);
        auto r = run_calls(data, {cmd("complete_setup", {{"input", CoreStore::setup_input("admin-pass")}})});
        EXPECT_EQ(r[0]["ok"], true) << r[0].dump();
        {
            auto c = db::open(data + "/tamro.db");
            EXPECT_TRUE(c.ok());
            // 2000 rows of 4000 random bytes, about 8 MB, so a copy lasts long enough for a kill
            // during its first moments to land.
            EXPECT_TRUE(db::exec(c->get(),
                                 "CREATE TABLE filler(b BLOB); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 2000) INSERT INTO filler SELECT randomblob(4000) FROM n")
                            .ok());
            c->close();
        }
        // One finished backup, first.db, so the backup folder starts with a known file and the
        // records folder exists before any test kills a backup.
        r = run_calls(data, {cmd("create_backup", {{"targetPath", usb + "/first.db"}})});
        EXPECT_EQ(r[0]["ok"], true) << r[0].dump();
    }
    // A start, which removes what stopped backups left.
    void start() {
        // A start with one harmless call, which is enough for the program to clean up after
        // stopped backups.
        testing::Outcome o = testing::run_tamro({"call"}, env, cmd("get_setup_status").dump() + "\n");
        EXPECT_EQ(o.exit_code, 0) << o.err;
    }
    std::string records() const { return data + "/" + db::kCopyRecordsFolder; }
};

// A backup killed the moment its record or its copy appears (while the
// record is written, before the copy has a byte, while SQLite's journal
// beside it is new) leaves nothing that the next start does not remove:
// neither the copy nor its journal nor a record.
TEST(BackupRoundTrip, BackupsKilledInTheirFirstMomentsLeaveNothingBehind) {
    ShopFolders shop;
    // The records folder must exist before the kills, since it is one of the watched folders.
    ASSERT_TRUE(fs::is_directory(shop.records()));
    std::vector<std::string> finished = {"first.db"};
    // Each round kills a new backup at a later name event across the backup and records folders:
    // the 1st, then the 2nd, and so on up to the 5th.
    for (int nth = 1; nth <= 5; ++nth) {
        SCOPED_TRACE("killed at the name " + std::to_string(nth));
        const std::string target = "b" + std::to_string(nth) + ".db";
        // If the backup ended before the nth name, it finished and is expected to stay.
        if (!kill_backup_at(shop.env, shop.usb + "/" + target, {shop.usb, shop.records()}, nth)) {
            finished.push_back(target);
            continue;
        }
        // A kill that lands after the finished file was renamed into place leaves a complete
        // backup, which is kept.
        if (fs::exists(shop.usb + "/" + target)) finished.push_back(target);
        shop.start();
        std::vector<std::string> expected = finished;
        std::sort(expected.begin(), expected.end());
        // After the start, the backup folder holds exactly the finished backups, with no copy or
        // journal, and the records folder is empty.
        EXPECT_EQ(names_in(shop.usb), expected);
        EXPECT_EQ(names_in(shop.records()), std::vector<std::string>{});
    }
}

// A backup killed mid-copy, its copy and journal removed by hand, and a
// file of the owner's saved at the copy's name: on ext4 the new file is
// handed the copy's inode number, which is no proof that it is the copy.
// It is kept.
TEST(BackupRoundTrip, AFileOfTheOwnersAtAStoppedCopysNameIsKept) {
    ShopFolders shop;
    const std::string target = shop.usb + "/b.db";
    // The kill happens when the first name ending -journal appears in the backup folder, that is,
    // while the copy's journal is new.
    ASSERT_TRUE(kill_backup_at(shop.env, target, {shop.usb}, 1,
                               [](const std::string& name) { return name.ends_with("-journal"); }));
    std::string copy;
    for (const auto& n : names_in(shop.usb))
        if (n.starts_with("b.db.tmp-") && !n.ends_with("-journal")) copy = shop.usb + "/" + n;
    ASSERT_FALSE(copy.empty()) << "the copy was not there when its journal appeared";
    // The copy's device and inode numbers are kept so the test can find a later file that reuses
    // them.
    struct stat st{};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    fs::remove(copy);
    fs::remove(copy + "-journal");
    // Saved by a person, some time later, under the same name.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool reused = false;
    // Up to 100 new files are written until one gets the removed copy's inode number on the same
    // device. That file is then renamed to the copy's name.
    for (int i = 0; i < 100 && !reused; ++i) {
        const std::string mine = shop.usb + "/mine-" + std::to_string(i);
        write_file(mine, "the owner's own file");
        struct stat now{};
        ASSERT_EQ(::stat(mine.c_str(), &now), 0);
        if (now.st_ino == st.st_ino && now.st_dev == st.st_dev) {
            fs::rename(mine, copy);
            reused = true;
        }
    }
    // The files that did not match are removed, so only the look-alike remains at the copy's name.
    for (const auto& n : names_in(shop.usb))
        if (n.starts_with("mine-")) fs::remove(shop.usb + "/" + n);
    if (!reused) GTEST_SKIP() << "this file system did not hand the inode number on";
    shop.start();
    // The start leaves the owner's file as it was, even though its name, device and inode match
    // the stopped copy, and it still removes the record.
    EXPECT_EQ(read_file(copy), "the owner's own file");
    EXPECT_EQ(names_in(shop.records()), std::vector<std::string>{});
}

// The records folder is used only when it is a folder of the data folder:
// a link put in its place is not followed (every file there whose name
// began with digits or ended ".tmp-DIGITS" was removed), and in the folder
// only this program's own records are read: nothing else that lies there,
// nor what it names, is removed.
TEST(BackupRoundTrip, OnlyWellFormedRecordsInTheRecordsFolderItselfAreActedOn) {
    ShopFolders shop;
    const std::string mine = shop.d / "mine";
    fs::create_directories(mine);
    const std::string precious = mine + "/precious.txt";
    write_file(precious, "the owner's own file");
    struct stat st{};
    ASSERT_EQ(::stat(precious.c_str(), &st), 0);
    // 3999999 is used as the process id in these names and in the record.
    const std::string gone = "3999999", id = "019b2a6e-1c2d-7000-8000-0123456789ab";
    // As an earlier release recorded a copy: its path and inode, nothing more.
    const Json forged = {{"path", precious}, {"pid", 3999999}, {"dev", static_cast<unsigned long long>(st.st_dev)},
                         {"ino", static_cast<unsigned long long>(st.st_ino)}};
    // Files whose names start with the number, end with .tmp- and the number, or match the record
    // form, all placed in the owner's own folder.
    const std::vector<std::pair<std::string, std::string>> files = {
        {gone, "x"},
        {gone + "-letter.txt", "Dear Sir"},
        {"letter.txt.tmp-" + gone, "Dear Sir"},
        {gone + "-" + id, forged.dump()},
    };
    for (const auto& [name, text] : files) write_file(mine + "/" + name, text);
    const std::vector<std::string> all = names_in(mine);

    // A link in place of the folder.
    fs::remove_all(shop.records());
    // The records folder is replaced by a link to the owner's folder.
    fs::create_directory_symlink(mine, shop.records());
    shop.start();
    // Neither a start nor a backup changes anything behind the link, and the link itself stays in
    // place.
    EXPECT_EQ(names_in(mine), all);
    testing::Outcome o = testing::run_tamro({"call"}, shop.env,
                                            cmd("create_backup", {{"targetPath", shop.usb + "/b.db"}}).dump() + "\n");
    EXPECT_EQ(o.out.rfind("{\"ok\":true", 0), 0u) << o.out << o.err;
    EXPECT_EQ(names_in(mine), all);
    EXPECT_TRUE(fs::is_symlink(shop.records()));

    // A folder holding what this program does not write, or not so.
    fs::remove(shop.records());
    fs::create_directory(shop.records());
    for (const auto& [name, text] : files) write_file(shop.records() + "/" + name, text);
    // A folder and a link to precious.txt, each named in the record form, go in with the other
    // files.
    fs::create_directory(shop.records() + "/1-" + id);
    fs::create_symlink(precious, shop.records() + "/2-" + id);
    std::vector<std::string> strange = names_in(shop.records());
    shop.start();
    // The record in this program's form goes, what it names (no proof that
    // it is a copy) stays.
    std::erase(strange, gone + "-" + id);
    EXPECT_EQ(names_in(shop.records()), strange);
    EXPECT_EQ(names_in(mine), all);
    EXPECT_EQ(read_file(precious), "the owner's own file");
}

}  // namespace
}  // namespace tamro
