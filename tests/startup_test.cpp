// Start-up: the data folder, the daily log, the staged restore and the
// schema, on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <filesystem>
#include <sstream>
#include <vector>

#include "build_paths.h"
#include "db/migrations.h"
#include "db/sqlite.h"
#include "lib.h"
#include "test_util.h"
#include "util/log.h"

namespace tamro {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

int64_t count(sqlite3* c, const std::string& sql) {
    auto r = db::query_i64(c, sql);
    return r.ok() ? *r : -1;
}

// A schema version newer than this program knows.
int next_version() { return db::program_migrations().back().version + 1; }

// A store's database with one marker row, optionally left as a process
// that never closed it leaves it: the newest commit only in -wal.
void make_store(const std::string& path, const std::string& marker, bool leave_wal) {
    auto conn = open_database(path);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(db::run_migrations(*conn, path).ok());
    ASSERT_TRUE(db::exec(conn->get(), "CREATE TABLE IF NOT EXISTS marker(v TEXT)").ok());
    if (leave_wal) {
        ASSERT_TRUE(db::exec(conn->get(), "PRAGMA wal_autocheckpoint=0").ok());
        sqlite3_db_config(conn->get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    ASSERT_TRUE(db::execute(conn->get(), "INSERT INTO marker(v) VALUES (?1)", marker).ok());
}

std::string marker_of(const std::string& path) {
    auto c = db::open(path);
    if (!c.ok()) return "<unopenable>";
    auto v = db::query_opt_text(c->get(), "SELECT group_concat(v, ',') FROM marker");
    return v.ok() && *v ? **v : "<none>";
}

std::vector<std::string> names_with(const std::string& dir, const std::string& part) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(part) != std::string::npos) out.push_back(e.path().string());
    return out;
}

TEST(Startup, FirstStartCreatesFolderLogAndSchema) {
    TempDir d;
    std::string data = d / "nested/data";
    const char* old_level = std::getenv("TAMRO_LOG");
    std::string saved = old_level ? old_level : "";
    setenv("TAMRO_LOG", "info", 1);
    SetupOutcome out = setup_app(data, Transport::Call);
    if (old_level) setenv("TAMRO_LOG", saved.c_str(), 1);
    else unsetenv("TAMRO_LOG");
    ASSERT_TRUE(out.app) << (out.error ? out.error->display() : "");
    EXPECT_TRUE(fs::exists(data + "/tamro.db"));
    EXPECT_EQ(count(out.app->db.conn.get(), "SELECT COUNT(*) FROM refinery_schema_history"),
              static_cast<int64_t>(db::program_migrations().size()));
    EXPECT_TRUE(names_with(data, ".bak-").empty());
    EXPECT_EQ(count(out.app->db.conn.get(), "PRAGMA foreign_keys"), 1);
    auto mode = db::query_opt_text(out.app->db.conn.get(), "PRAGMA journal_mode");
    ASSERT_TRUE(mode.ok());
    EXPECT_EQ(mode->value_or(""), "wal");

    log::info("tamro_lib", "probe event", {{"k", "v w"}});
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    std::string log = testing::read_file(data + "/logs/tamro.log." + day);
    EXPECT_NE(log.find("tamro_lib: opening database db_path="), std::string::npos);
    EXPECT_NE(log.find("tamro_lib: probe event k=\"v w\""), std::string::npos);
}

// Copies a killed process left half-written (a start's safety copy, a
// backup, a staged restore) are removed by the next start once their
// process no longer runs and nothing holds them; those of a running
// process, a copy still locked, and files that are no such copies stay.
// Beside a backup, a file named and made like a copy that this program did
// not record is another program's: it stays.
TEST(Startup, CopiesLeftByStoppedProcessesAreRemoved) {
    TempDir d, elsewhere;
    {
        SetupOutcome first = setup_app(d.str(), Transport::Call);
        ASSERT_TRUE(first.app);
        Reply r = first.app->call("create_backup", {{"targetPath", elsewhere / "shop.db"}});
        ASSERT_TRUE(r.ok) << r.value.dump();
    }
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = std::to_string(gone), live = std::to_string(::getppid());
    const std::string sqlite_head("SQLite format 3\0", 16), journal_head("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    struct Leftover {
        std::string path;
        std::string content;
        bool removed;
    };
    const std::vector<Leftover> leftovers = {
        {d / ("tamro.db.bak-20261212-101010.tmp-" + dead), sqlite_head, true},
        {d / ("tamro.db.bak-20261212-101010.tmp-" + dead + "-journal"), journal_head, true},
        {d / ("tamro.db.bak-prerestore-20261212-101010.tmp-" + dead), sqlite_head, true},
        {d / ("tamro.db.restore-pending.incoming-" + dead), sqlite_head, true},
        {d / ("tamro.db.restore-pending.incoming-" + dead + ".tmp-" + dead), sqlite_head, true},
        {d / ("backup-index.json.tmp-" + dead), "{", true},
        // named and made like a backup's copy, but not recorded by this program
        {elsewhere / ("shop-2.db.tmp-" + dead), sqlite_head, false},
        {elsewhere / ("shop-2.db.tmp-" + dead + "-journal"), journal_head, false},
        {elsewhere / ("shop-4.db.tmp-" + dead), std::string(16, '\0'), false},
        {elsewhere / ("shop-4.db.tmp-" + dead + "-journal"), journal_head, false},
        // a process that still runs, or one of its names
        {d / ("tamro.db.bak-20261212-101011.tmp-" + live), sqlite_head, false},
        {d / ("tamro.db.restore-pending.incoming-" + dead + ".tmp-" + live), sqlite_head, false},
        // not the copies of this program
        {d / ("notes.txt.tmp-" + dead), "x", false},
        {d / "tamro.db.bak-20261212-101012", sqlite_head, false},
        {elsewhere / ("letter.txt.tmp-" + dead), "Dear Sir", false},
        {elsewhere / ("shop-3.db.tmp-" + dead + "x"), sqlite_head, false},
        {elsewhere / ("blank.db.tmp-" + dead), std::string(16, '\0'), false},
    };
    for (const auto& l : leftovers) testing::write_file(l.path, l.content + std::string(4096, '\0'));
    // A copy whose writer holds it locked (a process of another namespace).
    const std::string locked = d / ("tamro.db.bak-20261212-101013.tmp-" + dead);
    testing::write_file(locked, sqlite_head);
    int fd = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);

