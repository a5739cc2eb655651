// `tamro serve`: the real executable on a free port, spoken to with
// cpp-httplib's client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "shell/envelope.h"
#include "shell/http.h"
#include "shell_process.h"
#include "test_util.h"
#include "util/embedded.h"
#include "util/json.h"

extern char** environ;

namespace tamro::testing {
namespace {

using namespace std::chrono_literals;

// Each embedded asset reply must carry exactly this Content-Security-Policy, compared as one whole
// string, so any change in spacing or order of its directives fails
// ServesTheEmbeddedPageWithItsPolicy.
constexpr const char* kCsp =
    "default-src 'self'; img-src 'self' tamro: data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'self' tamro:";

// Each test gets its own empty store directory and a running serve process. SetUp fails the test
// unless start returns true, and TearDown stops the process only when it has a pid, expecting exit
// status 0.
struct ServeShell : ::testing::Test {
    TempDir dir;
    Server server;

    void SetUp() override { ASSERT_TRUE(server.start(dir.str())) << "serve did not print its address: " << server.url; }
    void TearDown() override {
        if (server.pid > 0) EXPECT_EQ(server.stop(), 0) << "serve did not stop cleanly on SIGTERM";
    }

    // A fresh client is built for each call. The 60 s read and write timeouts leave room for the
    // 16 MiB uploads and the restart below.
    httplib::Client client() {
        httplib::Client c("127.0.0.1", server.port);
        c.set_read_timeout(60, 0);
        c.set_write_timeout(60, 0);
        return c;
    }
    httplib::Headers token_header() const { return {{"X-Tamro-Token", server.token}}; }
    // The Host value used by the raw-socket tests, in the loopback form with the server's own port
    // that the server accepts.
    std::string host() const { return "127.0.0.1:" + std::to_string(server.port); }

