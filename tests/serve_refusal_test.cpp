// `tamro serve` refuses a request on its request line and headers, before
// any of its body is read: the refused get their answer at once, without
// 100 Continue, and hold no memory however many keep their bodies coming;
// a body that trickles in is dropped once its time is up; and a flood of
// refusals costs the log a line now and then, not one each.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bill_fixture.h"
#include "serve_process.h"
#include "shell/http.h"
#include "test_util.h"

namespace tamro::testing {
namespace {

using namespace std::chrono_literals;

constexpr size_t k16MiB = 16u << 20;

struct Socket {
    int fd = -1;
    explicit Socket(int port) : fd(connect_loopback(port)) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    bool send(std::string_view s) const {
        return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size());
    }
    // What arrives until `enough` says so, the server closes (`closed`) or
    // `limit` passes.
    std::string receive(const std::function<bool(const std::string&)>& enough, std::chrono::milliseconds limit,
                        bool* closed = nullptr) const {
        std::string in;
        char buf[4096];
        if (closed) *closed = false;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!enough(in) && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (closed) *closed = true;
                break;
            }
            in.append(buf, static_cast<size_t>(n));
        }
        return in;
    }
};

bool has_head(const std::string& s) { return s.find("\r\n\r\n") != std::string::npos; }
bool never(const std::string&) { return false; }

uint64_t memory(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size())) * 1024;
    return 0;
}

struct ServeRefusal : ::testing::Test {
    TempDir dir;
    Server server;
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port); }
};

