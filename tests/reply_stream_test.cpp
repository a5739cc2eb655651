// Replies sent while they are made: the server's chunked replies (framing,
// the connection after them, a reply broken off, a client that stops
// reading or goes away) and a long stock valuation reaching every transport
// in pieces as the same bytes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "bill_fixture.h"
#include "shell/http.h"
#include "shell/http_server.h"
#include "serve_process.h"
#include "shell_process.h"

namespace tamro::testing {
namespace {

using shell::HttpRequest;
using shell::HttpResponse;
using shell::HttpServer;
using shell::ReplyStream;

// Pieces of 300 KB, each of its own letter: what the client gets shows any
// piece lost, doubled or out of order.
constexpr size_t kPiece = 300'000;
std::string piece(size_t i) { return std::string(kPiece, static_cast<char>('a' + i % 26)); }
std::string pieces(size_t n) {
    std::string all;
    for (size_t i = 0; i < n; ++i) all += piece(i);
    return all;
}

// A server whose handlers stream their replies: /stream sends 5 pieces and
// finishes, /broken sends one and breaks off, /endless writes until the
// client goes (counting what it wrote), /long writes 60 pieces (counting
// them, and what went to the spool file), /whole replies with a piece
// whole, anything else a short whole reply. Its writers wait for a lagging
// client for `lag_ms` in all (by default longer than any test); a kept-open
// connection idles for `idle_seconds`.
struct StreamServer {
    HttpServer server;
    int port = 0;
    std::thread loop;
    std::atomic<size_t> endless_written{0};
    std::atomic<bool> endless_refused{false};
    std::atomic<size_t> long_written{0}, long_spooled{0};
    std::atomic<bool> long_done{false};