    // Returns the raw Result rather than a parsed envelope, so that refusal tests can check the
    // status code and headers of replies that are not command envelopes.
    httplib::Result invoke(const std::string& cmd, const std::string& body, const httplib::Headers& headers) {
        return client().Post(("/api/invoke/" + cmd).c_str(), headers, body, "application/json");
    }
    // Sends the args as JSON with the correct token and expects status 200 with a JSON object
    // body. Failed commands also come back this way, as 200 with "ok": false, as CommandRoundTrip
    // shows. Yields a null Json when no response arrives, so that callers indexing into it fail
    // their own checks rather than crash.
    Json envelope(const std::string& cmd, const Json& args = Json::object()) {
        auto res = invoke(cmd, args.dump(), token_header());
        EXPECT_TRUE(res) << "no response for " << cmd;
        if (!res) return nullptr;
        EXPECT_EQ(res->status, 200) << res->body;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
        Json j = Json::parse(res->body, nullptr, false);
        EXPECT_TRUE(j.is_object()) << res->body;
        return j;
    }
    // True only when the status call succeeds and reports setup_complete. Used to show whether a
    // refused request ever ran complete_setup.
    bool setup_complete() {
        Json j = envelope("get_setup_status");
        return j.is_object() && j["ok"] == true && j["value"]["setup_complete"] == true;
    }
};

// The printed line must be exactly the URL with the port and a 64-character lowercase hex token. A
// second server started alongside must differ in both the token and the port.
TEST_F(ServeShell, PrintsOneLineWithAFreshLoopbackAddressAndToken) {
    EXPECT_EQ(server.url, "http://127.0.0.1:" + std::to_string(server.port) + "/?token=" + server.token);
    EXPECT_EQ(server.token.size(), 64u);
    EXPECT_EQ(server.token.find_first_not_of("0123456789abcdef"), std::string::npos);
    Server other;
    TempDir other_dir;
    ASSERT_TRUE(other.start(other_dir.str()));
    EXPECT_NE(other.token, server.token);
    EXPECT_NE(other.port, server.port);
    EXPECT_EQ(other.stop(), 0);
    // Nothing more on stdout: the log goes elsewhere.
    EXPECT_EQ(other.pending, "");
}

// Three kinds of failure come back in the envelope. An unknown command gives a string error. A
// domain validation gives an object with kind and message. An argument that does not decode, here
// a numeric id, gives a string error.
TEST_F(ServeShell, CommandRoundTrip) {
    Json j = envelope("get_setup_status");
    EXPECT_EQ(j, Json({{"ok", true},
                       {"value", {{"setup_complete", false}, {"branch_id", nullptr}, {"branch_name", nullptr}}}}));
    EXPECT_EQ(envelope("x"), Json({{"ok", false}, {"error", "Command x not found"}}));
    EXPECT_EQ(envelope("login", {{"input", {{"username", "nobody"}, {"password", "x"}}}}),
              Json({{"ok", false},
                    {"error", {{"kind", "Validation"}, {"message", "validation: Invalid username or password"}}}}));
    Json bad = envelope("get_customer", {{"id", 5}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_TRUE(bad["error"].is_string());
}

// A browser accepts compressed replies; over loopback compressing only
// delays them, so a reply goes out as it is, whatever the client accepts.
TEST_F(ServeShell, RepliesAreSentUncompressedWhateverTheClientAccepts) {
    // get_header_value yields "" when the header is absent, so each Accept-Encoding value, from br
    // alone to a full browser list, must produce no Content-Encoding at all.
    for (const char* accepts : {"br", "gzip, deflate, br, zstd", "gzip"}) {
        httplib::Headers headers = token_header();
        headers.emplace("Accept-Encoding", accepts);
        auto res = invoke("get_setup_status", "{}", headers);
        ASSERT_TRUE(res) << accepts;
        EXPECT_EQ(res->get_header_value("Content-Encoding"), "") << accepts;
        EXPECT_EQ(Json::parse(res->body, nullptr, false)["ok"], true) << accepts;
    }
}

TEST_F(ServeShell, OwnOriginsAndHostsAreAccepted) {
    const std::string p = std::to_string(server.port);
    const httplib::Headers cases[] = {
        {{"X-Tamro-Token", server.token}, {"Origin", "http://127.0.0.1:" + p}},
        {{"X-Tamro-Token", server.token}, {"Origin", "http://localhost:" + p}},
        {{"X-Tamro-Token", server.token}, {"Host", "localhost:" + p}},
    };
    for (const auto& h : cases) {
        auto res = invoke("get_setup_status", "{}", h);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200) << res->body;
    }
}

TEST_F(ServeShell, RefusalsNeverReachTheCommand) {
    const std::string p = std::to_string(server.port);
    std::string wrong = server.token;
    // Changes the character at index 10 to 'a', or to 'b' if it already was 'a', so the token is
    // wrong in exactly one position and has the same length.
    wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
    const Json setup_args = {{"input",
                              {{"name", "Sharma Medicals"},
                               {"code", "MAIN"},
                               {"admin_username", "admin"},
                               {"admin_full_name", "R. Sharma"},
                               {"admin_email", "owner@example.in"}}}};
    const std::string good_body = setup_args.dump();
    // 16 MiB of 'x' inside the JSON wrapper puts the body just over the 16 MiB limit, so a 413 is
    // expected rather than a 400.
    std::string huge = "{\"input\": \"" + std::string(16u * 1024u * 1024u, 'x') + "\"}";
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string body;
        int status;
    };
    // The token must match exactly: not a prefix, not extended, not in other case. The Host must
    // name loopback with the server's exact port, and an Origin must be http on that port. The
    // body must be a single JSON object in valid UTF-8.
    const Case cases[] = {
        {"no token", {}, good_body, 403},
        {"empty token", {{"X-Tamro-Token", ""}}, good_body, 403},
        {"wrong token", {{"X-Tamro-Token", wrong}}, good_body, 403},
        {"token prefix", {{"X-Tamro-Token", server.token.substr(0, 32)}}, good_body, 403},
        {"token with more", {{"X-Tamro-Token", server.token + "0"}}, good_body, 403},
        {"token in other case", {{"X-Tamro-Token", [&] {
                                      std::string u = server.token;
                                      for (char& c : u) c = static_cast<char>(std::toupper(c));
                                      return u;
                                  }()}},
         good_body, 403},
        {"foreign host", {{"X-Tamro-Token", server.token}, {"Host", "evil.example:" + p}}, good_body, 403},
        {"host without port", {{"X-Tamro-Token", server.token}, {"Host", "127.0.0.1"}}, good_body, 403},
        {"other port", {{"X-Tamro-Token", server.token}, {"Host", "127.0.0.1:" + std::to_string(server.port + 1)}},
         good_body, 403},
        {"foreign origin", {{"X-Tamro-Token", server.token}, {"Origin", "http://evil.example"}}, good_body, 403},
        {"null origin", {{"X-Tamro-Token", server.token}, {"Origin", "null"}}, good_body, 403},
        {"https origin", {{"X-Tamro-Token", server.token}, {"Origin", "https://127.0.0.1:" + p}}, good_body, 403},
        {"origin on other port", {{"X-Tamro-Token", server.token}, {"Origin", "http://localhost:1"}}, good_body, 403},
        {"array body", {{"X-Tamro-Token", server.token}}, "[" + good_body + "]", 400},
        {"two objects", {{"X-Tamro-Token", server.token}}, good_body + good_body, 400},
        {"not json", {{"X-Tamro-Token", server.token}}, "input=1", 400},
        {"empty body", {{"X-Tamro-Token", server.token}}, "", 400},
        {"string body", {{"X-Tamro-Token", server.token}}, "\"{}\"", 400},
        {"invalid utf-8", {{"X-Tamro-Token", server.token}}, "{\"input\": \"\xff\xfe\"}", 400},
        {"over 16 MiB", {{"X-Tamro-Token", server.token}}, huge, 413},
    };
    // Every refusal carries a string error and no "ok" key, so the page cannot mistake it for a
    // command's envelope.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto res = invoke("complete_setup", c.body, c.headers);
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, c.status) << res->body;
        Json j = Json::parse(res->body, nullptr, false);
        ASSERT_TRUE(j.is_object()) << res->body;
        EXPECT_TRUE(j["error"].is_string()) << res->body;
        EXPECT_FALSE(j.contains("ok")) << "a refusal must not look like a command's reply: " << res->body;
    }