// A request announcing a 16 MiB body and waiting to be told to send it is
// refused on its head at once: no 100 Continue, a 4xx that closes the
// connection, and the connection closed without a byte of the body sent.
// One with the token is told to go on, and answered once its body came.
TEST_F(ServeRefusal, ARefusedRequestIsAnsweredOnItsHeadWithoutContinue) {
    ASSERT_TRUE(server.start(dir.str()));
    const std::string p = std::to_string(server.port), token = "X-Tamro-Token: " + server.token + "\r\n";
    const std::string big = "Content-Length: " + std::to_string(k16MiB) + "\r\nExpect: 100-continue\r\n";
    struct Case {
        const char* what;
        std::string head;
        const char* status;
    };
    const Case cases[] = {
        {"no token", "POST /api/invoke/complete_setup HTTP/1.1\r\nHost: " + host() + "\r\n" + big, "HTTP/1.1 403"},
        {"wrong token",
         "POST /api/invoke/complete_setup HTTP/1.1\r\nHost: " + host() + "\r\nX-Tamro-Token: 0123456789abcdef\r\n" +
             big,
         "HTTP/1.1 403"},
        {"foreign Host", "POST /api/invoke/complete_setup HTTP/1.1\r\nHost: evil.example:" + p + "\r\n" + token + big,
         "HTTP/1.1 403"},
        {"foreign Origin",
         "POST /api/invoke/complete_setup HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://evil.example\r\n" +
             token + big,
         "HTTP/1.1 403"},
        {"a page asked for with a body", "GET / HTTP/1.1\r\nHost: " + host() + "\r\n" + big, "HTTP/1.1 400"},
        {"another method", "PUT /api/invoke/complete_setup HTTP/1.1\r\nHost: " + host() + "\r\n" + big,
         "HTTP/1.1 404"},
        {"over 16 MiB with the token",
         "POST /api/invoke/complete_setup HTTP/1.1\r\nHost: " + host() + "\r\n" + token +
             "Content-Length: " + std::to_string(k16MiB + 1) + "\r\nExpect: 100-continue\r\n",
         "HTTP/1.1 413"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Socket s(server.port);
        ASSERT_GE(s.fd, 0);
        ASSERT_TRUE(s.send(c.head + "\r\n"));
        bool closed = false;
        const std::string got = s.receive(never, 15s, &closed);
        EXPECT_EQ(got.find("100 Continue"), std::string::npos) << got;
        EXPECT_EQ(got.substr(0, 12), c.status) << got;
        EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << got;
        EXPECT_TRUE(closed) << "the connection of a refused request was kept open";
    }

    // With the token the client is told to go on, and its body is read.
    Socket s(server.port);
    ASSERT_GE(s.fd, 0);
    ASSERT_TRUE(s.send("POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() + "\r\n" + token +
                       "Content-Length: 2\r\nExpect: 100-continue\r\n\r\n"));
    std::string got = s.receive(has_head, 15s);
    ASSERT_EQ(got, "HTTP/1.1 100 Continue\r\n\r\n");
    ASSERT_TRUE(s.send("{}"));
    got = s.receive([](const std::string& in) { return in.find("\"ok\":true") != std::string::npos; }, 15s);
    EXPECT_EQ(got.substr(0, 12), "HTTP/1.1 200") << got;
}

struct HeldBodies : BillStore {};

// Clients without the token that send 16 MiB bodies and hold them open
// take no memory of the server's, while a client with the token bills on.
TEST_F(HeldBodies, TokenlessBodiesHeldOpenTakeNoMemoryWhileBillsGoOn) {
    const std::string product_id = product("Paracetamol 650");
    stock(product_id, "PCM1", 5000);
    const std::string bill_args = Json{{"input", bill_input(Json::array({bill_line(product_id, 1)}))}}.dump();
    Server server;
    ASSERT_TRUE(server.start(data_dir())) << server.url;
    httplib::Client client("127.0.0.1", server.port);
    client.set_read_timeout(60, 0);
    client.set_write_timeout(60, 0);
    auto bill = [&] {
        auto res = client.Post("/api/invoke/create_bill", {{"X-Tamro-Token", server.token}}, bill_args,
                               "application/json");
        return res && res->status == 200 && res->body.rfind("{\"ok\":true", 0) == 0;
    };
    ASSERT_TRUE(bill());
    const uint64_t before = memory(server.pid, "VmRSS:");

    // The server's memory, looked at all the while.
    std::atomic<bool> watching{true};
    std::atomic<uint64_t> peak{before};
    std::thread watch([&] {
        while (watching) {
            peak = std::max(peak.load(), memory(server.pid, "VmRSS:"));
            std::this_thread::sleep_for(5ms);
        }
    });

    // Each sends its head and all of its body but the last byte, as fast as
    // it is taken, and then holds the connection.
    constexpr int kClients = 12;
    std::atomic<bool> holding{true};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&] {
            Socket s(server.port);
            if (s.fd < 0) return;
            timeval tv{1, 0};
            ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            s.send("POST /api/invoke/complete_setup HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(k16MiB) + "\r\n\r\n");
            const std::string piece(256u << 10, ' ');
            for (size_t sent = 0; sent + 1 < k16MiB && holding;) {
                const size_t n = std::min(piece.size(), k16MiB - 1 - sent);
                const ssize_t w = ::send(s.fd, piece.data(), n, MSG_NOSIGNAL);
                if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
                if (w <= 0) break;  // the server has closed it
                sent += static_cast<size_t>(w);
            }
            while (holding) std::this_thread::sleep_for(20ms);
        });
    }

    int billed = 0;
    const auto start = std::chrono::steady_clock::now();
    // A bill every 200 ms or so, 20 at most: enough to show that billing
    // goes on, few enough that a sanitizer's hold on freed memory stays
    // small beside the bound.
    while (std::chrono::steady_clock::now() - start < 4s) {
        if (billed >= 20) {
            std::this_thread::sleep_for(50ms);
            continue;
        }
        if (!bill()) {
            ADD_FAILURE() << "a bill was refused while tokenless bodies were held";
            break;
        }
        ++billed;
        std::this_thread::sleep_for(150ms);
    }
    holding = false;
    for (auto& t : clients) t.join();
    watching = false;
    watch.join();
    const uint64_t grown = peak > before ? peak - before : 0;
    std::printf("serve: %.0f MB, grew at most %.1f MB with %d tokenless 16 MiB bodies held (VmHWM %.0f MB); "
                "%d bills meanwhile\n",
                before / 1048576.0, grown / 1048576.0, kClients, memory(server.pid, "VmHWM:") / 1048576.0, billed);
    // Held, the bodies would take 192 MB; half of that is the bound, with
    // room for what billing itself takes under a sanitizer's allocator.
    EXPECT_LT(grown, 96u << 20) << "the refused bodies were taken into memory";
    EXPECT_GT(billed, 0);
    EXPECT_EQ(server.stop(), 0);
}

