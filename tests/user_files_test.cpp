// Files the user names for writing (backups, exports) or reading (CSV
// imports): the store's own files are never replaced or read, whichever way
// the path reaches them, and a refused or abandoned write leaves everything
// as it was.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/files.h"
#include "masters_fixture.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;

// Returns the names that start with a dot directly inside dir. The tests use it to find temporary
// files left beside a target; an open UserFileWriter shows exactly one such name.
std::vector<std::string> hidden_names(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string()[0] == '.') out.push_back(e.path().filename().string());
    return out;
}

TEST_F(MasterStore, TheStoresOwnFilesAreRefusedForWritingAndReadingAndChangeNothing) {
    ok("create_product", {{"input", {{"name", "Crocin"}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}}}});
    TempDir elsewhere;
    const std::string data = dir.str();
    // These files carry the names of backups, a pre-restore copy, a staged restore, the backup
    // index and a log. Their contents are arbitrary, so any refusal must come from the name and
    // place alone.
    write_file(dir / "tamro.db.bak-20260101-000000", "automatic copy");
    write_file(dir / "tamro.db.bak-prerestore-20260102-000000", "safety copy");
    write_file(dir / "tamro.db.restore-pending", "staged restore");
    write_file(dir / "backup-index.json", "{\"entries\": []}");
    fs::create_directories(dir / "logs");
    write_file(dir / "logs/tamro.2026-12-12.log", "log line\n");
    // Three links lead back into the data folder: one to the database, one dangling to a journal
    // that does not exist yet, and one to the whole folder. The fifo stands for a target that is
    // not a regular file.
    fs::create_symlink(dir / "tamro.db", elsewhere / "points-at-db.csv");
    fs::create_symlink(dir / "tamro.db-journal", elsewhere / "points-at-no-journal-yet.csv");
    fs::create_symlink(dir.str(), elsewhere / "data-link");
    ASSERT_EQ(mkfifo((elsewhere / "fifo").c_str(), 0600), 0);

    const std::string own = " belongs to the store's own data";
    struct Case {
        std::string target;
        std::string message;
    };
    // This path leaves elsewhere through .. and re-enters the data folder, so it names the
    // database without starting with the data folder's path.
    const std::string dotdot = elsewhere / ("../" + dir.path.filename().string() + "/tamro.db");
    // Each refusal quotes the target exactly as given, not resolved. Names that do not exist yet
    // are refused too, such as new.csv under logs. /dev/null and the fifo get the regular-file
    // message instead.
    const std::vector<Case> cases = {
        {dir / "tamro.db", "Choose another file: " + dir / "tamro.db" + own},
        {dir / "tamro.db-wal", "Choose another file: " + dir / "tamro.db-wal" + own},
        {dir / "tamro.db-shm", "Choose another file: " + dir / "tamro.db-shm" + own},
        {dir / "tamro.db-journal", "Choose another file: " + dir / "tamro.db-journal" + own},
        {dir / "tamro.db.bak-20260101-000000", "Choose another file: " + dir / "tamro.db.bak-20260101-000000" + own},
        {dir / "tamro.db.bak-prerestore-20260102-000000",
         "Choose another file: " + dir / "tamro.db.bak-prerestore-20260102-000000" + own},
        {dir / "tamro.db.restore-pending", "Choose another file: " + dir / "tamro.db.restore-pending" + own},
        {dir / "backup-index.json", "Choose another file: " + dir / "backup-index.json" + own},
        {dir / "logs/tamro.2026-12-12.log", "Choose another file: " + dir / "logs/tamro.2026-12-12.log" + own},
        {dir / "logs/new.csv", "Choose another file: " + dir / "logs/new.csv" + own},
        {dotdot, "Choose another file: " + dotdot + own},
        {elsewhere / "points-at-db.csv", "Choose another file: " + elsewhere / "points-at-db.csv" + own},
        {elsewhere / "points-at-no-journal-yet.csv",
         "Choose another file: " + elsewhere / "points-at-no-journal-yet.csv" + own},
        {elsewhere / "data-link/tamro.db", "Choose another file: " + elsewhere / "data-link/tamro.db" + own},
        {"/dev/null", "/dev/null is not a regular file"},
        {elsewhere / "fifo", elsewhere / "fifo" + " is not a regular file"},
    };

    std::vector<std::pair<std::string, std::string>> before;
    for (auto& e : fs::directory_iterator(dir.path))
        if (e.is_regular_file()) before.emplace_back(e.path().string(), read_file(e.path().string()));
    const int64_t db_size = static_cast<int64_t>(fs::file_size(dir / "tamro.db"));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // Each target is tried by two commands that write and two that read, and all four must
        // give the same message.
        EXPECT_EQ(fail("export_products_csv", {{"targetPath", c.target}}), "validation: " + c.message);
        EXPECT_EQ(fail("create_backup", {{"targetPath", c.target}}), "validation: " + c.message);
        // A log or the backup index read as a product list would make products of its lines.
        EXPECT_EQ(fail("preview_products_csv", {{"path", c.target}}), "validation: " + c.message);
        EXPECT_EQ(fail("import_products_csv",
                       {{"request", {{"path", c.target}, {"mapping", {{"name", "name"}, {"hsn_code", "hsn"}}}}}}),
                  "validation: " + c.message);
    }

    // Bytes are compared for every top-level file except the live database and its -wal and -shm.
    // The database is checked instead by size, journal absence and integrity.
    for (const auto& [path, bytes] : before)
        if (path.find("tamro.db") == std::string::npos || path.find(".bak-") != std::string::npos ||
            path.ends_with("restore-pending"))
            EXPECT_EQ(read_file(path), bytes) << path;
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(dir / "tamro.db")), db_size);
    // A write through the dangling link would have created this journal or replaced the link with
    // a file.
    EXPECT_FALSE(fs::exists(dir / "tamro.db-journal"));
    EXPECT_TRUE(fs::is_symlink(elsewhere / "points-at-no-journal-yet.csv"));
    EXPECT_EQ(read_file(dir / "backup-index.json"), "{\"entries\": []}");
    EXPECT_TRUE(hidden_names(dir.path).empty());
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1);

    // The store still opens as it was.
    app.reset();
    // The fixture's app is dropped first; the store is then opened again from the same folder and
    // must still hold its one product.
    SetupOutcome again = setup_app(data, Transport::Call);
    ASSERT_TRUE(again.app) << (again.error ? again.error->display() : "");
    app = std::move(again.app);
    EXPECT_EQ(count("SELECT COUNT(*) FROM products"), 1);
}

