// A store this user may not write: companion files left by a process of
// another user (one started with sudo) and a read-only tamro.db. Each
// start says what stands in the way, in the owner's words, and never
// advises deleting a sound store. Run as an unprivileged user (root is let
// through by every permission bit): the tests switch to `nobody` in the
// child process when run as root, and run as themselves otherwise.
#include <gtest/gtest.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bill_fixture.h"
#include "build_paths.h"
#include "lib.h"
#include "shell_process.h"
#include "util/user_words.h"

namespace tamro::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

bool as_root() { return ::geteuid() == 0; }

// Exit status of a child that could not make the data folder a read-only
// mount of its own.
constexpr int kNoMount = 124;

// `tamro` with `args` and `input` on stdin, as `nobody` when this test runs
// as root; its output is read from files once it has ended. `read_only_disk`:
// the data folder is seen by the child through a read-only mount of its own
// (needs root; kNoMount when it cannot be made).
Outcome run_unprivileged(const std::vector<std::string>& args, const std::string& data_dir, const std::string& input,
                         const std::string& scratch, bool read_only_disk = false) {
    const std::string in_path = scratch + "/in", out_path = scratch + "/out", err_path = scratch + "/err";
    write_file(in_path, input);
    std::vector<std::string> full = {TAMRO_EXE};
    full.insert(full.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : full) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs = {"TAMRO_DATA_DIR=" + data_dir, "TAMRO_LOG=warn", "HOME=" + data_dir,
                                     "PATH=/usr/bin:/bin"};
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open(in_path.c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        if (read_only_disk &&
            (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
             ::mount(data_dir.c_str(), data_dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(nullptr, data_dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0))
            ::_exit(kNoMount);
        if (as_root() && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            ::_exit(125);
        ::execve(TAMRO_EXE, argv.data(), envp.data());
        ::_exit(127);
    }
    Outcome r;
    if (pid < 0) return r;
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file(out_path);
    r.err = read_file(err_path);
    return r;
}

// Every file of the folder, the folder too, given to the user the child
// runs as.
void give_to_child(const std::string& dir) {
    if (!as_root()) return;
    ASSERT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(dir))
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0) << e.path();
}

struct StoreAccess : BillStore {
    TempDir scratch;  // the child's stdin and output, kept out of its data folder
    std::string one_bill;

    // A signed-in store with stock, closed by this process.
    void make_and_let_go() {
        ok("set_password", {{"input", {{"username", "admin"}, {"new_password", "pw-123456"}}}});
        std::string p = product("Paracetamol 650");
        stock(p, "PCM1", 50);
        one_bill = Json{{"cmd", "create_bill"}, {"args", {{"input", bill_input(Json::array({bill_line(p, 1)}))}}}}.dump() + "\n";
        app.reset();
        ::chmod(dir.str().c_str(), 0755);
        give_to_child(data_dir());
    }
    Outcome run(const std::string& input, const std::vector<std::string>& args = {"call"}, bool read_only_disk = false) {
        return run_unprivileged(args, data_dir(), input, scratch.str(), read_only_disk);
    }
};

const std::string kLogin =
    Json{{"cmd", "login"}, {"args", {{"input", {{"username", "admin"}, {"password", "pw-123456"}}}}}}.dump() + "\n";

// tamro.db-wal, tamro.db-shm or tamro.db.lock left by a process of another
// user: named, with its owner, and no word of deleting the store.
TEST_F(StoreAccess, CompanionOfAnotherUserIsNamed) {
    if (!as_root()) GTEST_SKIP() << "needs root to leave a file of another user";
    make_and_let_go();
    for (const char* companion : {"tamro.db-shm", "tamro.db-wal", "tamro.db.lock"}) {
        SCOPED_TRACE(companion);
        const std::string path = dir / companion;
        write_file(path, "");
        ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        Outcome o = run(kLogin + one_bill);
        const std::string named = std::string(companion) + " belongs to another user (root): ";
        EXPECT_TRUE(o.err.find(named) != std::string::npos || o.out.find(named) != std::string::npos)
            << o.out << o.err;
        EXPECT_EQ(o.err.find("rename or delete"), std::string::npos) << o.err;
        EXPECT_EQ(o.out.find("attempt to write a readonly database"), std::string::npos) << o.out;
        fs::remove(path);
    }
    // Given back, the store starts and bills.
    Outcome o = run(kLogin + one_bill);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_NE(o.out.find("\"bill_no\""), std::string::npos) << o.out << o.err;
}

// A read-only tamro.db: the start says so, sign-in works, and a write is
// refused in the owner's words, not with SQLite's text.
TEST_F(StoreAccess, ReadOnlyStoreIsToldAtStartAndOnEveryWrite) {
    make_and_let_go();
    ASSERT_EQ(::chmod((dir / "tamro.db").c_str(), 0444), 0);
    Outcome o = run(kLogin + one_bill);
    EXPECT_NE(o.err.find(kReadOnlyStoreNotice), std::string::npos) << o.err;
    std::istringstream lines(o.out);
    std::string login, bill;
    std::getline(lines, login);
    std::getline(lines, bill);
    EXPECT_EQ(Json::parse(login, nullptr, false).value("ok", false), true) << login;
    Json refused = Json::parse(bill, nullptr, false);
    ASSERT_TRUE(refused.is_object()) << o.out << o.err;
    EXPECT_EQ(refused.value("ok", true), false) << bill;
    EXPECT_EQ(refused["error"].value("message", ""), io_error(kReadOnlyStoreMessage).display()) << bill;
    EXPECT_EQ(o.out.find("readonly database"), std::string::npos) << o.out;
    ::chmod((dir / "tamro.db").c_str(), 0644);
}

// A store this user may not write, for each cause and for causes together:
// the start opens it to be read, says at once everything that stands in the
// way, sign-in works, and a write is refused naming the same causes, never
// the system's words.
TEST_F(StoreAccess, ReadOnlyStoreNamesWhatCannotBeWritten) {
    make_and_let_go();
    const std::string folder = data_dir(), db = dir / "tamro.db", lock = dir / "tamro.db.lock";
    ASSERT_TRUE(fs::exists(lock));
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, mode_t>> modes;  // set for the run, put back after
        bool read_only_disk;
        std::string cause;
    };
    const Case cases[] = {
        {"tamro.db at 0444", {{db, 0444}}, false, "tamro.db cannot be written"},
        {"data folder at 0555", {{folder, 0555}}, false, "the data folder " + folder + " cannot be written"},
        {"lock file at 0444 in a folder at 0555", {{lock, 0444}, {folder, 0555}}, false,
         "the data folder " + folder + " and tamro.db.lock cannot be written"},
        {"tamro.db at 0444 in a folder at 0555", {{db, 0444}, {folder, 0555}}, false,
         "the data folder " + folder + " and tamro.db cannot be written"},
        {"tamro.db and the lock file at 0444", {{db, 0444}, {lock, 0444}}, false,
         "tamro.db.lock and tamro.db cannot be written"},
        {"lock file at 0444", {{lock, 0444}}, false, "tamro.db.lock cannot be written"},
        {"read-only disk", {}, true, "the data folder " + folder + " is on a read-only disk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.read_only_disk && !as_root()) continue;  // a mount of its own needs root
        // As a closed store is left: no log or shared-memory file.
        fs::remove(db + "-wal");
        fs::remove(db + "-shm");
        for (const auto& [path, mode] : c.modes) ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        Outcome o = run(kLogin + one_bill, {"call"}, c.read_only_disk);
        for (auto it = c.modes.rbegin(); it != c.modes.rend(); ++it)
            ::chmod(it->first.c_str(), it->first == folder ? 0755 : 0644);
        if (o.exit_code == kNoMount) {
            std::cerr << "no read-only mount could be made here: case skipped\n";
            continue;
        }
        EXPECT_EQ(o.exit_code, 0) << o.err;
        EXPECT_NE(o.err.find("tamro: The store is read-only: " + c.cause +
                             ", so Tamro can show what it holds but cannot save anything"),
                  std::string::npos)
            << o.err;
        std::istringstream lines(o.out);
        std::string login, bill;
        std::getline(lines, login);
        std::getline(lines, bill);
        EXPECT_EQ(Json::parse(login, nullptr, false).value("ok", false), true) << login << o.err;
        Json refused = Json::parse(bill, nullptr, false);
        ASSERT_TRUE(refused.is_object()) << o.out << o.err;
        EXPECT_EQ(refused.value("ok", true), false) << bill;
        EXPECT_EQ(refused["error"].value("kind", ""), "Io") << bill;
        EXPECT_EQ(refused["error"].value("message", "").rfind("io error: The store is read-only, so nothing was saved: " +
                                                                 c.cause + ". ",
                                                             0),
                  0u)
            << bill;
        EXPECT_EQ(o.out.find("readonly database"), std::string::npos) << o.out;
        EXPECT_EQ(o.err.find("Permission denied"), std::string::npos) << o.err;
    }
}

}  // namespace
}  // namespace tamro::testing
