// The desktop window, run for real under a virtual X server (Xvfb) through
// its test hook TAMRO_WINDOW_SELFTEST=1: it loads the embedded page, calls
// commands through the page's bridge and reports what the page saw.
#include <fcntl.h>
#include "build_paths.h"
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "commands/registry.h"
#include "db/store_lock.h"
#include "domain/printing/invoice_document.h"
#include "lib.h"
#include "net_fixture.h"
#include "test_util.h"
#include "util/embedded.h"
#include "util/json.h"

extern char** environ;

namespace tamro::testing {
namespace {

using namespace std::chrono_literals;

struct Outcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};

std::vector<std::string> environment_with(const std::map<std::string, std::string>& env,
                                          const std::vector<std::string>& drop = {}) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        std::string k = kv.substr(0, kv.find('='));
        bool dropped = env.count(k) > 0;
        for (const auto& d : drop) dropped = dropped || d == k;
        if (!dropped) envs.push_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    return envs;
}

// Runs the executable with no arguments (the window); killed after two
// minutes so that a hang fails the test instead of the suite.
Outcome run_window(const std::map<std::string, std::string>& env, const std::vector<std::string>& drop = {}) {
    // In the sanitizer build LeakSanitizer cannot check the window: its
    // end-of-run scan faults on the thread-local storage WebKitGTK's
    // libraries set up and exits 1. The window alone runs without it; a plain
    // build ignores the variable.
    std::map<std::string, std::string> with = env;
    const char* asan = std::getenv("ASAN_OPTIONS");
    with["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0";
    std::vector<std::string> envs = environment_with(with, drop);
    std::vector<char*> envp;
    for (auto& s : envs) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = TAMRO_EXE;
    char* argv[] = {exe.data(), nullptr};
    int out[2], err[2];
    Outcome r;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TAMRO_EXE, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc != 0) {
        close(out[0]);
        close(err[0]);
        ADD_FAILURE() << "cannot start " << TAMRO_EXE;
        return r;
    }
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the window did not finish in time";
            break;
        }
        pollfd fds[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, 200) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!fds[i].revents) continue;
            char buf[16384];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
            else (i == 0 ? out_open : err_open) = false;
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

// A virtual X server on a display number it picks itself (-displayfd).
struct VirtualDisplay {
    pid_t pid = -1;
    std::string display;  // ":N"
    std::string problem;  // why it could not start
    std::string screen = "1600x1000x24";

    bool start() {
        int fds[2];
        if (pipe(fds) != 0) {
            problem = "pipe failed";
            return false;
        }
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", screen};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        int rc = posix_spawnp(&pid, "Xvfb", &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            pid = -1;
            problem = std::string("Xvfb could not be started: ") + std::strerror(rc);
            return false;
        }
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 200) <= 0) continue;
            char buf[64];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (got.find('\n') == std::string::npos) {
            stop();
            problem = "Xvfb started but never reported a display";
            return false;
        }
        display = ":" + got.substr(0, got.find('\n'));
        return true;
    }

    void stop() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(100ms);
        if (waitpid(pid, &status, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        pid = -1;
    }
    ~VirtualDisplay() { stop(); }
};

// The JSON of the "selftest: {...}" line the test hook prints.
Json selftest_report(const std::string& out, const std::string& key) {
    std::istringstream in(out);
    std::string line;
    const std::string prefix = "selftest: ";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        Json j = Json::parse(line.substr(prefix.size()), nullptr, false);
        if (j.is_object() && j.contains(key)) return j;
    }
    return nullptr;
}

struct WindowShell : ::testing::Test {
    static inline VirtualDisplay* x = nullptr;

    static void SetUpTestSuite() {
        x = new VirtualDisplay;
        if (!x->start()) return;
    }
    static void TearDownTestSuite() {
        delete x;
        x = nullptr;
    }
    void SetUp() override {
        if (x->display.empty()) GTEST_SKIP() << "no X server for the window test: " << x->problem;
    }

    TempDir dir;
    Outcome selftest() {
        return run_window({{"DISPLAY", x->display},
                           {"TAMRO_DATA_DIR", dir.str()},
                           {"TAMRO_WINDOW_SELFTEST", "1"},
                           {"TAMRO_LOG", "warn"},
                           {"NO_AT_BRIDGE", "1"}},
                          {"WAYLAND_DISPLAY"});
    }
};