// A backup written outside the data folder is refused as a target afterwards. So are a link to it
// and the journal name beside it, which does not exist. Each of the three writing commands must
// give the same refusal.
TEST_F(MasterStore, BackupsTheIndexListsAreProtectedWhereverTheyAreKept) {
    TempDir elsewhere;
    const std::string backup = elsewhere / "monthly.db";
    ok("create_backup", {{"targetPath", backup}});
    ASSERT_TRUE(fs::exists(backup));
    const std::string bytes = read_file(backup);
    fs::create_symlink(backup, elsewhere / "link-to-backup.csv");
    const std::string own = " belongs to the store's own data";
    for (const std::string target : {backup, elsewhere / "link-to-backup.csv", elsewhere / "monthly.db-journal"}) {
        SCOPED_TRACE(target);
        const std::string refused = "validation: Choose another file: " + target + own;
        EXPECT_EQ(fail("export_products_csv", {{"targetPath", target}}), refused);
        EXPECT_EQ(fail("save_text_file", {{"targetPath", target}, {"contents", "x"}}), refused);
        EXPECT_EQ(fail("save_user_manual_pdf", {{"targetPath", target}}), refused);
    }
    // None of the refusals touched the backup, and a file with another name beside it is written
    // as usual.
    EXPECT_EQ(read_file(backup), bytes);
    // A file beside it is the user's to write.
    ok("save_text_file", {{"targetPath", elsewhere / "notes.txt"}, {"contents", "x"}});
}