    // A chunked body is held to the same limit.
    {
        SCOPED_TRACE("chunked over 16 MiB");
        // The content provider is called with growing offsets and writes at most 1 MiB each time,
        // calling done after the last byte. The body goes out without a Content-Length, so only
        // counting the bytes received can catch it.
        auto res = client().Post(
            "/api/invoke/complete_setup", token_header(),
            [&](size_t offset, httplib::DataSink& sink) {
                if (offset < huge.size()) sink.write(huge.data() + offset, std::min<size_t>(1 << 20, huge.size() - offset));
                else sink.done();
                return true;
            },
            "application/json");
        // When the server cuts the connection instead of answering, res is empty and there is no
        // status to check.
        if (res) EXPECT_EQ(res->status, 413) << res->body;  // or the connection is cut
    }

    // If any of the refused calls above had run complete_setup, setup would already be complete
    // here. The good call that follows shows that the same body is accepted once the headers are
    // right.
    EXPECT_FALSE(setup_complete()) << "a refused call reached complete_setup";
    // The same call with everything in order does reach it.
    auto res = invoke("complete_setup", good_body, token_header());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(setup_complete());
}

// A body nested too deeply is still answered with status 200, but as a Validation envelope; the
// command does not run. Depth 64 inside the object is refused and 63 is accepted, so the limit
// lies between the two. A depth of 100000 must be refused the same way.
TEST_F(ServeShell, DeeplyNestedBodiesAreRefusedBeforeParsing) {
    const Json too_deep = {{"ok", false},
                           {"error", {{"kind", "Validation"}, {"message", "validation: Request is nested too deeply"}}}};
    // nested(3) gives "[[[]]]": depth opening brackets, then as many closing ones.
    auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    struct Case {
        std::string body;
        bool refused;
    };
    const Case cases[] = {
        {"{\"a\":" + nested(100000) + "}", true},
        {"{\"a\":" + nested(64) + "}", true},
        {"{\"a\":" + nested(63) + "}", false},
    };
    for (const auto& c : cases) {
        auto res = invoke("get_setup_status", c.body, token_header());
        ASSERT_TRUE(res) << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200) << res->body;
        Json j = Json::parse(res->body, nullptr, false);
        if (c.refused) EXPECT_EQ(j, too_deep);
        else EXPECT_EQ(j["ok"], true) << res->body;
    }
}