TEST_F(WindowShell, LoadsThePageAndRoundTripsCommandsThroughTheBridge) {
    Outcome r = selftest();
    ASSERT_EQ(r.exit_code, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    Json seen = selftest_report(r.out, "status");
    ASSERT_TRUE(seen.is_object()) << r.out;

    EXPECT_EQ(seen["status"], Json({{"ok", true},
                                    {"value", {{"setup_complete", false}, {"branch_id", nullptr}, {"branch_name", nullptr}}}}));
    EXPECT_EQ(seen["missing"], Json({{"ok", false}, {"error", "Command no_such_command not found"}}));
    // The URL opener refuses anything but web, mail and telephone links.
    EXPECT_EQ(seen["badUrl"]["ok"], false);

    EXPECT_EQ(seen["href"], "tamro://app/index.html");
    EXPECT_EQ(seen["title"], "Tamro — Medical Store POS");
    EXPECT_EQ(seen["secure"], true);
    EXPECT_EQ(seen["size"], Json::array({1366, 800}));

    // The policy is in force: no eval, no request to another origin.
    EXPECT_EQ(seen["evalBlocked"], true);
    EXPECT_EQ(seen["remoteBlocked"], true);
    EXPECT_NE(std::find(seen["violations"].begin(), seen["violations"].end(), Json("connect-src")),
              seen["violations"].end())
        << seen["violations"].dump();

    // A reload on a client-side route gets the app.
    EXPECT_EQ(seen["deepRouteIsIndex"], true);
    EXPECT_EQ(seen["indexType"], "text/html; charset=utf-8");
    if (embedded::find(embedded::ui_files(), "tamro.svg")) EXPECT_EQ(seen["svgType"], "image/svg+xml");

    // setup_app ran: the database exists in the data folder.
    EXPECT_TRUE(std::filesystem::exists(dir / "tamro.db"));
}

// The window opens its entry page by file name (tamro://app/index.html):
// signed in, the user meets the dashboard, not a page that is not there.
TEST_F(WindowShell, SignedInTheWindowShowsTheDashboard) {
    {
        SetupOutcome s = setup_app(dir.str(), Transport::Call);
        ASSERT_TRUE(s.app);
        Ctx ctx = s.app->ctx();
        Json store = {{"name", "Apna Medical"}, {"code", "MAIN"}, {"owner_name", nullptr}, {"address", nullptr},
                      {"phone", nullptr}, {"email", nullptr}, {"gstin", nullptr}, {"state_code", "27"},
                      {"drug_license_no", nullptr}, {"drug_license_expiry", nullptr}, {"admin_username", "admin"},
                      {"admin_full_name", "Asha Rao"}, {"admin_email", "asha@example.in"}, {"admin_password", "secret1"}};
        Reply r = dispatch(ctx, "complete_setup", {{"input", store}});
        ASSERT_TRUE(r.ok) << r.value.dump();
    }
    Outcome r = run_window({{"DISPLAY", x->display},
                            {"TAMRO_DATA_DIR", dir.str()},
                            {"TAMRO_WINDOW_SELFTEST", "1"},
                            {"TAMRO_WINDOW_SELFTEST_USER", "admin"},
                            {"TAMRO_WINDOW_SELFTEST_PASSWORD", "secret1"},
                            {"TAMRO_LOG", "warn"},
                            {"NO_AT_BRIDGE", "1"}},
                           {"WAYLAND_DISPLAY"});
    ASSERT_EQ(r.exit_code, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    Json seen = selftest_report(r.out, "status");
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_EQ(seen["href"], "tamro://app/index.html");
    const Json& in = seen["signedIn"];
    ASSERT_TRUE(in.is_object()) << seen.dump();
    EXPECT_EQ(in["shell"], true) << in.dump();
    EXPECT_EQ(in["notFound"], false) << in.dump();
    EXPECT_EQ(in["path"], "/") << in.dump();
    EXPECT_EQ(in["heading"], "Apna Medical") << in.dump();  // the dashboard's title is the store's name
}

TEST_F(WindowShell, SchemaFailureShowsTheFatalDialogAndExitsOne) {
    {
        SetupOutcome s = setup_app(dir.str(), Transport::Call);
        ASSERT_TRUE(s.app);
        char* msg = nullptr;
        ASSERT_EQ(sqlite3_exec(s.app->db.conn.get(),
                               "INSERT INTO refinery_schema_history VALUES (9999, 'future', 'x', '1')", nullptr, nullptr,
                               &msg),
                  SQLITE_OK)
            << (msg ? msg : "");
    }
    Outcome r = selftest();
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    Json seen = selftest_report(r.out, "fatalDialog");
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_EQ(seen["fatalDialog"]["title"], kFatalDialogTitle);
    const std::string text = seen["fatalDialog"]["text"];
    EXPECT_EQ(text.rfind("Tamro could not start because of a database problem:\n\ninternal: ", 0), 0u) << text;
    EXPECT_NE(text.find("Data folder:\n" + dir.str()), std::string::npos) << text;
    // A sound store newer than this program: nothing says to delete it.
    EXPECT_EQ(text.find("rename or delete"), std::string::npos) << text;
    // No page call was ever served.
    EXPECT_TRUE(selftest_report(r.out, "status").is_null()) << r.out;
}

// Whether a process other than this one has the file at `path` open.
bool open_in_another_process(const std::string& path) {
    namespace fs = std::filesystem;
    const std::string self = std::to_string(::getpid());
    std::error_code ec;
    for (const auto& proc : fs::directory_iterator("/proc", ec)) {
        const std::string pid = proc.path().filename().string();
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fec;
        for (const auto& fd : fs::directory_iterator(proc.path() / "fd", fec)) {
            std::error_code lec;
            if (fs::read_symlink(fd.path(), lec) == path) return true;
        }
    }
    return false;
}

// A start held up by another process that has the store alone says so
// (a dialog beside the window, and stderr) and opens once it lets go.
TEST_F(WindowShell, StartWaitingForTheStoreSaysWhyAndThenOpens) {
    auto held = db::StoreLock::take(db::store_lock_path(dir / "tamro.db"), std::chrono::seconds(1));
    ASSERT_TRUE(held.ok() && held->alone());
    // Let go once the window has waited past the notice: it waits with the
    // lock file open (found among its descriptors).
    const std::string lock_path = std::filesystem::canonical(dir.path).string() + "/tamro.db.lock";
    std::thread let_go([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!open_in_another_process(lock_path) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Well past the notice's two seconds, for a loaded machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(6000));
        held->release();
    });
    Outcome r = selftest();
    let_go.join();
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("tamro: " + start_waiting_text(::getpid())), std::string::npos) << r.err;
    EXPECT_TRUE(selftest_report(r.out, "status").is_object()) << r.out;
}

// The store "Apna Medical" (admin / secret1) with one supplier, set up
// through the commands in `dir` before a window opens it; `fill` adds what
// a test needs through `call`; `store` sets more of the store's particulars.
using StoreCall = std::function<Json(const char*, const Json&)>;
void set_up_store(const std::string& dir, const std::function<void(const StoreCall&, const Json&)>& fill,
                  const Json& store = Json::object()) {
    SetupOutcome s = setup_app(dir, Transport::Call);
    ASSERT_TRUE(s.app);
    Ctx ctx = s.app->ctx();
    const StoreCall call = [&](const char* cmd, const Json& args) {
        Reply r = dispatch(ctx, cmd, args);
        EXPECT_TRUE(r.ok) << cmd << ": " << r.value.dump();
        return r.value;
    };
    Json input = {{"name", "Apna Medical"}, {"code", "MAIN"}, {"owner_name", nullptr}, {"address", nullptr},
                  {"phone", nullptr}, {"email", nullptr}, {"gstin", nullptr}, {"state_code", "27"},
                  {"drug_license_no", nullptr}, {"drug_license_expiry", nullptr}, {"admin_username", "admin"},
                  {"admin_full_name", "Asha Rao"}, {"admin_email", "asha@example.in"},
                  {"admin_password", "secret1"}};
    input.update(store);
    call("complete_setup", {{"input", input}});
    fill(call, call("create_supplier", {{"input", {{"name", "Acme Distributors"}, {"state_code", "27"}}}}));
}

// Every page of a PDF (pdftotext -bbox): its size and its words with their
// boxes, in points.
struct PdfWord {
    std::string text;
    double x_min, y_min, x_max, y_max;
};
struct PdfPage {
    double width = 0, height = 0;
    std::vector<PdfWord> words;
};
std::vector<PdfPage> pdf_pages(const std::string& pdf) {
    std::string html;
    if (FILE* p = ::popen(("pdftotext -bbox '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) html.append(buf, n);
        ::pclose(p);
    }
    std::vector<PdfPage> pages;
    const std::regex page(R"re(<page width="([\d.]+)" height="([\d.]+)">)re");
    // Coordinates may be negative: a word above or left of the page.
    const std::regex word(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), page); it != std::sregex_iterator(); ++it) {
        const size_t from = static_cast<size_t>(it->position() + it->length());
        const std::string body = html.substr(from, html.find("</page>", from) - from);
        PdfPage pg{std::stod((*it)[1]), std::stod((*it)[2]), {}};
        for (auto w = std::sregex_iterator(body.begin(), body.end(), word); w != std::sregex_iterator(); ++w) {
            std::string text = (*w)[5];
            for (size_t at; (at = text.find("&amp;")) != std::string::npos;) text.replace(at, 5, "&");
            pg.words.push_back({text, std::stod((*w)[1]), std::stod((*w)[2]), std::stod((*w)[3]), std::stod((*w)[4])});
        }
        pages.push_back(std::move(pg));
    }
    return pages;
}

// Indian grouping, two decimals: 243332.54 -> 2,43,332.54.
std::string rupees(const std::string& v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", std::stod(v));
    std::string s = buf, whole = s.substr(0, s.find('.')), out;
    for (size_t i = 0; i < whole.size(); ++i) {
        const size_t left = whole.size() - i;
        if (i > 0 && (left == 3 || (left > 3 && (left - 3) % 2 == 0))) out += ',';
        out += whole[i];
    }
    return out + s.substr(s.find('.'));
}

// Products in stock through one goods received note, one batch of 500
// packs each at 12 % GST: {name, schedule or null, batch, pack rate, MRP}.
// Their ids.
using Stocked = std::vector<std::array<std::string, 5>>;
std::vector<Json> stock(const StoreCall& call, const Json& supplier, const Stocked& made) {
    std::vector<Json> ids;
    Json lines = Json::array();
    for (const auto& [name, schedule, batch, rate, mrp] : made) {
        Json p = call("create_product",
                      {{"input", {{"name", name}, {"hsn_code", "30042019"}, {"gst_rate", "12"},
                                  {"schedule", schedule.empty() ? Json(nullptr) : Json(schedule)}, {"base_unit", "tab"},
                                  {"pack_unit", "strip"}, {"conv_pack_to_base", 10}}}});
        ids.push_back(p["id"]);
        lines.push_back({{"product_id", p["id"]}, {"batch_no", batch}, {"expiry_date", "2028-12-31"},
                         {"pack_qty", 500}, {"pack_rate", rate}, {"mrp", mrp}, {"gst_rate", "12"}});
    }
    call("create_grn", {{"input", {{"supplier_id", supplier["id"]}, {"supplier_invoice_no", "INV-" + made[0][2]},
                                   {"supplier_invoice_date", "2026-01-05"}, {"lines", lines}}}});
    return ids;
}

// A screen's print action in the window ("🖨 Print A4 invoice" on a bill,
// "🖨️ Print" on a challan or the manual), with "Print to File" chosen as
// its print dialog offers: the screen at `route` of the store in `dir`
// printed, in the PDF's pages. The file is a new PDF in the folder the
// export dialogs offer (not output.pdf in the working folder), on A4.
std::vector<PdfPage> print_in_window(const std::string& display, const std::string& dir, const std::string& route) {
    TempDir home;
    std::filesystem::create_directory(home / "Documents");
    Outcome r = run_window({{"DISPLAY", display},
                            {"HOME", home.str()},
                            {"TAMRO_DATA_DIR", dir},
                            {"TAMRO_WINDOW_SELFTEST", "1"},
                            {"TAMRO_WINDOW_SELFTEST_USER", "admin"},
                            {"TAMRO_WINDOW_SELFTEST_PASSWORD", "secret1"},
                            {"TAMRO_WINDOW_SELFTEST_PRINT_ROUTE", route},
                            {"TAMRO_LOG", "warn"},
                            {"NO_AT_BRIDGE", "1"}},
                           {"WAYLAND_DISPLAY"});
    EXPECT_EQ(r.exit_code, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    EXPECT_NE(r.out.find("selftest: printed"), std::string::npos) << r.out;
    EXPECT_FALSE(std::filesystem::exists("output.pdf"));
    std::vector<std::string> printed;
    for (const auto& e : std::filesystem::directory_iterator(home / "Documents")) printed.push_back(e.path().string());
    EXPECT_EQ(printed.size(), 1u);
    if (printed.size() != 1) return {};
    EXPECT_TRUE(std::regex_match(std::filesystem::path(printed[0]).filename().string(),
                                 std::regex(R"(tamro-print-\d{8}-\d{6}\.pdf)")))
        << printed[0];
    if (const char* keep = std::getenv("TAMRO_TEST_SHOTS"); keep && *keep)
        std::filesystem::copy_file(printed[0],
                                   std::filesystem::path(keep) /
                                       ("window-print" + std::regex_replace(route, std::regex("[^A-Za-z0-9]+"), "-") + ".pdf"),
                                   std::filesystem::copy_options::overwrite_existing);
    return pdf_pages(printed[0]);
}

// The printed invoice whole: every page A4 with every word inside its 12 mm
// margins; each line, found by its batch, ending in its tax and total on
// the page that holds its whole name, under that page's column headings;
// and after the last line the GST summary, the grand total and the amount
// in words. What was found goes to the log.
void expect_whole_invoice(const std::vector<PdfPage>& pages, const Json& bill, const std::string& what) {
    ASSERT_FALSE(pages.empty()) << what;
    for (size_t n = 0; n < pages.size(); ++n) {
        const PdfPage& p = pages[n];
        EXPECT_GT(p.width, 590) << "page " << n + 1;
        EXPECT_LT(p.width, 600) << "page " << n + 1;  // A4, not Letter
        for (const PdfWord& w : p.words) {
            EXPECT_GE(w.x_min, 32) << w.text << " on page " << n + 1;
            EXPECT_LE(w.x_max, p.width - 32) << w.text << " on page " << n + 1;
            EXPECT_GE(w.y_min, 32) << w.text << " on page " << n + 1;
            EXPECT_LE(w.y_max, p.height - 32) << w.text << " on page " << n + 1;
            EXPECT_NE(w.text, "Welcome");  // no notification of the moment on the page
        }
    }
    auto row_of = [](const PdfPage& p, const PdfWord& anchor) {
        std::vector<PdfWord> row;
        for (const PdfWord& w : p.words)
            if (std::abs(w.y_min - anchor.y_min) < 4) row.push_back(w);
        std::sort(row.begin(), row.end(), [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
        return row;
    };
    auto texts = [](const std::vector<PdfWord>& row) {
        std::vector<std::string> t;
        for (const PdfWord& w : row) t.push_back(w.text);
        return t;
    };
    const bool inter = bill["is_inter_state"].get<bool>();
    std::vector<std::string> headings = {"#", "ITEM", "HSN", "BATCH", "EXP", "QTY", "MRP", "RATE", "DISC%", "TAXABLE",
                                         "GST%"};
    for (const char* h : inter ? std::vector<const char*>{"IGST"} : std::vector<const char*>{"CGST", "SGST"})
        headings.push_back(h);
    headings.push_back("TOTAL");

    size_t last_page = 0;
    double last_y = 0;
    std::string found;
    int count = 0;
    for (const Json& line : bill["lines"]) {
        const std::string batch_no = line["batch_no"];
        size_t at = pages.size();
        const PdfWord* batch = nullptr;
        for (size_t n = 0; n < pages.size() && !batch; ++n)
            for (const PdfWord& w : pages[n].words)
                if (w.text == batch_no) {
                    at = n;
                    batch = &w;
                    break;
                }
        if (!batch) {
            ADD_FAILURE() << what << ": no line of batch " << batch_no;
            continue;
        }
        const PdfPage& p = pages[at];
        std::vector<std::string> row = texts(row_of(p, *batch));
        std::vector<std::string> ending =
            inter ? std::vector<std::string>{rupees(line["igst_amount"]), rupees(line["line_total"])}
                  : std::vector<std::string>{rupees(line["cgst_amount"]), rupees(line["sgst_amount"]),
                                             rupees(line["line_total"])};
        EXPECT_TRUE(row.size() >= ending.size() &&
                    std::equal(ending.begin(), ending.end(), row.end() - static_cast<long>(ending.size())))
            << what << ": the line of batch " << batch_no << " reads " << ::testing::PrintToString(row);
        if (!row.empty() && row.back() == ending.back()) {
            found += " " + row.back();
            ++count;
        }
        const std::string name = line["product_name"];
        const std::string name_end = name.substr(name.rfind(' ') + 1);
        EXPECT_TRUE(std::any_of(p.words.begin(), p.words.end(), [&](const PdfWord& w) {
            return w.text == name_end && w.y_min >= batch->y_min - 4;
        })) << what << ": the name of batch " << batch_no << " whole on its page";
        auto item = std::find_if(p.words.begin(), p.words.end(),
                                 [&](const PdfWord& w) { return w.text == "ITEM" && w.y_min < batch->y_min; });
        if (item == p.words.end()) {
            ADD_FAILURE() << what << ": no column headings above the line of batch " << batch_no << " (page " << at + 1
                          << ")";
        } else {
            std::vector<std::string> heading = texts(row_of(p, *item));
            for (const std::string& h : headings)
                EXPECT_NE(std::find(heading.begin(), heading.end(), h), heading.end())
                    << what << ": heading " << h << " over batch " << batch_no << " reads "
                    << ::testing::PrintToString(heading);
        }
        last_page = at;
        last_y = batch->y_min;
    }
    std::printf("%s: %zu page(s), line totals found %d of %zu:%s\n", what.c_str(), pages.size(), count,
                bill["lines"].size(), found.c_str());

    // After the last line, in the order they are read.
    std::vector<std::string> after;
    const PdfPage* grand_page = nullptr;
    bool grand = false;
    for (size_t n = last_page; n < pages.size(); ++n)
        for (const PdfWord& w : pages[n].words) {
            if (n == last_page && w.y_min <= last_y + 1) continue;
            after.push_back(w.text);
            if (w.text == "Grand") {
                const std::vector<std::string> row = texts(row_of(pages[n], w));
                grand = grand || std::find(row.begin(), row.end(), rupees(bill["grand_total"])) != row.end();
                grand_page = &pages[n];
            }
        }
    std::string text;
    for (const std::string& w : after) text += w + " ";
    EXPECT_NE(text.find("GST SUMMARY"), std::string::npos) << what << ": " << text;
    EXPECT_TRUE(grand) << what << ": no grand total of " << rupees(bill["grand_total"]) << " after the last line: "
                       << text;
    const std::string words = rupees_in_words(bill["grand_total"].get<std::string>());
    EXPECT_NE(text.find("Amount in words: " + words), std::string::npos) << what << ": " << words << " in " << text;
    if (grand_page) std::printf("%s: grand total %s on page %zu\n", what.c_str(), rupees(bill["grand_total"]).c_str(),
                                static_cast<size_t>(grand_page - pages.data()) + 1);
}

// An intra-state bill (CGST and SGST, the widest) of three lines in lakhs,
// with long names and a schedule chip, up to ₹99,96,168.00 a line, printed
// whole on one page with every column.
TEST_F(WindowShell, PrintsTheA4InvoiceToTheExportsFolderWithEveryColumn) {
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
    Json bill;
    set_up_store(dir.str(), [&](const StoreCall& call, const Json& supplier) {
        std::vector<Json> ids =
            stock(call, supplier,
                  {{"Amoxicillin and Potassium Clavulanate 625 mg Tablet", "G", "AMXCLV2409B", "1890.50", "2345.60"},
                   {"Insulin Glargine 100 IU/ml Cartridge", "", "INSGL77421", "2950", "3620.75"},
                   {"Human Albumin 20% Infusion 100 ml Bottle", "G", "HALB20X9", "23800", "29750.50"}});
        Json buyer = call("create_customer", {{"input", {{"name", "Shree Ganesh Nursing Home"}, {"state_code", "27"}}}});
        Json made = call("create_bill", {{"input", {{"customer_id", buyer["id"]}, {"payment_mode", "CREDIT"},
                                                    {"payment_received", "0"},
                                                    {"lines", {{{"product_id", ids[0]}, {"pack_qty", 95}, {"discount_pct", "2.5"}},
                                                               {{"product_id", ids[1]}, {"pack_qty", 140}},
                                                               {{"product_id", ids[2]}, {"pack_qty", 300}}}}}}});
        bill = call("get_bill", {{"id", made["id"]}});
    });
    ASSERT_TRUE(bill.is_object() && bill.contains("lines"));
    const std::vector<PdfPage> pages = print_in_window(x->display, dir.str(), "/sales/" + bill["id"].get<std::string>());
    EXPECT_EQ(pages.size(), 1u);
    expect_whole_invoice(pages, bill, "3 lines in lakhs");
}

// How the lines lie on the printed pages: each page that holds lines opens
// with the column headings (a later page under "Bill no.: … (continued)"
// alone), and every page but the last that holds lines holds more than a
// stray few. The lines on each page go to the log.
void expect_paged_with_headings(const std::vector<PdfPage>& pages, const Json& bill, const std::string& what) {
    std::vector<int> per_page;
    std::vector<std::string> trouble;
    const std::string bill_no = bill["bill_no"];
    for (size_t n = 0; n < pages.size(); ++n) {
        const PdfPage& p = pages[n];
        const PdfWord* headings = nullptr;
        for (const PdfWord& w : p.words) {
            if (w.text != "ITEM") continue;
            for (const PdfWord& v : p.words)
                if (v.text == "TOTAL" && std::abs(v.y_min - w.y_min) < 4) headings = &w;
            if (headings) break;
        }
        int lines = 0;
        std::vector<PdfWord> above;
        for (const PdfWord& w : p.words) {
            const bool batch = std::any_of(bill["lines"].begin(), bill["lines"].end(),
                                           [&](const Json& l) { return l["batch_no"] == w.text; });
            if (batch) {
                ++lines;
                if (!headings || w.y_min < headings->y_min)
                    trouble.push_back("page " + std::to_string(n + 1) + ": line of batch " + w.text +
                                      " above the headings");
            }
            if (headings && w.y_max < headings->y_min - 1) above.push_back(w);
        }
        per_page.push_back(lines);
        if (n > 0 && lines > 0) {
            // In reading order: rows top down (a row's words' tops differ by
            // their type), each left to right.
            std::sort(above.begin(), above.end(), [](const PdfWord& a, const PdfWord& b) { return a.y_min < b.y_min; });
            for (size_t from = 0, to; from < above.size(); from = to) {
                for (to = from; to < above.size() && above[to].y_min - above[from].y_min < 4; ++to) {}
                std::sort(above.begin() + static_cast<long>(from), above.begin() + static_cast<long>(to),
                          [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
            }
            std::string text;
            for (const PdfWord& w : above) text += (text.empty() ? "" : " ") + w.text;
            if (text != "Bill no.: " + bill_no + " (continued)")
                trouble.push_back("page " + std::to_string(n + 1) + " opens with \"" + text + "\"");
        }
    }
    std::string laid;
    for (int l : per_page) laid += (laid.empty() ? "" : " + ") + std::to_string(l);
    std::printf("%s: lines per page %s\n", what.c_str(), laid.c_str());
    size_t last = 0;
    for (size_t n = 0; n < per_page.size(); ++n)
        if (per_page[n] > 0) last = n;
    for (size_t n = 0; n < last; ++n)
        if (per_page[n] < 5) trouble.push_back("page " + std::to_string(n + 1) + " holds " + std::to_string(per_page[n]) + " line(s)");
    EXPECT_TRUE(trouble.empty()) << what << " (lines per page " << laid << "):\n" << ::testing::PrintToString(trouble);
}

// The GST provider played by an HTTPS server of this test on 127.0.0.1
// (the test CA through TAMRO_TEST_CA_FILE): an IRN with its signed QR code
// and an e-way bill, as its sandbox answers.
struct StandInProvider {
    TlsLoopback server;
    ScopedEnv ca{"TAMRO_TEST_CA_FILE", TestCerts::get().ca()};
    StandInProvider() {
        server.svr.Post(".*", [](const httplib::Request& req, httplib::Response& res) {
            std::string qr = "eyJhbGciOiJSUzI1NiIsImtpZCI6IjE1MTNCODIxRUU0NkJEQjE2MTc3NUI5Mjk5NjgwMEQ0QzgzN0Q5RTgiLCJ0eXAiOiJKV1QifQ.";
            for (int i = 0; i < 4; ++i) qr += "eyJkYXRhIjoie1wiU2VsbGVyR3N0aW5cIjpcIjI3QUFQRlUwOTM5RjFaVlwifSJ9";
            if (req.path == "/api/Invoice/Generate")
                res.set_content(Json{{"Status", 1}, {"ErrorDetails", nullptr},
                                     {"Data", {{"AckNo", 112010036563310}, {"AckDt", "2026-12-12 11:05:00"},
                                               {"Irn", "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229"},
                                               {"SignedInvoice", "eyJhbGciOiJSUzI1NiJ9.inv"},
                                               {"SignedQRCode", qr}, {"Status", "ACT"}}}}
                                    .dump(),
                                "application/json");
            else if (req.path == "/api/EWayBill/GenerateEWayBill")
                res.set_content(R"({"status":"1","data":{"ewayBillNo":351001234567,"ewayBillDate":"12/12/2026 11:05:00 AM","validUpto":"13/12/2026 11:59:00 PM","alert":""}})",
                                "application/json");
            else
                res.status = 404;
        });
        server.start();
    }
};

// Inter-state bills run onto more pages, whole, each page opening with the
// headings: 25 lines with long names and line totals of nearly a crore, and
// 30 short lines to a registered buyer, e-invoiced and with its e-way bill,
// whose IRN and e-way bill panels print above the invoice on page 1.
TEST_F(WindowShell, PrintsALongInvoiceWholeOnAsManyPagesAsItNeeds) {
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
    struct Case {
        const char* what;
        int lines;
        bool edocs;
    };
    for (const Case& c : {Case{"25 lines inter-state in lakhs", 25, false},
                          Case{"30 lines inter-state e-invoiced with its e-way bill", 30, true}}) {
        SCOPED_TRACE(c.what);
        TempDir store;
        std::optional<StandInProvider> gsp;
        if (c.edocs) gsp.emplace();
        Json bill;
        set_up_store(
            store.str(),
            [&](const StoreCall& call, const Json& supplier) {
                Stocked made;
                for (int i = 0; i < c.lines; ++i) {
                    char n[3], rate[16], mrp[16];
                    std::snprintf(n, sizeof n, "%02d", i + 1);
                    if (c.edocs) {
                        // Names on one row: many lines to a page.
                        std::snprintf(rate, sizeof rate, "%.2f", 12.5 + i);
                        std::snprintf(mrp, sizeof mrp, "%.2f", 20.0 + i);
                        made.push_back({std::string("Cetirizine 10 mg Tablet C") + n, "", std::string("CTZ") + n + "A",
                                        rate, mrp});
                        continue;
                    }
                    std::snprintf(rate, sizeof rate, "%.2f", 23800.0 - i * 585);
                    std::snprintf(mrp, sizeof mrp, "%.2f", 29750.5 - i * 731.25);
                    made.push_back({std::string("Amoxicillin and Potassium Clavulanate 625 mg Dispersible Tablet AX") + n,
                                    i % 4 == 0 ? "G" : "", std::string("AXL24") + n + "B", rate, mrp});
                }
                std::vector<Json> ids = stock(call, supplier, made);
                Json buyer = call("create_customer",
                                  {{"input", {{"name", "Karnataka Care Pharmacy"}, {"gstin", "29AABCK1234M1Z5"},
                                              {"phone", "9845012345"},
                                              {"address", "7 Residency Road, Bengaluru 560025"}, {"state_code", "29"}}}});
                Json lines = Json::array();
                for (int i = 0; i < c.lines; ++i)
                    lines.push_back({{"product_id", ids[i]},
                                     {"pack_qty", c.edocs ? 1 + i % 7 : 300 - i * 11},
                                     {"discount_pct", i % 5 == 1 ? Json("2.5") : Json(nullptr)}});
                Json created = call("create_bill", {{"input", {{"customer_id", buyer["id"]}, {"payment_mode", "CREDIT"},
                                                               {"payment_received", "0"}, {"lines", lines}}}});
                if (c.edocs) {
                    call("einvoice_save_config",
                         {{"input", {{"base_url", gsp->server.base() + "/api"}, {"endpoint_generate", nullptr},
                                     {"endpoint_cancel", nullptr}, {"access_token", "gsp-token"},
                                     {"gstin", "27AAPFU0939F1ZV"}, {"sandbox", true}, {"verified", false}}}});
                    call("einvoice_generate_irn", {{"billId", created["id"]}});
                    call("ewb_generate", {{"input", {{"bill_id", created["id"]}, {"transport_mode", "1"},
                                                     {"vehicle_no", "KA01AB1234"}, {"vehicle_type", "R"},
                                                     {"transporter_name", "Shree Roadways"}, {"distance_km", 840}}}});
                }
                bill = call("get_bill", {{"id", created["id"]}});
            },
            c.edocs ? Json{{"gstin", "27AAPFU0939F1ZV"}, {"address", "12 MG Road, Camp, Pune 411001"}} : Json::object());
        ASSERT_TRUE(bill.is_object() && bill.contains("lines"));
        ASSERT_TRUE(bill["is_inter_state"].get<bool>());
        const std::vector<PdfPage> pages = print_in_window(x->display, store.str(), "/sales/" + bill["id"].get<std::string>());
        EXPECT_GT(pages.size(), 1u);
        if (c.edocs) {
            // The panels printed on page 1, above the invoice.
            for (const char* word : {"a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229", "351001234567"})
                EXPECT_TRUE(!pages.empty() && std::any_of(pages[0].words.begin(), pages[0].words.end(),
                                                          [&](const PdfWord& w) { return w.text == word; }))
                    << word << " on page 1";
        }
        expect_whole_invoice(pages, bill, c.what);
        expect_paged_with_headings(pages, bill, c.what);
    }
}

// Each row of a printed table whole on one page: every word of every page
// inside its 12 mm margins, each row's own words (`rows`, each word printed
// once in the document) all on one page, under that page's column headings
// (`headings`, on one line above the page's first row). The rows on each
// page go to the log and are returned.
std::vector<int> expect_rows_whole(const std::vector<PdfPage>& pages, const std::vector<std::vector<std::string>>& rows,
                                   const std::vector<std::string>& headings, const std::string& what) {
    std::vector<std::string> trouble;
    for (size_t n = 0; n < pages.size(); ++n)
        for (const PdfWord& w : pages[n].words)
            if (w.x_min < 32 || w.x_max > pages[n].width - 32 || w.y_min < 32 || w.y_max > pages[n].height - 32)
                trouble.push_back("page " + std::to_string(n + 1) + ": \"" + w.text + "\" outside the margins at y " +
                                  std::to_string(static_cast<int>(w.y_min)) + "-" +
                                  std::to_string(static_cast<int>(w.y_max)));
    std::vector<int> per_page(pages.size(), 0);
    std::vector<double> first_row(pages.size(), 1e9);
    int cut = 0;
    for (const auto& row : rows) {
        std::vector<std::pair<size_t, double>> seen;  // page, top
        for (const std::string& word : row)
            for (size_t n = 0; n < pages.size(); ++n)
                for (const PdfWord& w : pages[n].words)
                    if (w.text == word) seen.push_back({n, w.y_min});
        const bool one_page = !seen.empty() && std::all_of(seen.begin(), seen.end(), [&](const auto& s) {
            return s.first == seen[0].first;
        });
        if (seen.size() != row.size() || !one_page) {
            ++cut;
            std::string where;
            for (const auto& [n, y] : seen) where += " p" + std::to_string(n + 1) + "@" + std::to_string(static_cast<int>(y));
            trouble.push_back("row " + row[0] + " not whole on one page:" + where);
        }
        if (seen.empty()) continue;
        ++per_page[seen[0].first];
        for (const auto& [n, y] : seen) first_row[n] = std::min(first_row[n], y);
    }
    for (size_t n = 0; n < pages.size(); ++n) {
        if (per_page[n] == 0) continue;
        bool found = false;
        for (const PdfWord& h : pages[n].words) {
            if (h.text != headings[0] || h.y_max > first_row[n]) continue;
            found = std::all_of(headings.begin(), headings.end(), [&](const std::string& t) {
                return std::any_of(pages[n].words.begin(), pages[n].words.end(),
                                   [&](const PdfWord& v) { return v.text == t && std::abs(v.y_min - h.y_min) < 4; });
            });
            if (found) break;
        }
        if (!found) trouble.push_back("page " + std::to_string(n + 1) + ": no column headings above its rows");
    }
    std::string laid;
    for (int r : per_page) laid += (laid.empty() ? "" : " + ") + std::to_string(r);
    std::printf("%s: %zu page(s), rows per page %s, rows cut %d of %zu\n", what.c_str(), pages.size(), laid.c_str(), cut,
                rows.size());
    EXPECT_TRUE(trouble.empty()) << what << " (rows per page " << laid << "):\n" << ::testing::PrintToString(trouble);
    return per_page;
}

// Documents the window prints past one page besides the invoice, each
// printed through the window whole: a delivery challan of 40 lines (names
// of one to three rows, some lines with notes) keeps every line on one page
// under the column headings, with its number and heading the top line of
// page 1 and "DC no.: … (continued)" over the lines of each later page.
TEST_F(WindowShell, PrintsALongChallanWholeWithTheHeadingsOnEveryPage) {
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
    Json dc;
    std::vector<std::vector<std::string>> rows;
    set_up_store(dir.str(), [&](const StoreCall& call, const Json&) {
        Json lines = Json::array();
        for (int i = 1; i <= 40; ++i) {
            char n[3];
            std::snprintf(n, sizeof n, "%02d", i);
            const std::string name = i % 7 == 3   ? std::string("Amoxicillin and Potassium Clavulanate 625 mg Dispersible "
                                                              "Tablet with Lactic Acid Bacillus Strip of Ten DCN") + n
                                     : i % 3 == 0 ? std::string("Amoxicillin and Potassium Clavulanate 625 mg Tablet DCN") + n
                                                  : std::string("Paracetamol 500 mg Tablet DCN") + n;
            Json p = call("create_product", {{"input", {{"name", name}, {"hsn_code", "30049099"}, {"gst_rate", "12"},
                                                        {"schedule", nullptr}, {"base_unit", "tab"}, {"pack_unit", "strip"},
                                                        {"conv_pack_to_base", 10}}}});
            const std::string batch = std::string("DCB24") + n + "X";
            const bool noted = i % 4 == 2;
            lines.push_back({{"product_id", p["id"]}, {"batch_no", batch}, {"pack_qty", 100 + i},
                             {"notes", noted ? Json(std::string("Keep in the cold box, hand to the pharmacist NT") + n)
                                             : Json(nullptr)}});
            rows.push_back({batch, std::string("DCN") + n, std::to_string(100 + i)});
            if (noted) rows.back().push_back(std::string("NT") + n);
        }
        Json made = call("create_delivery_challan",
                         {{"input", {{"dc_date", nullptr}, {"customer_id", nullptr}, {"customer_name", "Ravi Kumar"},
                                     {"customer_phone", "9876543210"},
                                     {"delivery_address", "Flat 4, Sai Krupa, Deccan Gymkhana, Pune 411004"},
                                     {"transporter", "Shree Roadways"}, {"vehicle_no", "MH12AB1234"}, {"notes", nullptr},
                                     {"lines", lines}}}});
        dc = call("get_delivery_challan", {{"id", made["id"]}});
    });
    ASSERT_TRUE(dc.is_object() && dc.contains("lines"));
    const std::string dc_no = dc["dc_no"];
    const std::vector<PdfPage> pages = print_in_window(x->display, dir.str(), "/sales/dc/" + dc["id"].get<std::string>());
    ASSERT_FALSE(pages.empty());
    EXPECT_GT(pages.size(), 1u);
    expect_rows_whole(pages, rows, {"#", "PRODUCT", "BATCH", "QTY", "NOTES"}, "40-line delivery challan");
    // Page 1 opens with "DC <number>"; each later page with its note.
    auto top_line = [](const PdfPage& p) {
        double top = 1e9;
        for (const PdfWord& w : p.words) top = std::min(top, w.y_min);
        std::vector<PdfWord> line;
        for (const PdfWord& w : p.words)
            if (w.y_min < top + 4) line.push_back(w);
        std::sort(line.begin(), line.end(), [](const PdfWord& a, const PdfWord& b) { return a.x_min < b.x_min; });
        std::string text;
        for (const PdfWord& w : line) text += (text.empty() ? "" : " ") + w.text;
        return text;
    };
    EXPECT_EQ(top_line(pages[0]), "DC " + dc_no);
    for (size_t n = 1; n < pages.size(); ++n)
        EXPECT_EQ(top_line(pages[n]), "DC no.: " + dc_no + " (continued)") << "page " << n + 1;
}

// A self-test run of the window, run once more when WebKit's own page
// process ended under it ("selftest: web process ended", the script's
// answer then lost with it: "Unsupported result type"), as the window loads
// the page again for a user. What these tests measure is the page; a page
// process lost on a machine full of sanitizer runs is said, not taken for a
// fault of the page. A second loss fails the test.
Outcome run_selftest_window(const std::map<std::string, std::string>& env, const std::vector<std::string>& drop) {
    Outcome r = run_window(env, drop);
    if (r.out.find("selftest: web process ended") == std::string::npos) return r;
    std::cerr << "the window's page process ended; running the window again. stdout:\n" << r.out << "\n";
    return run_window(env, drop);
}

// The billing screen on a 1366 x 768 laptop (the window 1366 x 728 inside):
// each line's product list opens wholly in view, and the grand total,
// Received and "Save & post bill" stay in view, uncovered, as six lines are
// added, a list too long for the room below the field opening above it,
// whole.
// Measured in the page by the test hook's probe; with
// TAMRO_TEST_SHOTS set the window's picture is left there.
TEST(WindowOnASmallScreen, BillingKeepsThePickerAndTheTotalInView) {
    VirtualDisplay small;
    small.screen = "1366x768x24";
    if (!small.start()) GTEST_SKIP() << "no X server for the window test: " << small.problem;
    TempDir dir;
    set_up_store(dir.str(), [&](const StoreCall& call, const Json& supplier) {
        // "Para" finds five, too many for the room under the last lines.
        for (const char* name : {"Paracetamol 500", "Paracetamol 650", "Paracip 500", "Paracin Syrup", "Paradol",
                                 "Dolo 650", "Cetirizine 10"}) {
            Json p = call("create_product", {{"input", {{"name", name}, {"hsn_code", "30042019"}, {"gst_rate", "12"},
                                                        {"base_unit", "tab"}, {"pack_unit", "strip"},
                                                        {"conv_pack_to_base", 10}}}});
            call("create_grn", {{"input", {{"supplier_id", supplier["id"]},
                                           {"supplier_invoice_no", std::string("INV-") + name},
                                           {"supplier_invoice_date", "2026-01-05"},
                                           {"lines", {{{"product_id", p["id"]}, {"batch_no", "B1"},
                                                       {"expiry_date", "2028-12-31"}, {"pack_qty", 100},
                                                       {"pack_rate", "10"}, {"mrp", "20"}, {"gst_rate", "12"}}}}}}});
        }
    });
    // Types as the page's fields take input; Enter picks the highlighted entry.
    const std::string probe = R"JS(
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const box = (el) => {
  if (!el) return null;
  const r = el.getBoundingClientRect();
  return {top: Math.round(r.top), bottom: Math.round(r.bottom), left: Math.round(r.left), right: Math.round(r.right)};
};
const uncovered = (el) => {
  const r = el.getBoundingClientRect();
  const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
  return top === el || el.contains(top);
};
const type = (input, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', {bubbles: true}));
};
const byLabel = (text) => document.querySelector(`[aria-label="${text}"]`) ||
  [...document.querySelectorAll('label')].find((l) => l.textContent.trim() === text)?.control;
const button = (text) => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === text);
localStorage.removeItem('tamro.bill_draft.v1');
history.pushState({}, '', '/sales/new');
dispatchEvent(new PopStateEvent('popstate', {state: {}}));
if (!await until(() => [...document.querySelectorAll('main h1')].find((h) => h.textContent === 'New sale')))
  return {error: 'no billing screen'};
// The screen puts the focus in the scan box as it opens: the typing starts after that.
if (!await until(() => document.activeElement?.getAttribute('aria-label') === 'Scan barcode'))
  return {error: 'the scan box never took the focus'};
const lines = [];
const names = ['Para', 'Dolo', 'Ceti', 'Para', 'Dolo', 'Ceti', 'Para'];
for (const [i, text] of names.entries()) {
  const n = i + 1;
  let field = byLabel(`Product, line ${n}`);
  if (!field) {
    button('+ Add line').click();
    field = await until(() => byLabel(`Product, line ${n}`));
  }
  if (!field) return {error: `no product field for line ${n}`, lines};
  field.focus();
  type(field, text);
  const list = await until(() => {
    const l = document.querySelector('[role=listbox][aria-busy="false"]');
    return l && l.querySelector('[role=option]') ? l : null;
  });
  await pause(150);
  const seen = {n, list: box(list), field: box(field), whole: list.scrollHeight <= list.clientHeight + 1};
  // The last list stays open for the picture.
  if (n < names.length) {
    field.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', code: 'Enter', bubbles: true, cancelable: true}));
    if (!await until(() => byLabel(`Batch, line ${n}`))) return {error: `line ${n} got no product`, lines};
    await pause(150);
  }
  const save = button('Save & post bill');
  Object.assign(seen, {total: box(document.querySelector('[data-testid="grand-total"]')),
                       received: box(byLabel('Received')), save: box(save), saveUncovered: !!save && uncovered(save),
                       bar: box(document.querySelector('section[aria-label="Payment"]'))});
  lines.push(seen);
}
return {viewport: [innerWidth, innerHeight], lines};
)JS";
    const char* shots = std::getenv("TAMRO_TEST_SHOTS");
    const std::string snapshot =
        (shots && *shots ? std::filesystem::path(shots) : dir.path) / "window-billing-1366x728.png";
    Outcome r = run_selftest_window({{"DISPLAY", small.display},
                                     {"TAMRO_DATA_DIR", dir.str()},
                                     {"TAMRO_WINDOW_SELFTEST", "1"},
                                     {"TAMRO_WINDOW_SELFTEST_USER", "admin"},
                                     {"TAMRO_WINDOW_SELFTEST_PASSWORD", "secret1"},
                                     {"TAMRO_WINDOW_SELFTEST_PROBE", probe},
                                     {"TAMRO_WINDOW_SELFTEST_SNAPSHOT", snapshot},
                                     {"TAMRO_LOG", "warn"},
                                     {"NO_AT_BRIDGE", "1"}},
                                    {"WAYLAND_DISPLAY"});
    ASSERT_EQ(r.exit_code, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    EXPECT_NE(r.out.find("selftest: snapshot written"), std::string::npos) << r.out;
    Json seen = selftest_report(r.out, "probe");
    ASSERT_TRUE(seen.is_object()) << r.out;
    const Json& probed = seen["probe"];
    ASSERT_TRUE(probed.is_object() && probed.contains("lines") && !probed.contains("error")) << probed.dump();
    ASSERT_EQ(probed["lines"].size(), 7u) << probed.dump();
    const int height = probed["viewport"][1];
    EXPECT_EQ(probed["viewport"][0], 1366);
    EXPECT_LE(height, 728);
    auto in_view = [&](const Json& b, const std::string& what) {
        ASSERT_TRUE(b.is_object()) << what << " not found";
        EXPECT_GE(b["top"].get<int>(), 0) << what << ": " << b.dump();
        EXPECT_LE(b["bottom"].get<int>(), height) << what << ": " << b.dump();
    };
    for (const Json& line : probed["lines"]) {
        const std::string n = " with line " + line["n"].dump();
        in_view(line["list"], "product list" + n);
        EXPECT_EQ(line["whole"], true) << "product list cut short" + n;  // there is room for it above the field
        in_view(line["field"], "product field" + n);
        in_view(line["total"], "grand total" + n);
        in_view(line["received"], "Received" + n);
        in_view(line["save"], "Save & post bill" + n);
        EXPECT_EQ(line["saveUncovered"], true) << "Save & post bill covered" + n;
        // The field being typed in is not under the payment bar.
        if (line["bar"].is_object()) {
            EXPECT_LE(line["field"]["bottom"].get<int>(), line["bar"]["top"].get<int>()) << "product field" + n;
        }
    }
}

// A 1366 x 768 laptop screen cannot hold 1366 x 800 and a title bar: the
// window takes the screen's work area instead of running off its bottom.
TEST(WindowOnASmallScreen, FitsTheWorkArea) {
    VirtualDisplay small;
    small.screen = "1366x768x24";
    if (!small.start()) GTEST_SKIP() << "no X server for the window test: " << small.problem;
    TempDir dir;
    Outcome r = run_window({{"DISPLAY", small.display},
                            {"TAMRO_DATA_DIR", dir.str()},
                            {"TAMRO_WINDOW_SELFTEST", "1"},
                            {"TAMRO_LOG", "warn"},
                            {"NO_AT_BRIDGE", "1"}},
                           {"WAYLAND_DISPLAY"});
    ASSERT_EQ(r.exit_code, 0) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
    Json seen = selftest_report(r.out, "status");
    ASSERT_TRUE(seen.is_object()) << r.out;
    EXPECT_EQ(seen["size"][0], 1366);
    EXPECT_LE(seen["size"][1].get<int>(), 768 - 40);
    EXPECT_GE(seen["size"][1].get<int>(), 600);
}

TEST(WindowWithoutDisplay, ExitsWithAMessage) {
    TempDir dir;
    Outcome r = run_window({{"TAMRO_DATA_DIR", dir.str()}, {"TAMRO_LOG", "warn"}}, {"DISPLAY", "WAYLAND_DISPLAY"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("tamro serve"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace tamro::testing