// The working folder moves into an empty temporary one, so a blank path taken as a relative name
// would leave a file there; the final check rules that out. Each command has its own message for a
// blank target.
TEST_F(MasterStore, ABlankTargetIsRefusedAndWritesNothing) {
    TempDir cwd;
    const fs::path before = fs::current_path();
    fs::current_path(cwd.path);
    struct Case {
        const char* command;
        Json args;
        const char* message;
    };
    for (const char* blank : {" ", "\t", " \t "}) {
        SCOPED_TRACE(Json(blank).dump());
        for (const Case& c : std::vector<Case>{
                 {"export_products_csv", {{"targetPath", blank}}, "validation: Choose a file to write"},
                 {"save_user_manual_pdf", {{"targetPath", blank}}, "validation: Choose a file to write"},
                 {"save_text_file", {{"targetPath", blank}, {"contents", "x"}}, "validation: No file path was chosen"},
                 {"create_backup", {{"targetPath", blank}}, "validation: Backup target path is required"},
             }) {
            SCOPED_TRACE(c.command);
            EXPECT_EQ(fail(c.command, c.args), c.message);
        }
    }
    EXPECT_TRUE(fs::is_empty(cwd.path));
    // Only non-fatal checks run before this line, so the old working folder is always restored.
    fs::current_path(before);
}

