// The HTTP/1.1 server under `tamro serve`: one thread that owns every
// connection and a few workers that run the requests.
//
// The loop thread accepts, reads and writes every socket without blocking,
// so a client that sends its headers a byte at a time, or connects and
// sends nothing, holds a socket and a little memory, never a thread:
//
//   * a request's head must arrive whole within `head_seconds` of its first
//     byte; its body may pause no longer than `body_idle_seconds` and must
//     arrive whole within a time in proportion to its length (`body_seconds`
//     and a second for every `body_rate` bytes), or the connection is
//     closed; a kept-open connection with no request is closed after
//     `idle_seconds`; a reply the client stops reading for `write_seconds`
//     is dropped;
//   * a request is judged on its request line and headers (`check`, then
//     the length of its body) before any of its body is read: a refused one
//     is answered at once, with no 100 Continue, and its connection closed,
//     nothing of its body read or kept (what the kernel took in beside the
//     head is let go of unread);
//   * at most `max_connections` connections are open, at most
//     `max_per_client` from one address; a new connection over either cap
//     closes the one that has waited longest without a whole request (idle,
//     still sending its head, or lingering after its last reply), or is
//     itself closed when there is none;
//   * a whole request goes to a worker (or, when `is_quick` says so, is
//     answered on the loop thread itself: the page's files); a worker only
//     ever holds a request that has fully arrived;
//   * requests written back to back on one connection (pipelined) are
//     answered one after another, in order; a reply goes out as one write of
//     head and body, on a socket with TCP_NODELAY;
//   * a reply too long to hold whole can be sent while it is made: a handler
//     on a worker opens a ReplyStream (HttpServer::open_stream) and writes
//     the body into it piece by piece; it goes out chunked, and the worker
//     waits while the client is more than a few pieces behind, but only for
//     `lag_ms` in all: after that the rest is kept in a file of its own until
//     the client takes it, so that a client that reads slowly, or stops,
//     never holds the command (and the read of the store under it) open;
//   * a reply made whole whose client takes none of it for `lag_ms` (or
//     while such replies already hold some 32 MB) goes to a spool file too,
//     so that clients that stop reading hold no memory; the spool files of
//     all replies are bounded together (`spool_limit`), past which the
//     oldest is dropped and its connection closed;
//   * a kept-open connection's idle time starts once the client has taken
//     the whole reply, not when its last byte was handed to the kernel:
//     until the socket's send queue is empty (looked at a few times a
//     second) the connection waits while the queue shrinks, and is dropped
//     when it does not for `write_seconds`; after a reply over 64 kB (which
//     may still sit in the client's own buffers) the connection idles
//     `write_seconds` more, so that a client still reading a long reply
//     does not find the connection gone when it sends the next request.
//
// Protocol faults are refused by the server itself, through `refusal`:
// a head over `max_head` bytes (431), a malformed request line or header,
// a Content-Length that is not one plain number, a Content-Length beside a
// Transfer-Encoding, or a transfer coding other than chunked (400), a body
// over `max_body` (413). Every refusal closes its connection: the write side
// is shut once the reply has gone, and what the client still sends of its
// body is thrown away as it comes (so that a client that did not wait for
// 100 Continue sees the answer rather than a reset), for no longer than the
// body has to arrive whole, before the connection is closed.
//
// stop() may be called from any thread: the server stops accepting, drops
// connections that hold no request, lets the requests in flight finish and
// their replies go out, and run() returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/spool_file.h"
#include "util/error.h"

namespace tamro::shell {

struct HttpRequest {
    std::string method;  // as sent: "GET", "POST", ...
    std::string target;  // as sent: "/api/invoke/x?y"
    std::string path;    // the target before any '?', percent-decoded
    int minor_version = 1;
    std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
    std::string body;

    // Header names compare without regard to ASCII case.
    size_t header_count(std::string_view name) const;
    bool has_header(std::string_view name) const { return header_count(name) > 0; }
    // The first value of the header; "" when absent.
    std::string header(std::string_view name) const;
};

class ReplyStream;

struct HttpResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body: `body`, or else `shared_body` when set, or else `static_body`
    // (text that lives as long as the program).
    std::string body;
    std::shared_ptr<const std::string> shared_body;
    std::string_view static_body;
    // Set on a reply whose body is sent while it is made (ReplyStream); the
    // body fields are then empty.
    std::shared_ptr<ReplyStream> stream;
    bool close = false;  // close the connection after this reply

    std::string_view body_view() const {
        if (!body.empty()) return body;
        if (shared_body) return *shared_body;
        return static_body;
    }
};