    SetupOutcome again = setup_app(d.str(), Transport::Call);
    ASSERT_TRUE(again.app);
    for (const auto& l : leftovers) EXPECT_EQ(fs::exists(l.path), !l.removed) << l.path;
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_TRUE(fs::exists(elsewhere / "shop.db"));
    ::close(fd);
}

// `tamro call` with `input`, killed after `bound`: its exit status (-1 when
// it had to be killed), standard output and standard error.
struct Bounded {
    int status = -1;
    std::string out, err;
};
Bounded run_bounded(const std::string& scratch, const std::vector<std::string>& env, const std::string& input,
                    std::chrono::seconds bound) {
    const std::string in = scratch + "/in", out = scratch + "/out", err = scratch + "/err";
    testing::write_file(in, input);
    std::vector<std::string> envs = env;
    envs.push_back("PATH=/usr/bin:/bin");
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = TAMRO_EXE, word = "call";
    char* argv[] = {exe.data(), word.data(), nullptr};
    pid_t pid = ::fork();
    if (pid == 0) {
        int i = ::open(in.c_str(), O_RDONLY), o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (i < 0 || o < 0 || e < 0 || ::dup2(i, 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0) ::_exit(126);
        ::execve(TAMRO_EXE, argv, envp.data());
        ::_exit(127);
    }
    Bounded r;
    if (pid < 0) return r;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            r.err = testing::read_file(err);
            return r;
        }
        ::usleep(20000);
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testing::read_file(out);
    r.err = testing::read_file(err);
    return r;
}