// A full disk is told in the same plain words by every command that writes
// a file the user named, and leaves no part-written file. The disk is a
// small tmpfs mounted inside the test's own folder (skipped where mounting
// is not allowed).
TEST_F(MasterStore, AFullDiskRefusesAUserFileInThePlainWords) {
    // Mounting needs privileges, so the test is skipped when the tmpfs cannot be mounted.
    TempDir small;
    if (::mount("tamro-test", small.str().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small disk cannot be mounted here";
    // Declared after small, so it is destroyed first: the tmpfs is detached before TempDir removes
    // the folder, even when an assertion returns early.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{small.str()};
    {
        std::FILE* f = std::fopen((small / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string block(4096, 'f');
        // Blocks are written and flushed until one falls short, which leaves the 64 KiB disk full.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }
    ok("create_product", {{"input", {{"name", "Crocin"}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}}}});
    const std::string full = "io error: The disk is full: free some space and try again";
    // The contents are 64 KiB, more than the whole disk holds, so this write cannot fit even if
    // some space were left.
    EXPECT_EQ(fail("save_text_file", {{"targetPath", small / "notes.txt"}, {"contents", std::string(1 << 16, 'x')}}),
              full);
    EXPECT_EQ(fail("save_user_manual_pdf", {{"targetPath", small / "manual.pdf"}}), full);
    EXPECT_EQ(fail("export_products_csv", {{"targetPath", small / "products.csv"}}), full);
    // Only filler may remain: none of the three commands leaves a part-written target or a
    // temporary file.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(small.path)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"filler"});
}

// Writing through a link replaces the linked file's contents and keeps both the link and the
// file's mode 0640. The command returns the path as given.
TEST_F(MasterStore, AUserFileIsWrittenThroughItsLinkAndBesideTheStore) {
    ok("create_product", {{"input", {{"name", "Crocin"}, {"hsn_code", "3004"}, {"gst_rate", "12"}, {"base_unit", "tab"}}}});
    TempDir elsewhere;
    write_file(elsewhere / "real.csv", "old");
    chmod((elsewhere / "real.csv").c_str(), 0640);
    fs::create_symlink(elsewhere / "real.csv", elsewhere / "link.csv");

    EXPECT_EQ(ok("export_products_csv", {{"targetPath", elsewhere / "link.csv"}}), elsewhere / "link.csv");
    EXPECT_TRUE(fs::is_symlink(elsewhere / "link.csv"));
    EXPECT_EQ(read_file(elsewhere / "real.csv").rfind("name,generic_name,", 0), 0u);
    // Masking with perms::all drops the special bits, so the mode must be exactly the 0640 set
    // above.
    EXPECT_EQ(fs::status(elsewhere / "real.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    // A file of another name in the data folder is the user's own.
    EXPECT_EQ(ok("export_products_csv", {{"targetPath", dir / "products.csv"}}), dir / "products.csv");
    // In the data folder only the store's own names are refused; this file is written, and neither
    // folder is left with a temporary.
    EXPECT_NE(read_file(dir / "products.csv").find("Crocin"), std::string::npos);
    EXPECT_TRUE(hidden_names(elsewhere.path).empty());
    EXPECT_TRUE(hidden_names(dir.path).empty());
}

TEST(UserFileWriter, AnAbandonedWriteLeavesTheOldFileAndNoTemporary) {
    TempDir dir;
    write_file(dir / "out.txt", "old");
    {
        db::UserFileWriter w;
        // The data folder need not exist here. The target lies outside it, so open succeeds and
        // makes one hidden temporary beside out.txt.
        ASSERT_TRUE(w.open(dir / "data", dir / "data/tamro.db", dir / "out.txt").ok());
        ASSERT_TRUE(w.write("new bytes").ok());
        EXPECT_EQ(hidden_names(dir.path).size(), 1u);
    }
    // The writer was destroyed without finishing, so the old contents stay and its temporary is
    // gone.
    EXPECT_EQ(read_file(dir / "out.txt"), "old");
    EXPECT_TRUE(hidden_names(dir.path).empty());

    // write_user_file does the whole write in one call and leaves only the new contents.
    ASSERT_TRUE(db::write_user_file(dir / "data", dir / "data/tamro.db", dir / "out.txt", "new").ok());
    EXPECT_EQ(read_file(dir / "out.txt"), "new");
    EXPECT_TRUE(hidden_names(dir.path).empty());
}

// HOME for the length of a scope.
struct ScopedHome {
    std::optional<std::string> old;
    // An unset HOME is told apart from an empty one and is restored as unset.
    explicit ScopedHome(const std::string& home) {
        if (const char* v = std::getenv("HOME")) old = v;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome() {
        if (old) ::setenv("HOME", old->c_str(), 1);
        else ::unsetenv("HOME");
    }
};

// default_export_folder prefers Documents under home, then Downloads, and otherwise returns
// data/exports; the returned folder must exist after the call.
TEST(DefaultExportFolder, DocumentsThenDownloadsThenTheDataFoldersExports) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path data = dir / "data";
    fs::create_directories(data);
    struct Case {
        const char* name;
        std::vector<const char*> folders;  // made under the home folder
        fs::path want;
    } cases[] = {
        {"both", {"Documents", "Downloads"}, home / "Documents"},
        {"downloads only", {"Downloads"}, home / "Downloads"},
        {"a file named Documents", {"Downloads"}, home / "Downloads"},
        {"neither", {}, data / "exports"},
    };
    for (const Case& c : cases) {
        // home is rebuilt for each case so folders from an earlier case do not carry over.
        fs::remove_all(home);
        fs::create_directories(home);
        for (const char* f : c.folders) fs::create_directories(home / f);
        // Here Documents is a plain file, which must be passed over for Downloads.
        if (std::string(c.name) == "a file named Documents") write_file(home / "Documents", "not a folder");
        ScopedHome env(home.string());
        auto got = db::default_export_folder(data.string());
        ASSERT_TRUE(got.ok()) << c.name;
        EXPECT_EQ(*got, c.want.string()) << c.name;
        EXPECT_TRUE(fs::is_directory(*got)) << c.name;
    }
    // With HOME empty, the call returns the data folder's exports.
    ScopedHome no_home("");
    EXPECT_EQ(*db::default_export_folder(data.string()), (data / "exports").string());
}

}  // namespace
}  // namespace tamro::testing