// A plain TCP connection to the server, for requests no client library sends.
struct RawConnection {
    // Stays -1 when connect fails. Every test asserts fd >= 0 before using the connection.
    int fd = -1;
    explicit RawConnection(int port) {
        // SOCK_CLOEXEC keeps the socket from being inherited by any program this test process
        // later execs.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~RawConnection() {
        if (fd >= 0) ::close(fd);
    }
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE, which
    // lets AHeadThatNeverEndsIsCutOff detect the closing. Returns true only when the whole string
    // goes out in one call.
    bool send(const std::string& s) { return ::send(fd, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
    // What comes back until the server closes (or 20 s pass).
    std::string receive_all() {
        std::string out;
        char buf[4096];
        pollfd p{fd, POLLIN, 0};
        // Each poll waits up to 20 s. The loop ends on a timeout, a poll or recv error, or recv
        // returning 0 when the server closes.
        while (::poll(&p, 1, 20000) > 0) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }
};

// Content-Length values of -5, "abc", "+2" and one that overflows any 64-bit integer must each
// give a 400. The plain "2" followed by "{}" gives a 200. Connection: close makes the server close
// after answering, so receive_all returns and its first 12 bytes are the status.
TEST_F(ServeShell, AContentLengthThatIsNotANumberIsABadRequest) {
    struct Case {
        const char* length;
        const char* body;
        const char* status;
    } cases[] = {{"-5", "", "HTTP/1.1 400"}, {"abc", "", "HTTP/1.1 400"}, {"+2", "{}", "HTTP/1.1 400"},
                 {"99999999999999999999", "", "HTTP/1.1 400"}, {"2", "{}", "HTTP/1.1 200"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        RawConnection conn(server.port);
        ASSERT_GE(conn.fd, 0);
        ASSERT_TRUE(conn.send("POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() +
                              "\r\nX-Tamro-Token: " + server.token + "\r\nContent-Length: " + c.length +
                              "\r\nConnection: close\r\n\r\n" + c.body));
        EXPECT_EQ(conn.receive_all().substr(0, 12), c.status);
    }
}

// Clients that send their headers a byte at a time hold their connections,
// never the page's: a command is answered while eight of them trickle on.
TEST_F(ServeShell, SlowClientsDoNotStarveThePage) {
    // Each slow connection sends only a request line and a Host line, then one 'X' byte every 200
    // ms, so its headers never finish.
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 8; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port));
        ASSERT_GE(slow.back()->fd, 0);
        ASSERT_TRUE(slow.back()->send("POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() + "\r\n"));
    }
    // Shared with the trickle thread. It is set before join so that the loop exits and join
    // returns.
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        while (!done) {
            for (auto& c : slow) c->send("X");
            std::this_thread::sleep_for(200ms);
        }
    });
    // This sleep happens before the command is sent, so each slow connection has already trickled
    // at least once when the page's call is made.
    std::this_thread::sleep_for(300ms);  // the slow ones are in their workers
    Json j = envelope("get_setup_status");
    done = true;
    trickle.join();
    EXPECT_EQ(j["ok"], true) << j.dump();
}