// The program's own small files are read only when they are regular files:
// a FIFO put at one of their names holds no start and no command (each
// would otherwise wait for a writer forever), and is left where it is.
TEST(Startup, SpecialFilesAtOwnNamesHoldNothing) {
    TempDir d;
    const std::string data = d / "data";
    // At the default log level, so that the day's log is written to.
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + data, "HOME=" + d.str()};
    std::string calls;
    for (const char* c : {"get_setup_status", "list_backups", "pending_restore", "restore_rejection"})
        calls += Json{{"cmd", c}, {"args", Json::object()}}.dump() + "\n";
    ASSERT_EQ(run_bounded(d.str(), env, calls, std::chrono::seconds(60)).status, 0);
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char day[16];
    std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
    struct Case {
        std::string name;
        bool staged;  // with a staged file beside it (the marker is read only then)
    };
    const Case cases[] = {
        {"backup-index.json", false},
        {"tamro.db.restore-rejection.json", false},
        {"tamro.db.restore-pending", false},
        {"tamro.db.restore-consumed", true},
        {std::string("logs/tamro.log.") + day, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string fifo = data + "/" + c.name;
        fs::remove(fifo);  // the day's log is there already
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        if (c.staged) testing::write_file(data + "/tamro.db.restore-pending", "not a backup");
        Bounded r = run_bounded(d.str(), env, calls, std::chrono::seconds(10));
        EXPECT_EQ(r.status, 0) << "killed after 10 s or failed: " << r.err;
        std::stringstream lines(r.out);
        int answered = 0;
        for (std::string line; std::getline(lines, line); ++answered)
            EXPECT_EQ(Json::parse(line, nullptr, false).value("ok", false), true) << line;
        EXPECT_EQ(answered, 4) << r.out << r.err;
        struct stat st{};
        EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        fs::remove(fifo);
        for (const auto& p : names_with(data, "restore-")) fs::remove(p);
    }
}

// Before SQLite opens the store, each of its files that is there must be
// a plain file: a FIFO at tamro.db-journal held every start for ever, other
// special files were told in SQLite's words, and a link at tamro.db.lock had
// its target overwritten. Each start answers at once, naming the file and
// what to do, and what lies at the name (and a link's target) is left as it
// was.
TEST(Startup, SpecialFilesAtTheStoresNamesAreRefusedInWords) {
    TempDir d;
    const std::string data = d / "data";
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + data, "HOME=" + d.str()};
    const std::string call = Json{{"cmd", "get_setup_status"}, {"args", Json::object()}}.dump() + "\n";
    ASSERT_EQ(run_bounded(d.str(), env, call, std::chrono::seconds(60)).status, 0);
    const std::string precious = d / "precious.txt";
    testing::write_file(precious, "the owner's own notes");
    struct Kind {
        const char* words;
        std::function<int(const std::string&)> make;
        std::function<bool(const struct stat&)> is;
    };
    const Kind kinds[] = {
        {"a pipe", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600); },
         [](const struct stat& st) { return S_ISFIFO(st.st_mode); }},
        {"a folder", [](const std::string& p) { return ::mkdir(p.c_str(), 0700); },
         [](const struct stat& st) { return S_ISDIR(st.st_mode); }},
        {"a symbolic link", [&](const std::string& p) { return ::symlink(precious.c_str(), p.c_str()); },
         [](const struct stat& st) { return S_ISLNK(st.st_mode); }},
    };
    for (const char* name : {"tamro.db", "tamro.db-journal", "tamro.db-wal", "tamro.db-shm", "tamro.db.lock"}) {
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(std::string(name) + " as " + kind.words);
            const std::string at = data + "/" + name, aside = at + ".aside";
            const bool had = fs::exists(fs::symlink_status(at));
            if (had) fs::rename(at, aside);
            ASSERT_EQ(kind.make(at), 0);
            Bounded r = run_bounded(d.str(), env, call, std::chrono::seconds(10));
            EXPECT_EQ(r.status, 1) << "killed after 10 s, or not refused: " << r.out << r.err;
            EXPECT_NE(r.err.find(std::string(name) + " in "), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::string("is not a file tamro made (") + kind.words +
                                 "); move it away, then start tamro again"),
                      std::string::npos)
                << r.err;
            struct stat st{};
            EXPECT_TRUE(::lstat(at.c_str(), &st) == 0 && kind.is(st));
            EXPECT_EQ(testing::read_file(precious), "the owner's own notes");
            fs::remove(at);
            if (had) fs::rename(aside, at);
        }
    }
    // And the store opens as before.
    EXPECT_EQ(run_bounded(d.str(), env, call, std::chrono::seconds(60)).status, 0);
}