// A body that comes a few bytes at a time, never pausing long enough to be
// idle, is dropped once its time to arrive whole is up (2 s here), whether
// its length was declared or it comes in chunks; the command never runs.
TEST_F(ServeRefusal, ATrickledBodyIsDroppedAtItsDeadline) {
    ASSERT_TRUE(server.start(dir.str(), {{"TAMRO_TEST_BODY_SECONDS", "2"}}));
    const std::string head = "POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() +
                             "\r\nX-Tamro-Token: " + server.token + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        std::string drop;  // sent again and again
    };
    const Case cases[] = {
        {"declared length", head + "Content-Length: 1000\r\n\r\n{", " "},
        {"chunked", head + "Transfer-Encoding: chunked\r\n\r\n1\r\n{\r\n", "1\r\n \r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Socket s(server.port);
        ASSERT_GE(s.fd, 0);
        ASSERT_TRUE(s.send(c.head));
        const auto start = std::chrono::steady_clock::now();
        bool closed = false;
        std::string got;
        while (!closed && std::chrono::steady_clock::now() - start < 20s) {
            if (!s.send(c.drop)) break;
            got += s.receive(never, 300ms, &closed);
        }
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_TRUE(closed || took < 20) << "a body trickling in for 20 s was still being read";
        EXPECT_GE(took, 1.5) << "dropped before its time";
        EXPECT_EQ(got.find("HTTP/1.1 200"), std::string::npos) << got;
    }
    // A body that comes whole in time is read as before.
    httplib::Client client("127.0.0.1", server.port);
    const std::string body = "{\"pad\": \"" + std::string(1u << 20, 'x') + "\"}";
    auto res = client.Post("/api/invoke/get_setup_status", {{"X-Tamro-Token", server.token}}, body,
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(server.stop(), 0);
}

// Lines of the data folder's log files that hold `text`.
std::vector<std::string> log_lines(const std::string& data_dir, const std::string& text) {
    std::vector<std::string> out;
    const std::string logs = data_dir + "/logs";
    DIR* d = ::opendir(logs.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (std::string(e->d_name).rfind("tamro.log", 0) != 0) continue;
        std::ifstream f(logs + "/" + e->d_name);
        std::string line;
        while (std::getline(f, line))
            if (line.find(text) != std::string::npos) out.push_back(line);
    }
    ::closedir(d);
    return out;
}

// A burst of refusals of three kinds writes a line for each kind now and
// then, each with the count of those left out since the last: every refusal
// is counted, in a few lines.
TEST_F(ServeRefusal, ABurstOfRefusalsWritesABoundedNumberOfLogLines) {
    ASSERT_TRUE(server.start(dir.str()));
    const std::string p = std::to_string(server.port);
    struct Kind {
        const char* line;
        httplib::Headers headers;
    };
    const Kind kinds[] = {
        {"request refused: missing or wrong token", {}},
        {"request refused: foreign Host", {{"X-Tamro-Token", server.token}, {"Host", "evil.example:" + p}}},
        {"request refused: foreign Origin", {{"X-Tamro-Token", server.token}, {"Origin", "http://evil.example"}}},
    };
    constexpr int kEach = 150;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kEach; ++i) {
        for (const auto& k : kinds) {
            httplib::Client c("127.0.0.1", server.port);
            auto res = c.Post("/api/invoke/get_setup_status", k.headers, "{}", "application/json");
            ASSERT_TRUE(res);
            ASSERT_EQ(res->status, 403);
        }
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(server.stop(), 0);  // what is left untold is told at the stop

    const std::regex left_out(" left_out=([0-9]+)");
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.line);
        const std::vector<std::string> lines = log_lines(dir.str(), k.line);
        // One line at most every 5 s, and the last count at the stop.
        EXPECT_LE(lines.size(), static_cast<size_t>(took / 5) + 2) << lines.size() << " lines in " << took << " s";
        // The lines tell every refusal: each itself and those left out before it.
        int told = 0;
        for (const auto& line : lines) {
            std::smatch m;
            if (std::regex_search(line, m, left_out)) told += std::stoi(m[1]);
            // A line with its refusal's detail tells that refusal too (the
            // one at the stop only counts).
            if (line.find(" host=") != std::string::npos || line.find(" origin=") != std::string::npos ||
                line.find(" path=") != std::string::npos)
                ++told;
        }
        EXPECT_EQ(told, kEach);
    }
}

}  // namespace
}  // namespace tamro::testing