struct HttpLimits {
    size_t max_body = 16u * 1024u * 1024u;
    size_t max_head = 64u * 1024u;
    int head_seconds = 5;
    int body_idle_seconds = 5;
    // A body must arrive whole within `body_seconds` and a second more for
    // every `body_rate` bytes it declares (a chunked one: in its chunks' sizes
    // as they are told).
    int body_seconds = 10;
    size_t body_rate = 1u << 20;
    int idle_seconds = 5;
    int write_seconds = 30;
    // How long in all a streamed reply's writer may wait for its client
    // before the rest goes to a spool file (and how long a reply made whole
    // stays in memory while its client takes none of it), and the folder
    // the file is made in (empty: $TMPDIR or /tmp). The file has no name and
    // goes with the reply.
    int lag_ms = 250;
    std::string spool_dir;
    // The bound on the spool files of all replies together (0: a quarter of
    // what the spool folder's disk would have free without them); past it
    // the oldest reply kept in one is dropped and its connection closed.
    uint64_t spool_limit = 0;
    size_t max_connections = 512;
    size_t max_per_client = 256;
    size_t workers = 8;
};

struct HttpHandlers {
    // Judges a request on its request line and headers (its body empty, not
    // yet read), on the loop thread: a reply refuses it (sent at once, the
    // connection closed after it, the body never read), none lets it through.
    std::function<std::optional<HttpResponse>(const HttpRequest&)> check;
    // Answers a whole request.
    std::function<HttpResponse(const HttpRequest&)> handle;
    // Whether handle() is quick enough to run on the loop thread (none: never).
    std::function<bool(const HttpRequest&)> is_quick;
    // The reply to a request the server refuses itself (status, what is wrong
    // in a few words).
    std::function<HttpResponse(int status, std::string_view why)> refusal;
};

// The body of a reply sent while it is made, with Transfer-Encoding:
// chunked. The worker that opened it writes the pieces and then finishes it
// (the last chunk goes out) or breaks it off (the connection is closed
// without the last chunk, so the client sees an unfinished reply, never a
// short one taken for whole).
class ReplyStream : public std::enable_shared_from_this<ReplyStream> {
public:
    // At most this many bytes wait in memory to go out; write() waits for
    // the client beyond that, for `lag` in all over the reply, and then
    // keeps what the client has not taken (these bytes too) in a spool file.
    static constexpr size_t kBacklog = 4u << 20;

    // Queues the next piece of the body (an empty one is skipped). False
    // when the connection has gone, or the spool file cannot be written:
    // the rest can be left unwritten.
    bool write(std::string_view piece);
    void finish();
    void abort();

    // The loop's side.
    enum class Next { Piece, File, Wait, End, Broken };
    // Takes the next framed chunk into `out` (Piece), or names the run of
    // the spool file to send next (File: `fd`, from `at`, `n` bytes; the
    // file stays open as long as the stream), or says why there is none.
    Next next(std::string& out, int& fd, size_t& at, size_t& n);
    // The connection has gone: writes are refused from now on.
    void cancel();
    // Broken off (by its writer, or dropped from the spool's budget): the
    // connection is closed at once.
    bool broken();

    // Bytes of the body that went to the spool file (tests).
    size_t spooled();

    ReplyStream(std::function<void()> ready, std::chrono::milliseconds lag = std::chrono::milliseconds(250),
                std::string spool_dir = {}, std::shared_ptr<SpoolBudget> budget = nullptr)
        : ready_(std::move(ready)), lag_left_(lag), spool_dir_(std::move(spool_dir)), budget_(std::move(budget)) {}
    ~ReplyStream() = default;
    ReplyStream(const ReplyStream&) = delete;
    ReplyStream& operator=(const ReplyStream&) = delete;

private:
    enum class State { Open, Finished, Aborted, Cancelled };
    void dropped();  // the budget took its file's room for another

    std::function<void()> ready_;  // tells the loop there is something to send
    std::mutex mu_;
    std::condition_variable room_;
    std::deque<std::string> chunks_;
    size_t queued_ = 0;
    State state_ = State::Open;
    bool end_sent_ = false;
    // What is left of the time the writer may wait for the client.
    std::chrono::steady_clock::duration lag_left_;
    std::string spool_dir_;
    std::shared_ptr<SpoolBudget> budget_;
    // Once open, every later chunk goes to the spool file, after the ones
    // the loop has taken from memory: written up to `spool_end_`, handed
    // to the loop up to `spool_sent_`.
    SpoolFile spool_;
    bool spooling_ = false;
    size_t spool_end_ = 0, spool_sent_ = 0;
};

class HttpServer {
public:
    HttpServer(HttpLimits limits, HttpHandlers handlers);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Listens on host:port (IPv4 address text; port 0: any free port) and
    // returns the port.
    Result<int> bind(const std::string& host, int port);

    // Serves until stop(); false when it could not run (not bound).
    bool run();

    // Thread-safe and async-signal-safe once bound. Before run() it makes
    // run() return at once.
    void stop();

    // From inside a handler running on a worker: sends the head of `head`
    // (status, type, headers; any body in it is ignored) at once and returns
    // the stream its body goes through. The handler's own return value is
    // then ignored. Null when the request is answered on the loop thread, is
    // a HEAD, or came as HTTP/1.0 (no chunked replies): the handler replies
    // whole as usual.
    static std::shared_ptr<ReplyStream> open_stream(HttpResponse head);

    // Open connections, for the tests' and benchmarks' eyes.
    size_t connection_count() const { return open_.load(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::atomic<size_t> open_{0};
};

}  // namespace tamro::shell