TEST(Startup, LogLevelNames) {
    bool ok = true;
    EXPECT_EQ(log::parse_level("debug", &ok), log::Level::Debug);
    EXPECT_TRUE(ok);
    EXPECT_EQ(log::parse_level("WARN", &ok), log::Level::Warn);
    EXPECT_EQ(log::parse_level("loud", &ok), log::Level::Info);
    EXPECT_FALSE(ok);
    EXPECT_EQ(log::file_name_for("2026-12-10"), "tamro.log.2026-12-10");
}

TEST(StagedRestore, NothingPending) {
    TempDir d;
    auto r = apply_pending_restore(d.str());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
}

TEST(StagedRestore, NoDatabaseYetTakesNoSafetyCopy) {
    TempDir d;
    make_store(d / "staged.db", "backup", false);
    fs::rename(d / "staged.db", d / "tamro.db.restore-pending");
    auto r = apply_pending_restore(d.str());
    ASSERT_TRUE(r.ok() && *r);
    EXPECT_EQ(marker_of(d / "tamro.db"), "backup");
    EXPECT_FALSE(fs::exists(d / "tamro.db.restore-pending"));
    EXPECT_TRUE(names_with(d.str(), "prerestore").empty());
}

// The old process never closed its connection: its newest rows are only in
// -wal. The safety copy must hold them, and the old log must not be
// replayed onto the restored database.
TEST(StagedRestore, SafetyCopyKeepsWalRowsAndOldLogIsNotReplayed) {
    TempDir d;
    make_store(d / "tamro.db", "current", true);
    ASSERT_TRUE(fs::exists(d / "tamro.db-wal") && fs::file_size(d / "tamro.db-wal") > 0);
    make_store(d / "staged.db", "backup", false);
    fs::rename(d / "staged.db", d / "tamro.db.restore-pending");

    auto r = apply_pending_restore(d.str());
    ASSERT_TRUE(r.ok()) << r.error().display();
    ASSERT_TRUE(*r);
    EXPECT_EQ(marker_of(d / "tamro.db"), "backup");
    auto copies = names_with(d.str(), ".bak-prerestore-");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(marker_of(copies[0]), "current");
    EXPECT_FALSE(fs::exists(d / "tamro.db.restore-pending"));

    // A second start applies nothing.
    auto again = apply_pending_restore(d.str());
    ASSERT_TRUE(again.ok());
    EXPECT_FALSE(*again);
}

// A staged file that was put in place but could not be removed is never
// applied a second time (that would wipe what was entered since).
TEST(StagedRestore, ConsumedStagedFileIsNotAppliedTwice) {
    TempDir d;
    make_store(d / "tamro.db", "entered-since", false);
    make_store(d / "tamro.db.restore-pending", "backup", false);
    // What a first application leaves when the delete failed: the marker.
    {
        struct stat st{};
        ASSERT_EQ(::stat((d / "tamro.db.restore-pending").c_str(), &st), 0);
        testing::write_file(d / "tamro.db.restore-consumed",
                            std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" +
                                std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
                                std::to_string(st.st_mtim.tv_nsec) + "\n");
    }
    auto r = apply_pending_restore(d.str());
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(*r);
    EXPECT_EQ(marker_of(d / "tamro.db"), "entered-since");
    EXPECT_FALSE(fs::exists(d / "tamro.db.restore-pending"));
}