    explicit StreamServer(int lag_ms = 600'000, int idle_seconds = 5)
        : server(limits(lag_ms, idle_seconds), handlers(this)) {
        port = server.bind("127.0.0.1", 0).value();
        loop = std::thread([this] { server.run(); });
    }
    ~StreamServer() {
        server.stop();
        loop.join();
    }

    static shell::HttpLimits limits(int lag_ms, int idle_seconds) {
        shell::HttpLimits l;
        l.workers = 2;
        l.lag_ms = lag_ms;
        l.idle_seconds = idle_seconds;
        return l;
    }
    static shell::HttpHandlers handlers(StreamServer* self) {
        shell::HttpHandlers h;
        h.handle = [self](const HttpRequest& req) {
            HttpResponse whole;
            whole.content_type = "text/plain";
            if (req.path == "/stream" || req.path == "/broken" || req.path == "/endless" || req.path == "/long") {
                HttpResponse head;
                head.content_type = "text/plain";
                head.headers = {{"Cache-Control", "no-store"}};
                std::shared_ptr<ReplyStream> s = HttpServer::open_stream(head);
                if (!s) {
                    whole.body = pieces(5);  // no stream for this request: the same body whole
                    return whole;
                }
                if (req.path == "/stream") {
                    for (size_t i = 0; i < 5; ++i) s->write(piece(i));
                    s->finish();
                } else if (req.path == "/long") {
                    for (size_t i = 0; i < 60 && s->write(piece(i)); ++i) self->long_written += kPiece;
                    self->long_spooled = s->spooled();
                    s->finish();
                    self->long_done = true;
                } else if (req.path == "/broken") {
                    s->write(piece(0));
                    s->abort();
                } else {
                    for (size_t i = 0; i < 400; ++i) {
                        if (!s->write(piece(i))) {
                            self->endless_refused = true;
                            break;
                        }
                        self->endless_written += kPiece;
                    }
                    s->finish();
                }
                return whole;  // ignored: the reply went out through the stream
            }
            whole.body = req.path == "/whole" ? pieces(1) : "short " + req.path;
            return whole;
        };
        h.refusal = [](int status, std::string_view why) {
            HttpResponse r;
            r.status = status;
            r.body = std::string(why);
            return r;
        };
        return h;
    }
};

void send_text(int fd, const std::string& s) { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), static_cast<ssize_t>(s.size())); }

// Reads until `done` says the bytes so far are whole, or the peer closes,
// or 10 s pass. `closed` tells which.
std::string read_until(int fd, const std::function<bool(const std::string&)>& done, bool* closed = nullptr) {
    std::string in;
    char buf[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    if (closed) *closed = false;
    while (!done(in) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        in.append(buf, static_cast<size_t>(n));
    }
    return in;
}

TEST(ReplyStream, ChunksArriveWholeInOrderAndTheConnectionServesOnAfterThem) {
    StreamServer srv;
    int fd = connect_loopback(srv.port);
    ASSERT_GE(fd, 0);
    send_text(fd, "GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got = read_until(fd, ends_chunked);
    const size_t head_end = got.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    const std::string head = got.substr(0, head_end + 4);
    EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
    EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    bool whole = false;
    EXPECT_EQ(unchunk(std::string_view(got).substr(head_end + 4), &whole), pieces(5));
    EXPECT_TRUE(whole);

    // The same connection takes the next request.
    send_text(fd, "GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    got = read_until(fd, [](const std::string& s) { return s.find("short /next") != std::string::npos; });
    EXPECT_NE(got.find("Content-Length: 11\r\n"), std::string::npos) << got;
    ::close(fd);

    // An HTTP/1.0 client cannot take chunks: the handler replies whole.
    fd = connect_loopback(srv.port);
    send_text(fd, "GET /stream HTTP/1.0\r\nHost: x\r\n\r\n");
    bool closed = false;
    got = read_until(fd, [](const std::string&) { return false; }, &closed);
    EXPECT_TRUE(closed);
    EXPECT_NE(got.find("Content-Length: " + std::to_string(5 * kPiece) + "\r\n"), std::string::npos);
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), pieces(5));
    ::close(fd);
}

TEST(ReplyStream, ABrokenOffReplyClosesTheConnectionWithoutItsLastChunk) {
    StreamServer srv;
    int fd = connect_loopback(srv.port);
    send_text(fd, "GET /broken HTTP/1.1\r\nHost: x\r\n\r\n");
    bool closed = false;
    std::string got = read_until(fd, [](const std::string&) { return false; }, &closed);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(ends_chunked(got));
    bool whole = true;
    const size_t head_end = got.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    unchunk(std::string_view(got).substr(head_end + 4), &whole);
    EXPECT_FALSE(whole);
    ::close(fd);
}

// A client that stops reading holds the writer back (it is never more than
// the backlog and the socket's buffers ahead), and once it goes the writer
// is told and stops.
TEST(ReplyStream, TheWriterWaitsForASlowClientAndStopsWhenItGoes) {
    StreamServer srv;
    int fd = connect_loopback(srv.port);
    send_text(fd, "GET /endless HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const size_t ahead = srv.endless_written.load();
    EXPECT_GT(ahead, 0u);
    EXPECT_LT(ahead, ReplyStream::kBacklog + (24u << 20)) << "the writer ran ahead of the client";
    EXPECT_LT(ahead, 400 * kPiece);
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!srv.endless_refused && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(srv.endless_refused) << "the writer was not told the client had gone";
    EXPECT_LT(srv.endless_written.load(), 400 * kPiece);

    // The server answers on.
    fd = connect_loopback(srv.port);
    send_text(fd, "GET /after HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string got = read_until(fd, [](const std::string& s) { return s.find("short /after") != std::string::npos; });
    EXPECT_NE(got.find("short /after"), std::string::npos);
    ::close(fd);
}

// A client that lags holds the writer for a while only: within its
// allowance the writer waits (a few pieces ahead of the client), past it the
// rest goes to a spool file and the writer is done, and the client that
// reads on gets every byte in order, from memory and then from the file.
TEST(ReplyStream, PastItsAllowanceTheWriterSpoolsAndTheClientStillGetsItAll) {
    StreamServer srv(1000);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 64 * 1024;  // no window of tens of MB for the server to fill
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(srv.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    send_text(fd, "GET /long HTTP/1.1\r\nHost: x\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(srv.long_done) << "the writer did not wait for the client at all";
    EXPECT_LT(srv.long_written.load(), ReplyStream::kBacklog + (8u << 20)) << "the writer ran ahead of the client";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!srv.long_done && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(srv.long_done) << "the writer still waits for the client";
    EXPECT_EQ(srv.long_written.load(), 60 * kPiece);
    EXPECT_GT(srv.long_spooled.load(), 25 * kPiece);

    std::string got = read_until(fd, ends_chunked);
    const size_t head_end = got.find("\r\n\r\n");
    ASSERT_NE(head_end, std::string::npos);
    bool whole = false;
    EXPECT_TRUE(unchunk(std::string_view(got).substr(head_end + 4), &whole) == pieces(60));
    EXPECT_TRUE(whole);
    // The connection serves on.
    send_text(fd, "GET /next HTTP/1.1\r\nHost: x\r\n\r\n");
    got = read_until(fd, [](const std::string& s) { return s.find("short /next") != std::string::npos; });
    EXPECT_NE(got.find("short /next"), std::string::npos);
    ::close(fd);
}

// A long reply the server has handed whole to the kernel still has to
// reach the client, which may take it late: the connection's idle time
// does not run out meanwhile, so the next request on it is answered (it
// was closed as idle while the reply waited in the buffers, and the next
// request met a reset).
TEST(ReplyStream, ARequestAfterALongReplyTakenLateIsAnsweredOnTheSameConnection) {
    StreamServer srv(600'000, 1);
    for (const char* path : {"/whole", "/stream"}) {
        SCOPED_TRACE(path);
        const int fd = connect_loopback(srv.port);
        ASSERT_GE(fd, 0);
        send_text(fd, std::string("GET ") + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
        // Longer than the connection may idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const std::string want = std::string(path) == "/whole" ? pieces(1) : pieces(5);
        std::string got = read_until(fd, [&](const std::string& s) {
            const size_t head_end = s.find("\r\n\r\n");
            if (head_end == std::string::npos) return false;
            return std::string(path) == "/whole" ? s.size() >= head_end + 4 + want.size() : ends_chunked(s);
        });
        const size_t head_end = got.find("\r\n\r\n");
        ASSERT_NE(head_end, std::string::npos);
        EXPECT_EQ(got.find("Connection: close"), std::string::npos) << got.substr(0, head_end);
        bool whole = true;
        const std::string body = std::string(path) == "/whole" ? got.substr(head_end + 4)
                                                               : unchunk(std::string_view(got).substr(head_end + 4), &whole);
        EXPECT_TRUE(whole);
        EXPECT_TRUE(body == want) << body.size() << " bytes against " << want.size();

        // The next request, at once: answered on the same connection.
        const std::string next = "GET /next HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, next.data(), next.size(), MSG_NOSIGNAL);
        bool closed = false;
        got = read_until(
            fd, [](const std::string& s) { return s.find("short /next") != std::string::npos; }, &closed);
        EXPECT_NE(got.find("short /next"), std::string::npos) << (closed ? "closed" : "no answer");
        ::close(fd);
    }
}

// A stock valuation of several pieces is written out as it is made by
// `tamro call` (one-shot and stream) and by `tamro serve` (chunked), and
// each carries the bytes of the reply made whole.
struct LongValuation : BillStore {};

TEST_F(LongValuation, GoesOutInPiecesAsTheSameBytesOnEveryTransport) {
    // Some 2,400 rows of about 800 bytes: two pieces and more.
    const std::string name = "Amoxicillin and Clavulanate Potassium \"Duo\" डोलो " + std::string(600, 'x');
    std::string id = product("LONG", 10);
    ASSERT_TRUE(db::execute(conn(), "UPDATE products SET name = ?1 WHERE id = ?2", name, id).ok());
    Json lines = Json::array();
    for (int i = 0; i < 2400; ++i) lines.push_back(line(id, "B" + std::to_string(i), 1 + i % 7, "10", "15"));
    post(grn_input(supplier_id, "INV-LONG", lines));

    Reply r = call("report_stock_valuation", Json::object());
    ASSERT_TRUE(r.ok) << reply_text(r);
    const std::string text = reply_text(r);
    ASSERT_GT(text.size(), 2 * kReplyPiece);
    const std::string envelope = "{\"ok\":true,\"value\":" + text + "}";

    const std::map<std::string, std::string> env = {{"TAMRO_DATA_DIR", data_dir()}, {"TAMRO_LOG", "warn"}};
    Outcome one = run_tamro({"call", "report_stock_valuation"}, env);
    EXPECT_EQ(one.exit_code, 0) << one.err;
    EXPECT_TRUE(one.out == text + "\n") << one.out.size() << " bytes against " << text.size() + 1;
    Outcome stream = run_tamro({"call"}, env,
                               "{\"cmd\": \"report_stock_valuation\"}\n{\"cmd\": \"no_such_command\"}\n");
    EXPECT_EQ(stream.exit_code, 0) << stream.err;
    EXPECT_TRUE(stream.out == envelope + "\n" + R"({"ok":false,"error":"Command no_such_command not found"})" + "\n")
        << stream.out.size() << " bytes against " << envelope.size() + 1;

    Server server;
    ASSERT_TRUE(server.start(data_dir())) << server.url;
    httplib::Client client("127.0.0.1", server.port);
    client.set_keep_alive(true);
    client.set_read_timeout(60, 0);
    auto res = client.Post("/api/invoke/report_stock_valuation", {{"X-Tamro-Token", server.token}}, "{}",
                           "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->get_header_value("Transfer-Encoding"), "chunked");
    EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store");
    EXPECT_TRUE(res->body == envelope) << res->body.size() << " bytes against " << envelope.size();
    // A short reply on the same connection goes out whole, as before.
    res = client.Post("/api/invoke/get_setup_status", {{"X-Tamro-Token", server.token}}, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_FALSE(res->get_header_value("Content-Length").empty());
    EXPECT_EQ(res->body.rfind("{\"ok\":true", 0), 0u) << res->body;
    // Refusals are untouched: no token, no command.
    res = client.Post("/api/invoke/report_stock_valuation", "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 403);
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace tamro::testing
