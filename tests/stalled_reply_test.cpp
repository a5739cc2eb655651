// A client that asks `tamro serve` for a long reply and then stops reading
// (or a `tamro call` whose output is a pipe nobody reads for a while),
// beside a till that goes on saving bills: the reply must not keep its read
// of the store open while it waits (the store's log could not be copied back
// past it and would grow for as long as the client likes), and the log file
// must come back to a small size once it has been copied back. The reply
// still reaches the client whole when it reads on.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "bill_fixture.h"
#include "shell/http.h"
#include "shell/http_server.h"
#include "serve_process.h"
#include "shell_process.h"
#include "test_util.h"

namespace tamro::testing {
namespace {

constexpr uintmax_t kMB = 1u << 20;

// A connection that takes little before the client reads (no window of
// tens of MB for the server to fill), with a request written on it.
int stalled_request(int port, const std::string& token, const std::string& command) {
    const int fd = connect_loopback(port, 64 * 1024);
    if (fd < 0) return -1;
    const std::string req = "POST /api/invoke/" + command + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                            "\r\nX-Tamro-Token: " + token + "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads from `fd` until `enough` says so, the peer closes or `seconds` pass.
std::string read_on(int fd, const std::function<bool(const std::string&)>& enough, int seconds) {
    std::string in;
    std::string buf(1 << 16, '\0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!enough(in) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        in.append(buf.data(), static_cast<size_t>(n));
    }
    return in;
}

// `tamro call report_stock_valuation` with standard output on `out` (and
// standard error too when `err` is not -1) and nothing on standard input;
// the environment is ours plus `env`. Its pid, or -1.
pid_t spawn_valuation_call(const std::map<std::string, std::string>& env, int out, int err) {
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e) {
        const std::string_view kv(*e);
        if (!env.count(std::string(kv.substr(0, kv.find('='))))) envs.emplace_back(kv);
    }
    for (const auto& [k, v] : env) envs.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = TAMRO_EXE, call_arg = "call", command = "report_stock_valuation";
    char* argv[] = {exe.data(), call_arg.data(), command.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out, 1);
    if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return spawned == 0 ? pid : -1;
}

struct StalledReply : BillStore {
    uintmax_t wal_size() {
        std::error_code ec;
        uintmax_t n = std::filesystem::file_size(data_dir() + "/tamro.db-wal", ec);
        return ec ? 0 : n;
    }

    // A product with a long name in `batches` batches: a valuation of some
    // 7 kB a batch.
    void long_batches(int batches) {
        std::string id = product("LONG", 10);
        EXPECT_TRUE(db::execute(conn(), "UPDATE products SET name = ?1 WHERE id = ?2",
                                "Paracetamol " + std::string(6000, 'p'), id)
                        .ok());
        Json lines = Json::array();
        for (int i = 0; i < batches; ++i) lines.push_back(line(id, "V" + std::to_string(i), 1 + i % 5, "10", "15"));
        post(grn_input(supplier_id, "INV-LONG", lines));
    }

    // A valuation of some 20 MB: 3,000 batches of a product with a long
    // name. Returns what the till sells: forty products, so that each bill
    // of ten lines touches pages all over the store.
    std::vector<std::string> long_valuation() {
        long_batches(3000);
        std::vector<std::string> sold;
        for (int i = 0; i < 40; ++i) {
            sold.push_back(product("Sold " + std::to_string(i)));
            stock(sold.back(), "S" + std::to_string(i), 100000);
        }
        return sold;
    }
    Json till_bill(const std::vector<std::string>& sold, int b) {
        Json bill_lines = Json::array();
        for (int l = 0; l < 10; ++l) bill_lines.push_back(bill_line(sold[static_cast<size_t>((b * 7 + l * 3) % 40)], 1));
        return bill_input(bill_lines);
    }