// The answers on a raw connection, split at each status line.
std::vector<std::string> answers_in(const std::string& all) {
    std::vector<std::string> out;
    size_t at = all.find("HTTP/1.1 ");
    while (at != std::string::npos) {
        // The search starts 9 bytes on, the length of "HTTP/1.1 ", so it skips the status line
        // just found.
        size_t next = all.find("HTTP/1.1 ", at + 9);
        out.push_back(all.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return out;
}

// Requests written back to back on one kept-open connection are each
// answered, in the order sent; the last asks to close, and the server does.
TEST_F(ServeShell, PipelinedRequestsAreAnsweredInOrder) {
    RawConnection conn(server.port);
    ASSERT_GE(conn.fd, 0);
    // Builds a POST with Content-Length 2 and body "{}". Any extra header goes in before the blank
    // line that ends the head.
    auto post = [&](const std::string& cmd, const std::string& extra = "") {
        return "POST /api/invoke/" + cmd + " HTTP/1.1\r\nHost: " + host() + "\r\nX-Tamro-Token: " + server.token +
               "\r\nContent-Length: 2\r\n" + extra + "\r\n{}";
    };
    // All four requests go out in one send: an unknown command, the status call, a GET of the
    // key-missing page, and a last unknown command that asks the server to close.
    ASSERT_TRUE(conn.send(post("first") + post("get_setup_status") + "GET /api/key-missing HTTP/1.1\r\nHost: " +
                          host() + "\r\n\r\n" + post("third", "Connection: close\r\n")));
    std::vector<std::string> got = answers_in(conn.receive_all());
    ASSERT_EQ(got.size(), 4u);
    EXPECT_NE(got[0].find("Command first not found"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("\"setup_complete\":false"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("This address lacks the key"), std::string::npos) << got[2].substr(0, 200);
    EXPECT_NE(got[3].find("Command third not found"), std::string::npos) << got[3];
    EXPECT_NE(got[3].find("Connection: close"), std::string::npos) << got[3];
    // The first three answers keep the connection open. Only the last, which asked to close, says
    // Connection: close.
    for (size_t i = 0; i < 3; ++i) EXPECT_NE(got[i].find("Connection: keep-alive"), std::string::npos) << got[i];
}

// A client that sends its request and shuts its side still gets the answer.
TEST_F(ServeShell, ARequestFollowedByAHalfCloseIsAnswered) {
    RawConnection conn(server.port);
    ASSERT_GE(conn.fd, 0);
    ASSERT_TRUE(conn.send("POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() + "\r\nX-Tamro-Token: " +
                          server.token + "\r\nContent-Length: 2\r\n\r\n{}"));
    ::shutdown(conn.fd, SHUT_WR);
    std::vector<std::string> got = answers_in(conn.receive_all());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].substr(0, 12), "HTTP/1.1 200");
}

// A client whose headers never end is cut off: its head has a few seconds
// to arrive whole, however steadily it trickles in.
TEST_F(ServeShell, AHeadThatNeverEndsIsCutOff) {
    RawConnection conn(server.port);
    ASSERT_GE(conn.fd, 0);
    ASSERT_TRUE(conn.send("POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() + "\r\n"));
    bool closed = false;
    // Each round sends one more header line, then waits up to 200 ms for data. A failed send, or a
    // recv that reports close or error, marks the connection as cut.
    for (int i = 0; i < 100 && !closed; ++i) {  // 20 s at most
        if (!conn.send("X-Slow-" + std::to_string(i) + ": 1\r\n")) closed = true;
        pollfd p{conn.fd, POLLIN, 0};
        if (::poll(&p, 1, 200) > 0) {
            char b[256];
            if (::recv(conn.fd, b, sizeof b, 0) <= 0) closed = true;
        }
    }
    EXPECT_TRUE(closed) << "a head trickling in for 20 s was still being read";
}

// Hundreds of clients that connect and send nothing, or send their headers
// a line a second, hold sockets only: the page's calls are answered all the
// while, and past the cap for one address the longest-waiting of them are
// closed to make room.
TEST_F(ServeShell, HundredsOfSlowAndIdleClientsDoNotHoldUpThePage) {
    // 150 connections send nothing, and 150 send a request line and Host and then nothing more
    // until the trickle thread starts.
    std::vector<std::unique_ptr<RawConnection>> idle, slow;
    for (int i = 0; i < 150; ++i) {
        idle.push_back(std::make_unique<RawConnection>(server.port));
        ASSERT_GE(idle.back()->fd, 0);
    }
    for (int i = 0; i < 150; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port));
        ASSERT_GE(slow.back()->fd, 0);
        ASSERT_TRUE(slow.back()->send("POST /api/invoke/get_setup_status HTTP/1.1\r\nHost: " + host() + "\r\n"));
    }
    std::atomic<bool> done{false};
    std::thread trickle([&] {
        // Every connection gets one more header line about once a second. The ten 100 ms sleeps
        // check done between them, so that join returns soon after it is set.
        for (int n = 0; !done; ++n) {
            for (auto& c : slow) c->send("X-Line-" + std::to_string(n) + ": 1\r\n");
            for (int i = 0; i < 10 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    // Five rounds, each of a command call and a page load, must all succeed while the 300
    // connections stay open.
    for (int i = 0; i < 5; ++i) {
        Json j = envelope("get_setup_status");
        EXPECT_EQ(j["ok"], true) << j.dump();
        auto page = client().Get("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
    }
    // 300 more from the same address: over the cap, the oldest waiting ones
    // (the idle connections above) are closed to make room.
    std::vector<std::unique_ptr<RawConnection>> more;
    // Whether these connects succeed is not checked. What matters is that the server takes them
    // from the same address.
    for (int i = 0; i < 300; ++i) more.push_back(std::make_unique<RawConnection>(server.port));
    Json j = envelope("get_setup_status");
    EXPECT_EQ(j["ok"], true) << j.dump();
    done = true;
    trickle.join();
    size_t closed = 0;
    // An idle connection counts as closed when poll shows it readable and a non-blocking recv
    // returns 0, the end of stream. Any other result counts as still open.
    for (auto& c : idle) {
        pollfd p{c->fd, POLLIN, 0};
        char b[16];
        if (::poll(&p, 1, 0) > 0 && ::recv(c->fd, b, sizeof b, MSG_DONTWAIT) == 0) ++closed;
    }
    // More than 100 of the 150 idle connections must have been closed.
    EXPECT_GT(closed, 100u) << "idle connections kept past the cap";
}

TEST_F(ServeShell, ServesTheEmbeddedPageWithItsPolicy) {
    auto c = client();
    auto index = embedded::find(embedded::ui_files(), "index.html");
    ASSERT_TRUE(index);
    struct Case {
        std::string path;
        std::string body;
        std::string type;
    };
    // The root, the token URL, client-side routes such as /sales/new, and even an asset path that
    // does not exist are all answered with index.html.
    std::vector<Case> cases = {
        {"/", std::string(*index), "text/html; charset=utf-8"},
        {"/index.html", std::string(*index), "text/html; charset=utf-8"},
        {"/?token=" + server.token, std::string(*index), "text/html; charset=utf-8"},
        {"/sales/new", std::string(*index), "text/html; charset=utf-8"},
        {"/settings/backup", std::string(*index), "text/html; charset=utf-8"},
        {"/assets/does-not-exist.js", std::string(*index), "text/html; charset=utf-8"},
    };
    // The embedded file table ends at an entry whose path is null. Each file must be served byte
    // for byte, with the MIME type that mime_type_for gives its path.
    for (const embedded::File* f = embedded::ui_files(); f->path; ++f) {
        cases.push_back({"/" + std::string(f->path),
                         std::string(reinterpret_cast<const char*>(f->begin), static_cast<size_t>(f->end - f->begin)),
                         shell::mime_type_for(f->path)});
    }
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.path);
        auto res = c.Get(cs.path.c_str());  // no token: assets are public
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, cs.body);
        EXPECT_EQ(res->get_header_value("Content-Type"), cs.type);
        EXPECT_EQ(res->get_header_value("Content-Security-Policy"), kCsp);
    }
    // Known types by extension.
    EXPECT_STREQ(shell::mime_type_for("a/b/index-1.js"), "text/javascript; charset=utf-8");
    // The extension match ignores case, and a dot in a directory name does not count as an
    // extension.
    EXPECT_STREQ(shell::mime_type_for("index-1.CSS"), "text/css; charset=utf-8");
    EXPECT_STREQ(shell::mime_type_for("tamro.svg"), "image/svg+xml");
    EXPECT_STREQ(shell::mime_type_for("dir.v1/noext"), "application/octet-stream");

    // The page too is only for this machine's own host names.
    auto res = c.Get("/", {{"Host", "evil.example:" + std::to_string(server.port)}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);

    // Where a tab without the key is sent: plain HTML that runs nothing and names the address to open.
    res = c.Get("/api/key-missing");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
    // default-src 'none' lets this page load nothing at all, and the body is also checked to
    // contain no script tag.
    EXPECT_EQ(res->get_header_value("Content-Security-Policy"), "default-src 'none'");
    EXPECT_NE(res->body.find("This address lacks the key"), std::string::npos);
    EXPECT_NE(res->body.find("Open the address that <code>tamro serve</code> printed"), std::string::npos);
    EXPECT_EQ(res->body.find("<script"), std::string::npos);
}

TEST_F(ServeShell, RestartKeepsPortTokenAndProcess) {
    const pid_t pid = server.pid;
    // restart_app answers ok with a null value before the restart takes place.
    Json j = envelope("restart_app");
    EXPECT_EQ(j, Json({{"ok", true}, {"value", nullptr}}));
    // The new image prints the same address again.
    EXPECT_EQ(server.next_line(60s), server.url);
    Json after;
    // Tries up to 100 times, 100 ms apart, until the restarted server answers with a 200.
    for (int i = 0; i < 100; ++i) {
        auto res = invoke("get_setup_status", "{}", token_header());
        if (res && res->status == 200) {
            after = Json::parse(res->body, nullptr, false);
            break;
        }
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(after["ok"], true) << after.dump();
    EXPECT_EQ(server.pid, pid);
    // waitpid with WNOHANG returns 0 while the child is still running, so a 0 here shows the same
    // process lives on.
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the process ended instead of restarting";
}

// The page keeps its bill in progress per address: a store served again
// comes back on the same port when it is free, and on another when not.
TEST(ServePort, AStoreServedAgainKeepsItsPortWhenItIsFree) {
    // Stopping and serving the same directory again must give the same port. A second serve of
    // that directory while the first still runs must get another port.
    TempDir dir;
    Server first;
    ASSERT_TRUE(first.start(dir.str()));
    const int port = first.port;
    EXPECT_EQ(first.stop(), 0);
    Server again;
    ASSERT_TRUE(again.start(dir.str()));
    EXPECT_EQ(again.port, port);
    // While it runs, the same store served a second time gets a free port.
    Server second;
    ASSERT_TRUE(second.start(dir.str()));
    EXPECT_NE(second.port, port);
    EXPECT_EQ(second.stop(), 0);
    EXPECT_EQ(again.stop(), 0);
}

// A FIFO left where the port is remembered holds no start: it is not read,
// not replaced, and serve starts on a port of its own.
TEST(ServePort, AFifoAtTheRememberedPortHoldsNothing) {
    TempDir dir;
    const std::string fifo = dir.str() + "/serve.port";
    // A blocking open of a FIFO for reading waits until a writer appears, so a serve that starts
    // here and prints its address did not open the FIFO that way.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Server s;
    ASSERT_TRUE(s.start(dir.str())) << "serve did not start beside a FIFO at serve.port";
    EXPECT_GT(s.port, 0);
    EXPECT_EQ(s.stop(), 0);
    struct stat st{};
    // lstat does not follow links, so this checks that serve.port itself is still the FIFO, not
    // removed or replaced.
    EXPECT_TRUE(::lstat(fifo.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
}

TEST(ServeToken, ComesFromTheEnvironmentWhenSet) {
    TempDir dir;
    Server s;
    // This value is neither 64 characters nor hex, yet serve must use it as given, both in the
    // printed URL and for accepting commands.
    const std::string token = "kept-across-restarts_0123456789";
    ASSERT_TRUE(s.start(dir.str(), {{"TAMRO_SERVE_TOKEN", token}}));
    EXPECT_EQ(s.token, token);
    httplib::Client c("127.0.0.1", s.port);
    auto res = c.Post("/api/invoke/get_setup_status", {{"X-Tamro-Token", token}}, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(s.stop(), 0);
}

}  // namespace
}  // namespace tamro::testing
