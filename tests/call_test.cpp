// `tamro call`: the real executable against a real data folder.
#include <fcntl.h>
#include "build_paths.h"
#include <gtest/gtest.h>
#include <poll.h>
#include <sqlite3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "shell_process.h"
#include "test_util.h"
#include "util/json.h"

extern char** environ;

namespace tamro::testing {
namespace {

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

struct CallShell : ::testing::Test {
    TempDir dir;
    std::map<std::string, std::string> env() const { return {{"TAMRO_DATA_DIR", dir.str()}, {"TAMRO_LOG", "warn"}}; }
    Outcome call(const std::vector<std::string>& args, const std::string& input = "") {
        std::vector<std::string> a = {"call"};
        a.insert(a.end(), args.begin(), args.end());
        return run_tamro(a, env(), input);
    }
};

TEST_F(CallShell, OneCommandPrintsTheValueOrTheErrorAsOneLine) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        Json printed;  // the one line on stdout
    };
    const Json bad_login = {{"kind", "Validation"}, {"message", "validation: Invalid username or password"}};
    const Case cases[] = {
        {{"get_setup_status"},
         0,
         {{"setup_complete", false}, {"branch_id", nullptr}, {"branch_name", nullptr}}},
        {{"get_setup_status", "{}"},
         0,
         {{"setup_complete", false}, {"branch_id", nullptr}, {"branch_name", nullptr}}},
        {{"current_user", "{\"unused\": [1, 2]}"}, 0, nullptr},
        // A body's failure: the {"kind", "message"} object.
        {{"login", R"({"input": {"username": "nobody", "password": "x"}})"}, 1, bad_login},
        // The shell's and the decoder's failures: plain strings.
        {{"no_such_command"}, 1, "Command no_such_command not found"},
        {{"Get_Setup_Status"}, 1, "Command Get_Setup_Status not found"},
        {{"get_customer", "{}"},
         1,
         "invalid args `id` for command `get_customer`: command get_customer missing required key id"},
        {{"get_customer", "{\"id\": null}"},
         1,
         "invalid args `id` for command `get_customer`: invalid type: null, expected a string"},
        // A key given twice is refused, at the top and inside a record.
        {{"get_customer", R"({"id": "a", "id": "b"})"},
         1,
         "invalid args `id` for command `get_customer`: duplicate field `id`"},
        {{"login", R"({"input": {"username": "a", "password": "x", "username": "b"}})"},
         1,
         "invalid args `input` for command `login`: duplicate field `username`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        Outcome r = call(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), 1u) << "stdout: " << r.out;
        Json printed = Json::parse(lines[0], nullptr, false);
        ASSERT_FALSE(printed.is_discarded()) << lines[0];
        EXPECT_EQ(printed, c.printed);
    }
}

TEST_F(CallShell, UsageErrorsExitTwoWithoutOutput) {
    const std::vector<std::vector<std::string>> cases = {
        {"get_setup_status", "{not json"},
        {"get_setup_status", "[1, 2]"},
        {"get_setup_status", "\"text\""},
        {"get_setup_status", "{} {}"},
        {"get_setup_status", "{}", "extra"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.back());
        Outcome r = call(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err, "");
    }
    // Nothing ran, so nothing was created either.
    EXPECT_FALSE(std::filesystem::exists(dir / "tamro.db"));
}

TEST_F(CallShell, StreamAnswersEachLineWithAnEnvelopeInOneProcess) {
    Json setup_input = {{"name", "Sharma Medicals"},    {"code", "MAIN"},
                        {"admin_username", "admin"},    {"admin_full_name", "R. Sharma"},
                        {"admin_email", "owner@example.in"}, {"admin_password", "pw-123"}};
    std::string input;
    auto add = [&](const Json& j) { input += j.dump() + "\n"; };
    add({{"cmd", "complete_setup"}, {"args", {{"input", setup_input}}}});
    add({{"cmd", "current_user"}, {"args", Json::object()}});
    add({{"cmd", "login"}, {"args", {{"input", {{"username", "admin"}, {"password", "pw-123"}}}}}});
    add({{"cmd", "current_user"}});  // args may be left out
    input += "\n   \n";              // blank lines are skipped
    input += "this is not json\n";
    add({{"cmd", "current_user"}, {"args", 7}});
    add({{"args", Json::object()}});
    add({{"cmd", "nope"}, {"args", nullptr}});
    add({{"cmd", "logout"}, {"args", Json::object()}});
    input += "{\"cmd\": \"current_user\", \"args\": {}}";  // last line without a newline

    Outcome r = call({}, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 10u) << r.out;
    std::vector<Json> env;
    for (const auto& l : lines) {
        env.push_back(Json::parse(l, nullptr, false));
        ASSERT_TRUE(env.back().is_object()) << l;
        ASSERT_TRUE(env.back().contains("ok")) << l;
        EXPECT_EQ(env.back().size(), 2u) << l;
    }
    EXPECT_EQ(env[0]["ok"], true) << lines[0];
    EXPECT_EQ(env[0]["value"]["setup_complete"], true);
    EXPECT_EQ(env[1], Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(env[2]["ok"], true) << lines[2];
    // The sign-in of the line before still holds: one process, one session.
    EXPECT_EQ(env[3]["ok"], true);
    ASSERT_TRUE(env[3]["value"].is_object()) << lines[3];
    EXPECT_EQ(env[3]["value"]["username"], "admin");
    for (size_t i : {4u, 5u, 6u}) {
        EXPECT_EQ(env[i]["ok"], false) << lines[i];
        EXPECT_TRUE(env[i]["error"].is_string()) << lines[i];
    }
    EXPECT_EQ(env[7], Json({{"ok", false}, {"error", "Command nope not found"}}));
    EXPECT_EQ(env[8], Json({{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(env[9], Json({{"ok", true}, {"value", nullptr}}));
}

// A line longer than the largest request is read through and refused with a
// plain error line; the stream goes on with the next line, whatever size
// the long one was and wherever it ends.
TEST_F(CallShell, ALineOverTheRequestLimitIsRefusedAndTheStreamGoesOn) {
    const std::string limit_line_head = "{\"cmd\":\"get_setup_status\",\"args\":{\"x\":\"";
    const std::string good = "{\"cmd\":\"get_setup_status\",\"args\":{}}\n";
    const Json too_large = {{"ok", false}, {"error", "the request is larger than 16 MiB"}};
    const Json status = {{"ok", true},
                         {"value", {{"setup_complete", false}, {"branch_id", nullptr}, {"branch_name", nullptr}}}};
    auto line_of = [&](size_t total) {  // a valid request line of `total` bytes before its newline
        std::string l = limit_line_head;
        l += std::string(total - l.size() - 3, 'a');
        return l + "\"}}";
    };
    struct Case {
        const char* what;
        std::string input;
        std::vector<Json> replies;
    };
    const size_t limit = 16u * 1024u * 1024u;
    const Case cases[] = {
        {"one byte over, then a good line", line_of(limit + 1) + "\n" + good, {too_large, status}},
        {"at the limit", line_of(limit) + "\n" + good, {status, status}},
        {"40 MiB without its newline at the end", good + std::string(40u << 20, 'z'), {status, too_large}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = call({}, c.input);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        auto lines = lines_of(r.out);
        ASSERT_EQ(lines.size(), c.replies.size()) << r.out.substr(0, 500);
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Json::parse(lines[i], nullptr, false), c.replies[i]);
    }
}

// Endless input without a newline (/dev/zero) is read in bounded memory.
TEST_F(CallShell, EndlessInputWithoutNewlinesKeepsMemoryBounded) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    envs.push_back("TAMRO_DATA_DIR=" + dir.str());
    envs.push_back("TAMRO_LOG=warn");
#if defined(__SANITIZE_ADDRESS__)
    // Under the address checker the program alone stays near 360 MB (its
    // shadow tables and freed blocks kept aside), flat while it reads; a
    // reader holding what it read would pass this within the seconds below.
    constexpr long kPeakLimitKb = 600 * 1024;
#else
    constexpr long kPeakLimitKb = 150 * 1024;
#endif
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = TAMRO_EXE, sub = "call";
    char* argv[] = {exe.data(), sub.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/zero", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, TAMRO_EXE, &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // Gigabytes go through in these seconds.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    long peak_kb = -1;
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) peak_kb = std::stol(line.substr(6));
    }
    kill(pid, SIGKILL);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_GT(peak_kb, 0);
    EXPECT_LT(peak_kb, kPeakLimitKb) << "peak memory in kB while reading /dev/zero";
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Deep nesting is refused before parsing, and the process lives on to
// answer the next line.
TEST_F(CallShell, DeeplyNestedRequestsAreRefusedNotCrashed) {
    const Json too_deep = {{"ok", false},
                           {"error", {{"kind", "Validation"}, {"message", "validation: Request is nested too deeply"}}}};
    const Json status = {{"ok", true},
                         {"value", {{"setup_complete", false}, {"branch_id", nullptr}, {"branch_name", nullptr}}}};
    auto line = [](const std::string& inner) {
        return "{\"cmd\":\"get_setup_status\",\"args\":{\"a\":" + inner + "}}\n";
    };
    struct Case {
        const char* what;
        std::string line;
        Json reply;
    };
    const Case cases[] = {
        {"100,000 deep", line(nested(100000)), too_deep},
        {"one level over", line(nested(63)), too_deep},
        {"at the limit", line(nested(62)), status},
        {"brackets inside a string", line("\"" + nested(5000) + "\\\"[[\""), status},
        {"objects", line([] {
             std::string s;
             for (int i = 0; i < 70000; ++i) s += "{\"a\":";
             return s + "1" + std::string(70000, '}');
         }()),
         too_deep},
    };
    std::string input;
    for (const auto& c : cases) input += c.line;
    Outcome r = call({}, input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), std::size(cases)) << r.out.substr(0, 500);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(Json::parse(lines[i], nullptr, false), cases[i].reply) << cases[i].what;

    // The one-command form: the same refusal as its one line, exit 1.
    Outcome one = call({"get_setup_status", "{\"a\":" + nested(20000) + "}"});
    EXPECT_EQ(one.exit_code, 1) << one.err;
    EXPECT_EQ(Json::parse(one.out, nullptr, false), too_deep["error"]);
}

TEST_F(CallShell, EmptyStreamExitsCleanly) {
    Outcome r = call({}, "");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST_F(CallShell, RestartIsRefusedUnderCall) {
    Outcome r = call({"restart_app"});
    EXPECT_EQ(r.exit_code, 1);
    auto lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    Json e = Json::parse(lines[0], nullptr, false);
    ASSERT_TRUE(e.is_object()) << lines[0];
    EXPECT_TRUE(e.contains("kind"));
    EXPECT_TRUE(e.contains("message"));
}

// A store this program cannot open stops either windowless shell before it
// serves anything: exit 1, nothing on stdout, and on stderr the text the
// window would show in its dialog.
TEST_F(CallShell, AStoreOfANewerSchemaStopsCallAndServeWithTheDialogText) {
    ASSERT_EQ(call({"get_setup_status"}).exit_code, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir.str() + "/tamro.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "INSERT INTO refinery_schema_history VALUES (9999, 'future', 'x', '1')", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"call", "get_setup_status"}, std::vector<std::string>{"serve", "--port", "0"}}) {
        Outcome r = run_tamro(args, env());
        EXPECT_EQ(r.exit_code, 1) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        EXPECT_NE(r.err.find("Tamro could not start because of a database problem:"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Data folder:\n" + dir.str()), std::string::npos) << r.err;
    }
}

TEST_F(CallShell, StandardOutputCarriesRepliesOnlyEvenWithVerboseLogs) {
    auto e = env();
    e["TAMRO_LOG"] = "trace";
    Outcome r = run_tamro({"call", "get_setup_status"}, e);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(lines_of(r.out).size(), 1u) << r.out;
    EXPECT_NE(r.err, "");  // the log went to stderr
}

}  // namespace
}  // namespace tamro::testing

namespace tamro::testing {
namespace {

// The libraries only some commands need are loaded when first used, never
// at start-up: the dynamic loader, asked to list what the executable loads
// (as ldd does), names none of them.
TEST(CallStartUp, LoadsNoneOfTheLibrariesLoadedOnFirstUse) {
    Outcome r = run_tamro({"call", "get_setup_status"}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ASSERT_NE(r.out.find("libc.so"), std::string::npos) << r.out;
    for (const char* lib : {"libcpp-httplib", "libssl", "libcrypto", "libbrotli", "libglib-2.0", "libgobject-2.0",
                            "libspdlog", "libfmt", "libcurl", "libgmime", "libcairo", "libpango", "libcups",
                            "libgtk", "libwebkit2gtk", "libicuuc"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " is loaded at start-up:\n" << r.out;
    // SQLite, zlib and Argon2 are linked in from their archives:
    // each library loaded is one more to map, relocate and bind.
    for (const char* lib : {"libsqlite3", "libz.so", "libargon2"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " is loaded at start-up:\n" << r.out;
#ifndef __SANITIZE_ADDRESS__
    // Nor the C++ runtime, linked in (binding its symbols at every start
    // cost about a tenth of a short call); the sanitizer build loads it.
    for (const char* lib : {"libstdc++", "libgcc_s"})
        EXPECT_EQ(r.out.find(lib), std::string::npos) << lib << " is loaded at start-up:\n" << r.out;
#endif
}

}  // namespace
}  // namespace tamro::testing