    // Whether a checkpoint from outside copies the whole log back: no read
    // holds it.
    void expect_no_read_holds_the_log() {
        sqlite3* outside = nullptr;
        ASSERT_EQ(sqlite3_open((data_dir() + "/tamro.db").c_str(), &outside), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(outside, "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr), SQLITE_OK);
        int log = -1, copied = -1, rc = SQLITE_BUSY;
        for (int i = 0; i < 100 && rc == SQLITE_BUSY; ++i) {  // busy while the server's own checkpoint runs
            rc = sqlite3_wal_checkpoint_v2(outside, "main", SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
            if (rc == SQLITE_BUSY) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sqlite3_close(outside);
        EXPECT_EQ(rc, SQLITE_OK);
        EXPECT_EQ(copied, log) << "a read still holds the log back";
    }
};

TEST_F(StalledReply, KeepsNoReadOpenAndTheLogSmallAndStillArrivesWhole) {
    const std::vector<std::string> sold = long_valuation();
    Reply r = call("report_stock_valuation", Json::object());
    ASSERT_TRUE(r.ok) << reply_text(r);
    const std::string envelope = "{\"ok\":true,\"value\":" + reply_text(r) + "}";
    ASSERT_GT(envelope.size(), 16 * kMB);

    Server server;
    ASSERT_TRUE(server.start(data_dir())) << server.url;
    // Two clients ask for it and stop reading once its head is in: one
    // reads on later, the other goes.
    int resumes = stalled_request(server.port, server.token, "report_stock_valuation");
    int leaves = stalled_request(server.port, server.token, "report_stock_valuation");
    ASSERT_GE(resumes, 0);
    ASSERT_GE(leaves, 0);
    const auto has_head = [](const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; };
    std::string got = read_on(resumes, has_head, 30);
    ASSERT_TRUE(has_head(got)) << "no reply began";
    ASSERT_TRUE(has_head(read_on(leaves, has_head, 30)));

    // Once the clients have lagged a while, the till saves bills beside
    // them: some 200 MB of the log, were it never started afresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    httplib::Client till("127.0.0.1", server.port);
    till.set_keep_alive(true);
    till.set_tcp_nodelay(true);
    till.set_read_timeout(60, 0);
    uintmax_t peak = 0;
    int saved = 0;
    for (int b = 0; b < 400; ++b) {
        auto res = till.Post("/api/invoke/create_bill", {{"X-Tamro-Token", server.token}},
                             Json{{"input", till_bill(sold, b)}}.dump(), "application/json");
        ASSERT_TRUE(res);
        ASSERT_EQ(res->body.rfind("{\"ok\":true", 0), 0u) << res->body.substr(0, 300);
        ++saved;
        // From the hundredth on: what a slow start of the server's own
        // read let grow is not the stall's.
        if (b >= 100) peak = std::max(peak, wal_size());
        if (b == 200) ::close(leaves);
        // Some 150 bills a second: a busy till, and time for the log's
        // checkpoints to keep up with it on a busy disk.
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    // The stalled reads are over: a checkpoint from outside copies the
    // whole log back.
    expect_no_read_holds_the_log();
    // Never started afresh, it would take some 200 MB.
    EXPECT_LT(peak, 128 * kMB) << saved << " bills grew the log to " << peak / kMB << " MB";

    // The client reads on and gets the reply whole.
    got += read_on(resumes, ends_chunked, 60);
    ::close(resumes);
    const size_t head_end = got.find("\r\n\r\n");
    bool whole = false;
    const std::string body = unchunk(std::string_view(got).substr(head_end + 4), &whole);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(body == envelope) << body.size() << " bytes against " << envelope.size();

    // With both clients gone and no more bills, the log file comes back
    // under its limit by itself.
    uintmax_t settled = wal_size();
    for (int i = 0; i < 100 && settled > 32 * kMB; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        settled = wal_size();
    }
    std::printf("log: peak %.1f MB, settled %.1f MB after %d bills\n", peak / double(kMB), settled / double(kMB),
                saved);
    EXPECT_LE(settled, 32 * kMB);
    EXPECT_EQ(server.stop(), 0);
}

// `tamro call` of the same reply with its standard output a pipe nobody
// reads for a while, beside a till that saves bills through a `tamro call`
// stream: the call finishes its read while its reader lags, and the reader
// still gets every byte a prompt reader gets.
TEST_F(StalledReply, ACallWhoseOutputIsNotReadKeepsNoReadOpenAndStillPrintsItWhole) {
    const std::vector<std::string> sold = long_valuation();
    const std::map<std::string, std::string> env = {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}};
    const Outcome prompt = run_tamro({"call", "report_stock_valuation"}, env);
    ASSERT_EQ(prompt.exit_code, 0) << prompt.err;
    ASSERT_GT(prompt.out.size(), 16 * kMB);

    // The lagging call: its output goes to a pipe read only at the end.
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t pid = spawn_valuation_call(env, out[1], -1);
    ::close(out[1]);
    ASSERT_GT(pid, 0);

    // Once it has lagged a while, the till saves 400 bills in one stream
    // beside it; the log's size is watched meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    std::string bills;
    for (int b = 0; b < 400; ++b)
        bills += Json{{"cmd", "create_bill"}, {"args", {{"input", till_bill(sold, b)}}}}.dump() + "\n";
    std::atomic<bool> saving{true};
    std::atomic<uintmax_t> peak{0};
    std::thread watch([&] {
        while (saving) {
            peak = std::max(peak.load(), wal_size());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const Outcome till = run_tamro({"call"}, env, bills);
    saving = false;
    watch.join();
    EXPECT_EQ(till.exit_code, 0) << till.err;
    size_t saved = 0;
    for (size_t at = 0; (at = till.out.find("{\"ok\":true", at)) != std::string::npos; ++at) ++saved;
    EXPECT_EQ(saved, 400u) << till.out.substr(0, 300);
    expect_no_read_holds_the_log();
    // Held open, the read would let the bills grow the log by some 200 MB.
    EXPECT_LT(peak.load(), 128 * kMB) << saved << " bills grew the log to " << peak.load() / kMB << " MB";

    // The reader reads on and gets the reply whole.
    std::string got;
    std::string buf(1 << 16, '\0');
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = ::read(out[0], buf.data(), buf.size());
        if (n <= 0) break;
        got.append(buf.data(), static_cast<size_t>(n));
    }
    ::close(out[0]);
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(got == prompt.out) << got.size() << " bytes against " << prompt.out.size();
    std::printf("log: peak %.1f MB beside a lagging call, %zu bills\n", peak.load() / double(kMB), saved);
}

// A `tamro call` whose standard output and standard error are one pipe (as
// under `2>&1 | reader`), or one socket, that a sibling writer shares too,
// with its reader lagging while the reply streams: the description they
// all share stays blocking throughout (were it not, the call's own log
// lines and the sibling's writes would meet EAGAIN, and a call killed
// midway would leave it so), and the reader still gets the reply whole.
TEST_F(StalledReply, ACallTimesItsLaggingReaderWithoutMakingTheSharedOutputNonBlocking) {
    long_batches(300);
    const std::map<std::string, std::string> env = {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}};
    const Outcome prompt = run_tamro({"call", "report_stock_valuation"}, env);
    ASSERT_EQ(prompt.exit_code, 0) << prompt.err;
    ASSERT_EQ(prompt.err, "");
    ASSERT_GT(prompt.out.size(), 1 * kMB);  // more than a pipe or a socket holds unread

    for (const bool socket : {false, true}) {
        SCOPED_TRACE(socket ? "socket" : "pipe");
        int ends[2];  // the reader's end, then the end the call and the sibling share
        ASSERT_EQ(socket ? ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) : ::pipe2(ends, O_CLOEXEC), 0);
        const int reader = ends[0], shared = ends[1];
        const pid_t pid = spawn_valuation_call(env, shared, shared);
        ASSERT_GT(pid, 0);

        // The sibling looks at the flags of the description it shares for
        // as long as the call runs.
        std::atomic<bool> running{true}, nonblocking{false};
        std::thread sibling([&] {
            while (running) {
                const int flags = ::fcntl(shared, F_GETFL);
                if (flags < 0 || (flags & O_NONBLOCK)) nonblocking = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The reply begins; the reader lets it wait longer than the call
        // waits for it, then reads it all.
        pollfd began{reader, POLLIN, 0};
        EXPECT_EQ(::poll(&began, 1, 60000), 1) << "no reply began";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        std::string got;
        std::string buf(1 << 16, '\0');
        bool exited = false;
        int status = -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd p{reader, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0) {
                const ssize_t n = ::read(reader, buf.data(), buf.size());
                if (n <= 0) break;
                got.append(buf.data(), static_cast<size_t>(n));
            } else if (exited) {
                break;  // gone, and all it wrote has been read
            } else {
                exited = ::waitpid(pid, &status, WNOHANG) == pid;
            }
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        running = false;
        sibling.join();
        ::close(reader);
        ::close(shared);
        EXPECT_FALSE(nonblocking) << "the shared output was made non-blocking";
        EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(got == prompt.out) << got.size() << " bytes against " << prompt.out.size();
    }
}


// A kept-open connection whose long reply its client takes slowly, for
// longer than the connection idles after a long reply: the idle time
// starts once the client has taken the reply, so the next request, sent a
// while after the last byte, is answered on it (the connection was closed
// within a second of the last byte, the request met the end of it). A
// client that stops taking the reply is still dropped, once it has taken
// none of it for the writing time.
TEST(SlowlyTakenReply, LeavesItsConnectionOpenForTheNextRequestButAStoppedClientIsDropped) {
    TempDir spool;
    shell::HttpLimits limits;
    limits.workers = 1;
    limits.idle_seconds = 1;
    limits.write_seconds = 2;
    limits.spool_dir = spool.str();
    const std::string long_body(2u << 20, 'r');
    shell::HttpHandlers handlers;
    handlers.handle = [&](const shell::HttpRequest& req) {
        shell::HttpResponse r;
        r.content_type = "text/plain";
        r.body = req.path == "/long" ? long_body : "short " + req.path;
        return r;
    };
    shell::HttpServer server(limits, handlers);
    const int port = server.bind("127.0.0.1", 0).value();
    std::thread loop([&] { server.run(); });
    struct Stop {
        shell::HttpServer& server;
        std::thread& loop;
        ~Stop() {
            server.stop();
            loop.join();
        }
    } stop{server, loop};

    const std::string ask_long = "GET /long HTTP/1.1\r\nHost: x\r\n\r\n";
    const auto whole = [&](const std::string& s) {
        const size_t head_end = s.find("\r\n\r\n");
        return head_end != std::string::npos && s.size() >= head_end + 4 + long_body.size();
    };
    for (const bool reads_on : {true, false}) {
        SCOPED_TRACE(reads_on ? "reads slowly to the end" : "stops reading");
        // A small window of its own, so that what the server has handed
        // over is soon what the client has taken.
        const int fd = connect_loopback(port, 16 * 1024);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, ask_long.data(), ask_long.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask_long.size()));
        std::string got;
        std::string buf(40 * 1024, '\0');
        bool closed = false;
        // Some 500 kB a second (4 s for the reply), or the head only.
        while (!closed && !whole(got) && (reads_on || got.find("\r\n\r\n") == std::string::npos)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
            closed = n <= 0;
            if (n > 0) got.append(buf.data(), static_cast<size_t>(n));
            if (reads_on) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (reads_on) {
            ASSERT_TRUE(whole(got)) << got.size() << " bytes" << (closed ? ", then closed" : "");
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            const std::string next = "GET /next HTTP/1.1\r\nHost: x\r\n\r\n";
            ::send(fd, next.data(), next.size(), MSG_NOSIGNAL);
            got = read_on(fd, [](const std::string& s) { return s.find("short /next") != std::string::npos; }, 10);
            EXPECT_NE(got.find("short /next"), std::string::npos) << "the connection was closed";
        }
        // The first client goes; the one that stopped is dropped.
        if (reads_on) ::close(fd);
        for (int i = 0; i < 300 && server.connection_count() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(server.connection_count(), 0u);
        if (!reads_on) ::close(fd);
    }
}

}  // namespace
}  // namespace tamro::testing