// The staged file is checked again when it is applied: one damaged or
// altered since staging is moved aside, never applied or retried, and the
// current database stays exactly as it was.
TEST(StagedRestore, FileThatFailsTheCheckIsSetAsideAndNothingChanges) {
    TempDir d;
    make_store(d / "tamro.db", "current", false);
    const std::string before = testing::read_file(d / "tamro.db");
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string good;
    {
        make_store(d / "good.db", "backup", false);
        good = testing::read_file(d / "good.db");
    }
    std::string newer;
    {
        make_store(d / "newer.db", "backup", false);
        auto c = db::open(d / "newer.db");
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(db::exec(c->get(), "INSERT INTO refinery_schema_history VALUES (" + std::to_string(next_version()) + ", 'future', 'x', '1')").ok());
        c->close();
        newer = testing::read_file(d / "newer.db");
    }
    const std::vector<Case> cases = {
        {"truncated", good.substr(0, good.size() / 2)},
        {"text", std::string(4096, 'x')},
        {"newer", newer},
    };
    for (const auto& c : cases) {
        testing::write_file(d / "tamro.db.restore-pending", c.bytes);
        auto r = apply_pending_restore(d.str());
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_NE(r.error().detail.find("restore-rejected-"), std::string::npos) << r.error().detail;
        EXPECT_FALSE(fs::exists(d / "tamro.db.restore-pending")) << c.name;
        EXPECT_EQ(testing::read_file(d / "tamro.db"), before) << c.name;
        EXPECT_TRUE(names_with(d.str(), "prerestore").empty()) << c.name;
        for (const auto& p : names_with(d.str(), "restore-rejected-")) fs::remove(p);
    }
    EXPECT_EQ(marker_of(d / "tamro.db"), "current");
}

TEST(StagedRestore, AppliedAtStartUp) {
    TempDir d;
    {
        SetupOutcome first = setup_app(d.str(), Transport::Call);
        ASSERT_TRUE(first.app);
        ASSERT_TRUE(db::exec(first.app->db.conn.get(),
                             "UPDATE app_state SET value='restored-copy' WHERE key='schema_version'")
                        .ok());
        ASSERT_TRUE(db::exec(first.app->db.conn.get(), "VACUUM INTO '" + (d / "tamro.db.restore-pending") + "'").ok());
        ASSERT_TRUE(db::exec(first.app->db.conn.get(), "UPDATE app_state SET value='after' WHERE key='schema_version'").ok());
    }
    SetupOutcome second = setup_app(d.str(), Transport::Call);
    ASSERT_TRUE(second.app);
    auto v = db::query_opt_text(second.app->db.conn.get(), "SELECT value FROM app_state WHERE key='schema_version'");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->value_or(""), "restored-copy");
    EXPECT_EQ(names_with(d.str(), ".bak-prerestore-").size(), 1u);
}

// Told in the start-up dialog (the window shows nothing else), in words:
// the file is damaged and what to do, never the library's "file is not a
// database", nor an offer to delete it.
TEST(Startup, NotADatabaseIsToldInTheDialogInWords) {
    TempDir d;
    testing::write_file(d / "tamro.db", std::string(8192, 'x'));
    SetupOutcome out = setup_app(d.str(), Transport::Call);
    ASSERT_FALSE(out.app);
    ASSERT_TRUE(out.error);
    EXPECT_TRUE(out.schema_failed);
    EXPECT_EQ(out.error->kind, ErrorKind::Db);
    const std::string text = fatal_dialog_text(*out.error, d.str(), out.store_unreadable);
    EXPECT_EQ(text.rfind("Tamro could not start because of a database problem:\n\nThe store file is damaged", 0),
              0u)
        << text;
    EXPECT_EQ(text.find("not a database"), std::string::npos) << text;
    EXPECT_EQ(text.find("rename or delete"), std::string::npos) << text;
}

TEST(Startup, DowngradeShowsTheDialogText) {
    TempDir d;
    {
        SetupOutcome first = setup_app(d.str(), Transport::Call);
        ASSERT_TRUE(first.app);
        ASSERT_TRUE(db::exec(first.app->db.conn.get(),
                             "INSERT INTO refinery_schema_history VALUES (" + std::to_string(next_version()) + ", 'future', 'x', '1')")
                        .ok());
    }
    SetupOutcome out = setup_app(d.str(), Transport::Call);
    ASSERT_FALSE(out.app);
    ASSERT_TRUE(out.schema_failed);
    std::string text = fatal_dialog_text(*out.error, d.str());
    EXPECT_EQ(text.rfind("Tamro could not start because of a database problem:\n\ninternal: Database is at schema V" +
                             std::to_string(next_version()), 0), 0u);
    // The store is sound: nothing tells the owner to rename or delete it.
    EXPECT_FALSE(out.store_unreadable);
    EXPECT_EQ(text.find("rename or delete"), std::string::npos) << text;
    EXPECT_NE(text.find("\n\nData folder:\n" + d.str()), std::string::npos);
}

}  // namespace
}  // namespace tamro
