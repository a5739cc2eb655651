// A store this user may not write: companion files left by a process of
// another user (one started with sudo) and a read-only tamro.db. Each
// start says what stands in the way, in the owner's words, and never
// advises deleting a sound store. Run as an unprivileged user (root is let
// through by every permission bit): the tests switch to `nobody` in the
// child process when run as root, and run as themselves otherwise.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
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

// `tamro` with `args` and `input` on stdin, as `nobody` when this test runs
// as root; its output is read from files once it has ended.
Outcome run_unprivileged(const std::vector<std::string>& args, const std::string& data_dir, const std::string& input,
                         const std::string& scratch) {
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
    Outcome run(const std::string& input, const std::vector<std::string>& args = {"call"}) {
        return run_unprivileged(args, data_dir(), input, scratch.str());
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

}  // namespace
}  // namespace tamro::testing
