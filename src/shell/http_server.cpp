#include "shell/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "shell/spool_file.h"

namespace tamro::shell {

namespace {

using Clock = std::chrono::steady_clock;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value holds `token` (any case).
bool has_token(std::string_view value, std::string_view token) {
    while (!value.empty()) {
        size_t comma = value.find(',');
        if (same_name(trim_ows(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string percent_decode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 408: return "Request Timeout";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

// Reads the request line and header lines of `head` (without its closing
// empty line). False on a malformed head.
bool parse_head(std::string_view head, HttpRequest& req) {
    size_t eol = head.find("\r\n");
    std::string_view line = head.substr(0, eol);
    size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos || sp1 == 0) return false;
    size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return false;
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                     version = line.substr(sp2 + 1);
    for (char c : method)
        if (!is_token_char(c)) return false;
    for (char c : target)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    if (version == "HTTP/1.1") req.minor_version = 1;
    else if (version == "HTTP/1.0") req.minor_version = 0;
    else return false;
    req.method = std::string(method);
    req.target = std::string(target);
    req.path = percent_decode(target.substr(0, target.find('?')));

    std::string_view rest = eol == std::string_view::npos ? std::string_view() : head.substr(eol + 2);
    while (!rest.empty()) {
        size_t e = rest.find("\r\n");
        std::string_view h = rest.substr(0, e);
        rest = e == std::string_view::npos ? std::string_view() : rest.substr(e + 2);
        size_t colon = h.find(':');
        if (colon == std::string_view::npos || colon == 0) return false;
        std::string_view name = h.substr(0, colon);
        for (char c : name)
            if (!is_token_char(c)) return false;  // also refuses folded lines and spaces before the colon
        std::string_view value = trim_ows(h.substr(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < ' ' && c != '\t') || c == 0x7f) return false;
        req.headers.emplace_back(std::string(name), std::string(value));
    }
    return true;
}

enum class Phase {
    Idle,     // kept open, waiting for a request
    Head,     // receiving a request's head
    Body,     // receiving a body of known length
    Chunked,  // receiving a chunked body
    Working,  // the request is being answered
    Writing,  // the reply is going out
    Linger,   // reply sent, write side shut: reading until the client closes
};

enum class ChunkStep { SizeLine, Data, DataEnd, Trailer };

struct Connection {
    int fd = -1;
    uint64_t id = 0;
    std::string peer;
    Phase phase = Phase::Idle;
    Clock::time_point since;     // when the current phase began (eviction order)
    Clock::time_point deadline;  // when the connection is dropped unless it makes progress
    uint32_t interest = 0;

    std::string in;  // received and not yet consumed
    size_t scanned = 0;

    HttpRequest req;
    size_t body_left = 0;  // Body: bytes still to come
    // Body, Chunked: when the body must have arrived whole, however steadily
    // it comes; Linger after a refusal: until when what the client still
    // sends of its body is thrown away (none: the connection lingers
    // `kLinger` in all).
    Clock::time_point body_due;
    ChunkStep chunk_step = ChunkStep::SizeLine;
    size_t chunk_left = 0;
    bool close_after = false;
    bool eof = false;  // the client has sent all it will send

    std::string out_head;
    HttpResponse reply;
    size_t out_off = 0;  // bytes of head + body written
    size_t body_size = 0;  // of a whole reply, as sent (none for a HEAD)
    bool head_only = false;
    // A streamed reply: the chunk going out and how much of it has gone, or
    // the run of its spool file going out (from `run_at`, `run_left` bytes).
    std::string piece;
    size_t piece_off = 0;
    size_t stream_sent = 0;  // bytes of it handed to the kernel
    int run_fd = -1;
    size_t run_at = 0, run_left = 0;
    // A whole reply its client lags on: the bytes of its body it holds in
    // memory (counted in the server's `held`), since when the client has
    // taken none of it, and, once it has gone to a spool file, the file
    // (holding the body from `spool_from` on) and its mark in the budget.
    size_t held = 0;
    Clock::time_point stalled_since;
    SpoolFile spool;
    size_t spool_from = 0;
    uint64_t spool_mark = 0;
    // Idle after a reply its client has not taken all of yet (`draining`):
    // what its send queue held when last looked at, when to look again, and
    // how long the connection idles once the queue is empty.
    bool draining = false;
    size_t unsent = 0;
    Clock::time_point next_look;
    int idle_after = 0;
};

// What a handler running on a worker may do beyond replying whole: open a
// stream for its reply (HttpServer::open_stream).
struct WorkerCall {
    std::function<std::shared_ptr<ReplyStream>(HttpResponse)> open;
};
thread_local WorkerCall* t_worker_call = nullptr;

struct Job {
    uint64_t id;
    HttpRequest req;
};

struct Done {
    uint64_t id;
    HttpResponse reply;
};

}  // namespace

struct HttpServer::Impl {
    HttpLimits lim;
    HttpHandlers h;
    std::atomic<size_t>* open = nullptr;
    int listen_fd = -1;
    int wake_fd = -1;
    int ep = -1;
    std::atomic<bool> stopping{false};

    std::unordered_map<uint64_t, std::unique_ptr<Connection>> conns;
    std::unordered_map<int, uint64_t> by_fd;
    std::map<std::string, size_t> per_peer;
    uint64_t next_id = 1;
    bool listening = false;
    size_t working = 0;
    std::vector<uint64_t> pending_parse;  // connections holding a pipelined request
    std::shared_ptr<SpoolBudget> budget;
    size_t held = 0;  // bytes of whole replies in memory that their clients lag on
    uint64_t next_mark = 1;
    bool trim_wanted = false;  // a long body's memory was let go
    std::vector<char> file_buf = std::vector<char>(256u << 10);

    std::mutex mu;
    std::condition_variable cv;
    std::deque<Job> jobs;
    std::deque<Done> done;
    std::vector<uint64_t> stream_ready;  // connections whose stream has more to send
    // Whole replies whose spool file the budget dropped: connection and mark.
    std::vector<std::pair<uint64_t, uint64_t>> spool_dropped;
    bool workers_quit = false;
    std::vector<std::thread> workers;

    ~Impl() {
        if (listen_fd >= 0) ::close(listen_fd);
        if (wake_fd >= 0) ::close(wake_fd);
        if (ep >= 0) ::close(ep);
    }

    void wake() {
        uint64_t one = 1;
        ssize_t n = ::write(wake_fd, &one, sizeof one);
        (void)n;
    }

    // No interest at all takes the socket out of the set, so that a client
    // hanging up while its request runs does not wake the loop over and over.
    void set_interest(Connection& c, uint32_t events) {
        if (c.interest == events) return;
        epoll_event ev{};
        ev.events = events;
        ev.data.u64 = c.id;
        if (events == 0) ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        else ::epoll_ctl(ep, c.interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
        c.interest = events;
    }

    void enter(Connection& c, Phase p, int seconds) {
        c.phase = p;
        c.draining = false;
        c.since = Clock::now();
        c.deadline = c.since + std::chrono::seconds(seconds);
    }

    void close_conn(uint64_t id) {
        auto it = conns.find(id);
        if (it == conns.end()) return;
        Connection& c = *it->second;
        if (c.reply.stream) c.reply.stream->cancel();
        set_held(c, 0);
        ::epoll_ctl(ep, EPOLL_CTL_DEL, c.fd, nullptr);
        ::close(c.fd);
        by_fd.erase(c.fd);
        auto pp = per_peer.find(c.peer);
        if (pp != per_peer.end() && --pp->second == 0) per_peer.erase(pp);
        conns.erase(it);
        open->store(conns.size());
        if (!listening && !stopping && listen_fd >= 0) resume_accepting();
    }

    void pause_accepting() {
        if (!listening) return;
        ::epoll_ctl(ep, EPOLL_CTL_DEL, listen_fd, nullptr);
        listening = false;
    }
    void resume_accepting() {
        if (listening) return;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = 0;
        ::epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd, &ev);
        listening = true;
    }

    // The connection that has waited longest without a whole request (or
    // that only lingers after its last reply), from `peer` only when it is
    // given; 0 when there is none.
    uint64_t evictable(const std::string* peer) const {
        uint64_t best = 0;
        Clock::time_point oldest = Clock::time_point::max();
        for (const auto& [id, c] : conns) {
            if (c->phase != Phase::Idle && c->phase != Phase::Head && c->phase != Phase::Linger) continue;
            if (peer && c->peer != *peer) continue;
            if (c->since < oldest) {
                oldest = c->since;
                best = id;
            }
        }
        return best;
    }

    void accept_all() {
        for (;;) {
            sockaddr_storage sa{};
            socklen_t len = sizeof sa;
            int fd = ::accept4(listen_fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // Out of descriptors: make room from the idle ones, or
                    // wait for a connection to end.
                    uint64_t victim = evictable(nullptr);
                    if (victim) {
                        close_conn(victim);
                        continue;
                    }
                    pause_accepting();
                }
                return;
            }
            char buf[INET6_ADDRSTRLEN] = "?";
            if (sa.ss_family == AF_INET)
                ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&sa)->sin_addr, buf, sizeof buf);
            else if (sa.ss_family == AF_INET6)
                ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&sa)->sin6_addr, buf, sizeof buf);
            std::string peer = buf;

            // Over a cap: the longest-waiting connection without a request
            // makes room (the same client's first), else the new one goes.
            bool room = true;
            if (per_peer[peer] >= lim.max_per_client) {
                uint64_t victim = evictable(&peer);
                if (victim) close_conn(victim);
                else room = false;
            }
            if (room && conns.size() >= lim.max_connections) {
                uint64_t victim = evictable(nullptr);
                if (victim) close_conn(victim);
                else room = false;
            }
            if (!room) {
                if (per_peer[peer] == 0) per_peer.erase(peer);
                ::close(fd);
                continue;
            }

            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            auto c = std::make_unique<Connection>();
            c->fd = fd;
            c->id = next_id++;
            c->peer = peer;
            enter(*c, Phase::Idle, lim.idle_seconds);
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = c->id;
            if (::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) {
                ::close(fd);
                continue;
            }
            c->interest = EPOLLIN;
            ++per_peer[peer];
            by_fd[fd] = c->id;
            conns.emplace(c->id, std::move(c));
            open->store(conns.size());
        }
    }

    // ---- replies ----------------------------------------------------------

    // A request the server refuses: the reply goes out at once and the
    // connection closes after it. What came of the request beyond its head
    // is let go of, and nothing of it is kept: a client that was already
    // sending a body of `declared` bytes (not waiting for 100 Continue) has
    // what it sends thrown away while it comes steadily, for no longer than
    // such a body has to arrive whole, so that it sees the answer rather
    // than a reset.
    void send_refusal(Connection& c, int status, std::string_view why, size_t declared = 0) {
        HttpResponse r = h.refusal ? h.refusal(status, why) : HttpResponse{};
        r.status = status;
        refuse(c, std::move(r), declared);
    }
    void refuse(Connection& c, HttpResponse r, size_t declared = 0) {
        c.head_only = c.req.method == "HEAD";
        c.in = std::string();
        c.scanned = 0;
        c.req.body = std::string();
        c.body_due = declared > 0 ? Clock::now() + body_time(std::min(declared, lim.max_body)) : Clock::time_point{};
        r.close = true;
        start_reply(c, std::move(r));
    }

    void start_reply(Connection& c, HttpResponse r) {
        if (r.close || stopping || c.eof) c.close_after = true;
        const std::string_view body = r.body_view();
        std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason_phrase(r.status) + "\r\n";
        if (!r.content_type.empty()) head += "Content-Type: " + r.content_type + "\r\n";
        if (r.stream) head += "Transfer-Encoding: chunked\r\n";
        else head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        for (const auto& [k, v] : r.headers) head += k + ": " + v + "\r\n";
        head += c.close_after ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
        c.out_head = std::move(head);
        c.reply = std::move(r);
        c.out_off = 0;
        c.body_size = c.head_only || c.reply.stream ? 0 : c.reply.body_view().size();
        c.stalled_since = Clock::now();
        enter(c, Phase::Writing, lim.write_seconds);
        write_some(c);
    }

    void write_some(Connection& c) {
        if (c.reply.stream) {
            write_stream(c);
            return;
        }
        const std::string_view body = c.spool.is_open() || c.head_only ? std::string_view() : c.reply.body_view();
        const size_t total = c.out_head.size() + c.body_size;
        while (c.out_off < total) {
            ssize_t w;
            if (c.spool.is_open() && c.out_off >= c.out_head.size()) {
                w = send_from_file(c.fd, c.spool.fd(), c.out_off - c.out_head.size() - c.spool_from,
                                   total - c.out_off);
                if (w == 0) {  // the file ended early: the reply cannot be finished
                    close_conn(c.id);
                    return;
                }
            } else {
                iovec iov[2];
                int n = 0;
                if (c.out_off < c.out_head.size()) {
                    iov[n++] = {c.out_head.data() + c.out_off, c.out_head.size() - c.out_off};
                    if (!body.empty()) iov[n++] = {const_cast<char*>(body.data()), body.size()};
                } else {
                    size_t off = c.out_off - c.out_head.size();
                    iov[n++] = {const_cast<char*>(body.data()) + off, body.size() - off};
                }
                msghdr msg{};
                msg.msg_iov = iov;
                msg.msg_iovlen = static_cast<size_t>(n);
                w = ::sendmsg(c.fd, &msg, MSG_NOSIGNAL);
            }
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    set_interest(c, EPOLLOUT);
                    lagging(c);
                    return;
                }
                close_conn(c.id);
                return;
            }
            c.out_off += static_cast<size_t>(w);
            c.stalled_since = Clock::now();
            c.deadline = c.stalled_since + std::chrono::seconds(lim.write_seconds);
        }
        finish_reply(c);
    }

    // Sends up to `n` bytes of spool file `fd` from `at` to socket `sock`
    // through one buffer of the loop's (what the socket does not take is
    // read again next time, from the page cache): what send() returns, or
    // 0 when the file cannot be read there.
    ssize_t send_from_file(int sock, int fd, size_t at, size_t n) {
        const ssize_t r = read_at(fd, file_buf.data(), std::min(n, file_buf.size()), at);
        if (r <= 0) return 0;
        return ::send(sock, file_buf.data(), static_cast<size_t>(r), MSG_NOSIGNAL);
    }

    // Whole replies its client lags on hold memory: what is left of this one
    // is counted, and goes to a spool file at once when such replies hold
    // more than kHeldMax, else once its client has taken none of it for
    // `lag_ms` (sweep()).
    static constexpr size_t kHeldMax = 32u << 20;
    // Less than this is left in memory, whatever the client does.
    static constexpr size_t kSpoolAtLeast = 64u << 10;

    void set_held(Connection& c, size_t n) {
        held -= c.held;
        c.held = n;
        held += n;
    }

    void lagging(Connection& c) {
        if (c.spool.is_open() || c.head_only || (c.reply.body.empty() && !c.reply.shared_body)) return;
        const size_t sent = c.out_off > c.out_head.size() ? c.out_off - c.out_head.size() : 0;
        const size_t left = c.body_size - sent;
        if (left < kSpoolAtLeast) {
            set_held(c, 0);
            return;
        }
        set_held(c, left);
        if (held > kHeldMax) spool_rest(c);
    }

    // Moves what the client has not taken of a whole reply's body to a
    // spool file and lets go of its memory. A reply the spool cannot take
    // (no file, or no room for it in the budget) is dropped with its
    // connection: its client has stopped reading.
    void spool_rest(Connection& c) {
        const std::string_view body = c.reply.body_view();
        const size_t from = c.out_off > c.out_head.size() ? c.out_off - c.out_head.size() : 0;
        const uint64_t id = c.id, mark = next_mark++;
        const bool kept = c.spool.open(budget, lim.spool_dir,
                                       [this, id, mark] {
                                           {
                                               std::lock_guard<std::mutex> g(mu);
                                               spool_dropped.emplace_back(id, mark);
                                           }
                                           wake();
                                       }) &&
                          c.spool.write(body.substr(from), 0);
        if (!kept) {
            close_conn(id);
            return;
        }
        // What this reply's room was made from goes now, not after the
        // others the loop has in hand.
        close_dropped();
        c.spool_from = from;
        c.spool_mark = mark;
        if (body.size() >= (1u << 20)) trim_wanted = true;
        c.reply.body = std::string();
        c.reply.shared_body.reset();
        set_held(c, 0);
    }

    // The head, then each chunk as the stream gives it. With nothing to send
    // yet the socket is left out of the set until the worker writes more.
    void write_stream(Connection& c) {
        for (;;) {
            std::string_view left;
            size_t* off = nullptr;
            ssize_t w;
            if (c.out_off < c.out_head.size()) {
                left = std::string_view(c.out_head).substr(c.out_off);
                off = &c.out_off;
            } else if (c.run_left == 0 && c.piece_off >= c.piece.size()) {
                c.piece.clear();
                c.piece_off = 0;
                switch (c.reply.stream->next(c.piece, c.run_fd, c.run_at, c.run_left)) {
                    case ReplyStream::Next::Piece:
                    case ReplyStream::Next::File: break;
                    case ReplyStream::Next::Wait:
                        set_interest(c, 0);
                        c.deadline = Clock::time_point::max();
                        return;
                    case ReplyStream::Next::End: finish_reply(c); return;
                    case ReplyStream::Next::Broken: close_conn(c.id); return;
                }
                continue;
            }
            if (off == nullptr && c.run_left > 0) {
                w = send_from_file(c.fd, c.run_fd, c.run_at, c.run_left);
                if (w == 0) {  // the file ended early: the reply cannot be finished
                    close_conn(c.id);
                    return;
                }
                if (w > 0) {
                    c.run_at += static_cast<size_t>(w);
                    c.run_left -= static_cast<size_t>(w);
                    c.stream_sent += static_cast<size_t>(w);
                }
            } else {
                if (off == nullptr) {
                    left = std::string_view(c.piece).substr(c.piece_off);
                    off = &c.piece_off;
                }
                w = ::send(c.fd, left.data(), left.size(), MSG_NOSIGNAL);
                if (w > 0) {
                    *off += static_cast<size_t>(w);
                    c.stream_sent += static_cast<size_t>(w);
                }
            }
            if (w < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    if (c.deadline == Clock::time_point::max())
                        c.deadline = Clock::now() + std::chrono::seconds(lim.write_seconds);
                    set_interest(c, EPOLLOUT);
                    return;
                }
                close_conn(c.id);
                return;
            }
            c.deadline = Clock::now() + std::chrono::seconds(lim.write_seconds);
        }
    }

    // A reply longer than this may still sit in the client's own buffers
    // once it has left ours (on loopback the client's side may take tens of
    // MB): its connection idles as long as a client taking a reply may
    // pause, before the idle time proper.
    static constexpr size_t kLongReply = 64u << 10;
    // How long a connection closing after its reply waits for its client to
    // close too (or to send more: see refuse()).
    static constexpr auto kLinger = std::chrono::seconds(2);

    void finish_reply(Connection& c) {
        const bool long_reply = c.out_off + c.stream_sent > kLongReply;
        c.stream_sent = 0;
        c.reply = HttpResponse{};
        c.piece = std::string();
        c.piece_off = 0;
        c.run_fd = -1;
        c.run_at = c.run_left = 0;
        c.spool.close();
        c.spool_from = 0;
        c.spool_mark = 0;
        set_held(c, 0);
        c.out_head.clear();
        c.out_head.shrink_to_fit();
        c.head_only = false;
        if (c.close_after && (stopping || c.eof)) {
            close_conn(c.id);
            return;
        }
        if (c.close_after) {
            // Shut the write side and read until the client closes, so that
            // the reply is not lost to a reset over data still unread.
            ::shutdown(c.fd, SHUT_WR);
            enter(c, Phase::Linger, 0);
            c.deadline = c.since + kLinger;
            set_interest(c, EPOLLIN);
            return;
        }
        c.req = HttpRequest{};
        enter(c, Phase::Idle, lim.idle_seconds);
        c.idle_after = long_reply ? lim.idle_seconds + lim.write_seconds : lim.idle_seconds;
        c.draining = true;
        c.unsent = 0;
        watch_queue(c, c.since);
        set_interest(c, EPOLLIN);
        // A request written right behind the last one is answered next,
        // from the loop (not from here: a long run of them would nest).
        if (!c.in.empty()) pending_parse.push_back(c.id);
    }

    // ---- requests ---------------------------------------------------------

    void read_ready(Connection& c) {
        char buf[65536];
        size_t taken = 0;
        for (;;) {
            ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                close_conn(c.id);
                return;
            }
            if (n == 0) {
                c.eof = true;
                break;
            }
            taken += static_cast<size_t>(n);
            if (c.phase == Phase::Linger) {
                // Thrown away: only read so that the reply is not lost to a
                // reset. A client that keeps sending is looked at again on
                // the next turn, after the others.
                const auto now = Clock::now();
                if (c.body_due > now) c.deadline = std::min(now + kLinger, c.body_due);
                if (taken >= (1u << 20)) break;
                continue;
            }
            const bool judged = c.phase != Phase::Idle && c.phase != Phase::Head;
            c.in.append(buf, static_cast<size_t>(n));
            // Until its head has been judged, a request's body stays in the
            // socket: one read at a time, the head parsed after each, so that
            // no more than a read's worth of a body is taken in before its
            // request is let through or refused.
            if (!judged) break;
            // Enough for the request at hand; the rest waits in the socket.
            if (c.in.size() > lim.max_head + lim.max_body || taken >= (1u << 20)) break;
        }
        const uint64_t id = c.id;
        if (c.eof) {
            // A client may send its request and then shut its side: the
            // request is answered, then the connection closes.
            set_interest(c, 0);
            if (c.phase == Phase::Linger) {
                close_conn(id);
                return;
            }
        }
        if (c.phase == Phase::Linger) return;
        parse_more(c);
        auto it = conns.find(id);
        if (it != conns.end() && it->second->eof && it->second->phase != Phase::Working &&
            it->second->phase != Phase::Writing)
            close_conn(id);
    }

    void parse_more(Connection& c) {
        if (c.phase == Phase::Idle && !c.in.empty()) {
            // Empty lines before a request are allowed and ignored.
            size_t skip = 0;
            while (skip + 1 < c.in.size() && c.in[skip] == '\r' && c.in[skip + 1] == '\n') skip += 2;
            if (skip) c.in.erase(0, skip);
            if (c.in.empty() || c.in == "\r") return;
            enter(c, Phase::Head, lim.head_seconds);
            c.scanned = 0;
        }
        if (c.phase == Phase::Head) {
            size_t from = c.scanned > 3 ? c.scanned - 3 : 0;
            size_t end = c.in.find("\r\n\r\n", from);
            if (end == std::string::npos) {
                c.scanned = c.in.size();
                if (c.in.size() > lim.max_head) send_refusal(c, 431, "the request's headers are too long");
                return;
            }
            if (end + 4 > lim.max_head) {
                send_refusal(c, 431, "the request's headers are too long");
                return;
            }
            c.req = HttpRequest{};
            bool good = parse_head(std::string_view(c.in).substr(0, end), c.req);
            c.in.erase(0, end + 4);
            if (!good) {
                send_refusal(c, 400, "malformed request");
                return;
            }
            if (!begin_body(c)) return;
        }
        if (c.phase == Phase::Body) {
            size_t k = std::min(c.body_left, c.in.size());
            c.req.body.append(c.in, 0, k);
            c.in.erase(0, k);
            c.body_left -= k;
            if (k > 0) body_progress(c);
            if (c.body_left > 0) return;
            dispatch(c);
            return;
        }
        if (c.phase == Phase::Chunked) {
            int r = take_chunks(c);
            if (r == 0) return;
            if (r < 0) return;  // refused
            dispatch(c);
        }
    }

    // After the head: judges the request on its head and decides how the
    // body comes. False when the request was refused or needs no more
    // parsing now. A refused request is answered at once and its connection
    // closed: no 100 Continue, and nothing of its body is read or kept.
    bool begin_body(Connection& c) {
        HttpRequest& r = c.req;
        const std::string conn_hdr = r.header("Connection");
        c.close_after = r.minor_version == 0 ? !has_token(conn_hdr, "keep-alive") : has_token(conn_hdr, "close");
        const size_t n_len = r.header_count("Content-Length");
        const bool chunked = r.has_header("Transfer-Encoding");
        size_t length = 0;
        if (chunked) {
            if (n_len > 0 || r.header_count("Transfer-Encoding") != 1 ||
                !same_name(trim_ows(r.header("Transfer-Encoding")), "chunked")) {
                send_refusal(c, 400, "unsupported transfer coding");
                return false;
            }
        } else if (n_len > 0) {
            const std::string len = r.header("Content-Length");
            if (n_len != 1 || len.empty() || len.size() > 19 ||
                len.find_first_not_of("0123456789") != std::string::npos) {
                send_refusal(c, 400, "bad Content-Length");
                return false;
            }
            length = static_cast<size_t>(std::stoull(len));
        }
        if (h.check) {
            std::optional<HttpResponse> no;
            try {
                no = h.check(r);
            } catch (const std::exception&) {
                no = h.refusal ? h.refusal(500, "internal error") : HttpResponse{};
                no->status = 500;
            }
            if (no) {
                refuse(c, std::move(*no), chunked ? lim.max_body : length);
                return false;
            }
        }
        if (length > lim.max_body) {
            send_refusal(c, 413, "the request body is too large", length);
            return false;
        }
        if (chunked) {
            maybe_continue(c);
            enter(c, Phase::Chunked, lim.body_idle_seconds);
            // Each chunk's size, once told, adds its time to the body's.
            c.body_due = c.since + body_time(0);
            c.deadline = std::min(c.deadline, c.body_due);
            c.chunk_step = ChunkStep::SizeLine;
            c.chunk_left = 0;
            return true;
        }
        if (length > 0) maybe_continue(c);
        enter(c, Phase::Body, lim.body_idle_seconds);
        c.body_due = c.since + body_time(length);
        c.deadline = std::min(c.deadline, c.body_due);
        c.body_left = length;
        c.req.body.reserve(length);
        return true;
    }

    // How long a body of `length` bytes has to arrive whole: `body_seconds`,
    // and a second more for every `body_rate` bytes.
    Clock::duration body_time(size_t length) const {
        return std::chrono::seconds(std::max(0, lim.body_seconds)) + rate_time(length);
    }
    Clock::duration rate_time(size_t length) const {
        const double rate = static_cast<double>(std::max<size_t>(1, lim.body_rate));
        return std::chrono::milliseconds(static_cast<int64_t>(static_cast<double>(length) * 1000.0 / rate));
    }

    // Some of the body came: it may pause again for `body_idle_seconds`,
    // but not past the time it has to arrive whole.
    void body_progress(Connection& c) {
        c.deadline = std::min(Clock::now() + std::chrono::seconds(lim.body_idle_seconds), c.body_due);
    }

    void maybe_continue(Connection& c) {
        if (!has_token(c.req.header("Expect"), "100-continue") || c.req.minor_version == 0) return;
        static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        ssize_t w = ::send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
        (void)w;  // a fresh socket's buffer takes these few bytes
    }

    // 1: the chunked body is whole; 0: more is needed; -1: refused.
    int take_chunks(Connection& c) {
        size_t pos = 0;
        int result = 0;
        while (result == 0) {
            if (c.chunk_step == ChunkStep::SizeLine || c.chunk_step == ChunkStep::Trailer ||
                c.chunk_step == ChunkStep::DataEnd) {
                size_t eol = c.in.find("\r\n", pos);
                if (eol == std::string::npos) {
                    if (c.in.size() - pos > 4096) result = -2;
                    break;
                }
                std::string_view line(c.in.data() + pos, eol - pos);
                pos = eol + 2;
                if (c.chunk_step == ChunkStep::DataEnd) {
                    if (!line.empty()) result = -2;
                    else c.chunk_step = ChunkStep::SizeLine;
                    continue;
                }
                if (c.chunk_step == ChunkStep::Trailer) {
                    if (line.empty()) result = 1;
                    continue;
                }
                std::string_view hex = line.substr(0, line.find(';'));
                hex = trim_ows(hex);
                if (hex.empty() || hex.size() > 15) {
                    result = -2;
                    break;
                }
                size_t size = 0;
                for (char ch : hex) {
                    int v = hex_value(ch);
                    if (v < 0) {
                        result = -2;
                        break;
                    }
                    size = size * 16 + static_cast<size_t>(v);
                }
                if (result) break;
                if (size == 0) {
                    c.chunk_step = ChunkStep::Trailer;
                } else if (c.req.body.size() + size > lim.max_body) {
                    result = -3;
                } else {
                    c.chunk_step = ChunkStep::Data;
                    c.chunk_left = size;
                    c.body_due += rate_time(size);
                }
            } else {
                size_t k = std::min(c.chunk_left, c.in.size() - pos);
                if (k == 0) break;
                c.req.body.append(c.in, pos, k);
                pos += k;
                c.chunk_left -= k;
                if (c.chunk_left == 0) c.chunk_step = ChunkStep::DataEnd;
            }
        }
        c.in.erase(0, pos);
        if (result == -2) {
            send_refusal(c, 400, "malformed chunked body");
            return -1;
        }
        if (result == -3) {
            send_refusal(c, 413, "the request body is too large", lim.max_body);
            return -1;
        }
        if (result == 0) body_progress(c);
        return result;
    }

    void dispatch(Connection& c) {
        enter(c, Phase::Working, 0);
        c.deadline = Clock::time_point::max();
        c.body_due = Clock::time_point{};
        set_interest(c, 0);
        c.head_only = c.req.method == "HEAD";
        if (h.is_quick && h.is_quick(c.req)) {
            HttpResponse r = run_handler(c.req);
            c.req.body.clear();
            start_reply(c, std::move(r));
            return;
        }
        ++working;
        {
            std::lock_guard<std::mutex> g(mu);
            jobs.push_back(Job{c.id, std::move(c.req)});
        }
        c.req = HttpRequest{};
        cv.notify_one();
    }

    HttpResponse run_handler(const HttpRequest& req) {
        try {
            return h.handle(req);
        } catch (const std::exception&) {
            HttpResponse r = h.refusal ? h.refusal(500, "internal error") : HttpResponse{};
            r.status = 500;
            return r;
        }
    }

    void worker() {
        std::unique_lock<std::mutex> g(mu);
        for (;;) {
            cv.wait(g, [&] { return workers_quit || !jobs.empty(); });
            if (jobs.empty()) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            g.unlock();
            std::shared_ptr<ReplyStream> opened;
            const bool can_stream = job.req.method != "HEAD" && job.req.minor_version >= 1;
            WorkerCall call{[&](HttpResponse head) -> std::shared_ptr<ReplyStream> {
                if (!can_stream || opened) return nullptr;
                const uint64_t id = job.id;
                opened = std::make_shared<ReplyStream>(
                    [this, id] {
                        {
                            std::lock_guard<std::mutex> lk(mu);
                            stream_ready.push_back(id);
                        }
                        wake();
                    },
                    std::chrono::milliseconds(lim.lag_ms), lim.spool_dir, budget);
                head.body.clear();
                head.shared_body.reset();
                head.static_body = {};
                head.stream = opened;
                {
                    std::lock_guard<std::mutex> lk(mu);
                    done.push_back(Done{id, std::move(head)});
                }
                wake();
                return opened;
            }};
            t_worker_call = &call;
            HttpResponse r = run_handler(job.req);
            t_worker_call = nullptr;
            job.req = HttpRequest{};
            if (opened) {
                // Its head has gone already; a stream the handler left open
                // (it threw) is broken off.
                opened->abort();
                opened.reset();
                r = HttpResponse{};
                g.lock();
                continue;
            }
            g.lock();
            done.push_back(Done{job.id, std::move(r)});
            wake();
        }
    }

    void collect_done() {
        std::deque<Done> ready;
        std::vector<uint64_t> streams;
        {
            std::lock_guard<std::mutex> g(mu);
            ready.swap(done);
            streams.swap(stream_ready);
        }
        close_dropped();
        for (Done& d : ready) {
            --working;
            auto it = conns.find(d.id);
            if (it == conns.end()) {
                if (d.reply.stream) d.reply.stream->cancel();
                continue;
            }
            start_reply(*it->second, std::move(d.reply));
        }
        for (uint64_t id : streams) {
            auto it = conns.find(id);
            if (it == conns.end()) continue;
            Connection& c = *it->second;
            if (c.phase != Phase::Writing || !c.reply.stream) continue;
            // Broken off, by its writer or to make room in the spool: closed
            // at once, whether or not its client reads (its file goes).
            if (c.reply.stream->broken()) close_conn(id);
            // Waiting for the worker's next piece (not for the client).
            else if (c.interest == 0) write_stream(c);
        }
    }

    // Whole replies whose spool file made room for a younger one: broken
    // off, their files gone at once.
    void close_dropped() {
        std::vector<std::pair<uint64_t, uint64_t>> dropped;
        {
            std::lock_guard<std::mutex> g(mu);
            dropped.swap(spool_dropped);
        }
        for (const auto& [id, mark] : dropped) {
            auto it = conns.find(id);
            if (it != conns.end() && it->second->spool_mark == mark) close_conn(id);
        }
    }

    void sweep(Clock::time_point now) {
        std::vector<uint64_t> late, lagged;
        for (const auto& [id, c] : conns) {
            if (c->phase == Phase::Working) continue;
            if (c->draining && (c->next_look <= now || c->deadline <= now)) watch_queue(*c, now);
            if (c->deadline <= now) {
                late.push_back(id);
            } else if (c->held > 0 && now - c->stalled_since >= std::chrono::milliseconds(lim.lag_ms)) {
                lagged.push_back(id);
            }
        }
        for (uint64_t id : late) close_conn(id);
        for (uint64_t id : lagged) {
            auto it = conns.find(id);
            if (it != conns.end()) spool_rest(*it->second);
        }
        if (trim_wanted) {
            // The bodies let go of were made on the workers, in their own
            // arenas: given back to the system here, or they would stay.
            trim_wanted = false;
            ::malloc_trim(0);
        }
    }

    // How often the send queue of a connection whose client is still
    // taking its last reply is looked at: such a socket raises no event of
    // its own, so the loop's timer does it.
    static constexpr auto kLookEvery = std::chrono::milliseconds(200);

    // Idle after a reply, from when the client has taken all of it: until
    // the socket's send queue is empty the connection waits, for as long as
    // the queue keeps shrinking (a client that stops taking it for
    // `write_seconds` is dropped); once it is empty the idle time proper
    // begins.
    void watch_queue(Connection& c, Clock::time_point now) {
        int queued = 0;
        if (::ioctl(c.fd, SIOCOUTQ, &queued) != 0 || queued <= 0) {
            c.draining = false;
            c.since = now;
            c.deadline = now + std::chrono::seconds(c.idle_after);
            return;
        }
        if (static_cast<size_t>(queued) != c.unsent) {
            c.unsent = static_cast<size_t>(queued);
            c.since = now;
            c.deadline = now + std::chrono::seconds(lim.write_seconds);
        }
        c.next_look = now + kLookEvery;
    }

    void begin_stop() {
        if (listen_fd >= 0) {
            pause_accepting();
            ::close(listen_fd);
            listen_fd = -1;
        }
        std::vector<uint64_t> quiet;
        for (const auto& [id, c] : conns)
            if (c->phase == Phase::Idle || c->phase == Phase::Head || c->phase == Phase::Body ||
                c->phase == Phase::Chunked || c->phase == Phase::Linger)
                quiet.push_back(id);
        for (uint64_t id : quiet) close_conn(id);
    }

    bool loop() {
        bool stop_seen = false;
        std::vector<epoll_event> events(256);
        for (;;) {
            if (stopping && !stop_seen) {
                stop_seen = true;
                begin_stop();
            }
            if (stop_seen && conns.empty() && working == 0) break;
            std::vector<uint64_t> parse_now;
            parse_now.swap(pending_parse);
            for (uint64_t id : parse_now) {
                auto it = conns.find(id);
                if (it != conns.end() && it->second->phase == Phase::Idle) parse_more(*it->second);
            }
            int n = ::epoll_wait(ep, events.data(), static_cast<int>(events.size()), pending_parse.empty() ? 250 : 0);
            if (n < 0 && errno != EINTR) return false;
            for (int i = 0; i < n; ++i) {
                const uint64_t id = events[i].data.u64;
                if (id == 0) {
                    if (!stopping) accept_all();
                    continue;
                }
                if (id == ~uint64_t{0}) {
                    uint64_t v;
                    ssize_t r = ::read(wake_fd, &v, sizeof v);
                    (void)r;
                    collect_done();
                    continue;
                }
                auto it = conns.find(id);
                if (it == conns.end()) continue;
                Connection& c = *it->second;
                if (c.phase == Phase::Writing) {
                    if (events[i].events & (EPOLLERR | EPOLLHUP)) close_conn(id);
                    else write_some(c);
                } else if (c.phase != Phase::Working) {
                    read_ready(c);
                }
            }
            sweep(Clock::now());
        }
        return true;
    }
};

size_t HttpRequest::header_count(std::string_view name) const {
    size_t n = 0;
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) ++n;
    return n;
}

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return v;
    return {};
}

HttpServer::HttpServer(HttpLimits limits, HttpHandlers handlers) : impl_(std::make_unique<Impl>()) {
    impl_->lim = limits;
    impl_->h = std::move(handlers);
    impl_->budget = std::make_shared<SpoolBudget>(limits.spool_dir, limits.spool_limit);
    impl_->open = &open_;
    impl_->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    impl_->ep = ::epoll_create1(EPOLL_CLOEXEC);
}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::bind(const std::string& host, int port) {
    Impl& m = *impl_;
    if (m.wake_fd < 0 || m.ep < 0) return io_error(std::string("cannot start the server: ") + std::strerror(errno));
    // Every connection is a descriptor: allow as many as the system lets us.
    rlimit rl{};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return io_error(std::string("socket: ") + std::strerror(errno));
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &a.sin_addr) != 1) {
        ::close(fd);
        return validation("not an IPv4 address: " + host);
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, SOMAXCONN) != 0) {
        std::string why = std::strerror(errno);
        ::close(fd);
        return io_error("cannot listen on " + host + ":" + std::to_string(port) + ": " + why);
    }
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    m.listen_fd = fd;
    return static_cast<int>(ntohs(a.sin_port));
}

bool HttpServer::run() {
    Impl& m = *impl_;
    if (m.listen_fd < 0) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = ~uint64_t{0};
    ::epoll_ctl(m.ep, EPOLL_CTL_ADD, m.wake_fd, &ev);
    m.resume_accepting();
    const size_t n = std::max<size_t>(1, m.lim.workers);
    for (size_t i = 0; i < n; ++i) m.workers.emplace_back([&m] { m.worker(); });
    bool ok = m.loop();
    // A worker still writing a stream is let go before the workers are joined.
    for (auto& [id, c] : m.conns)
        if (c->reply.stream) c->reply.stream->cancel();
    {
        std::lock_guard<std::mutex> g(m.mu);
        m.workers_quit = true;
    }
    m.cv.notify_all();
    for (auto& t : m.workers) t.join();
    m.workers.clear();
    for (auto it = m.conns.begin(); it != m.conns.end(); it = m.conns.begin()) m.close_conn(it->first);
    return ok;
}

std::shared_ptr<ReplyStream> HttpServer::open_stream(HttpResponse head) {
    if (!t_worker_call) return nullptr;
    return t_worker_call->open(std::move(head));
}

// ---- ReplyStream ----------------------------------------------------------------

size_t ReplyStream::spooled() {
    std::lock_guard<std::mutex> g(mu_);
    return spool_end_;
}

bool ReplyStream::write(std::string_view piece) {
    if (piece.empty()) {
        std::lock_guard<std::mutex> g(mu_);
        return state_ == State::Open;
    }
    char size[24];
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    std::string chunk;
    chunk.reserve(static_cast<size_t>(n) + piece.size() + 2);
    chunk.append(size, static_cast<size_t>(n)).append(piece).append("\r\n");
    std::deque<std::string> backlog;  // what waited in memory, to the file first
    size_t at = 0;
    {
        std::unique_lock<std::mutex> g(mu_);
        const auto has_room = [&] { return state_ != State::Open || queued_ < kBacklog; };
        if (!spooling_ && !has_room()) {
            // The writer holds whatever it reads from (a stock valuation, a
            // read of the store the log cannot be copied back past) while it
            // waits here: only for a while, then the client's lag goes to
            // the spool file, with what waits in memory for it.
            const auto start = Clock::now();
            const bool room = lag_left_.count() > 0 && room_.wait_for(g, lag_left_, has_room);
            lag_left_ -= std::min(lag_left_, Clock::now() - start);
            if (!room && state_ == State::Open) {
                std::weak_ptr<ReplyStream> self = weak_from_this();
                if (!spool_.open(budget_, spool_dir_, [self] {
                        if (auto s = self.lock()) s->dropped();
                    })) {
                    // No file to keep it in: the reply breaks off rather than
                    // hold its reader for as long as the client likes.
                    state_ = State::Aborted;
                    g.unlock();
                    ready_();
                    return false;
                }
                spooling_ = true;
                backlog.swap(chunks_);
                queued_ = 0;
            }
        }
        if (state_ != State::Open) return false;
        if (!spooling_) {
            queued_ += chunk.size();
            chunks_.push_back(std::move(chunk));
            g.unlock();
            ready_();
            return true;
        }
        at = spool_end_;
    }
    // Written without the lock, which the loop takes for every connection's
    // stream: only this writer moves the file's end, and the file stays open
    // as long as the stream. The loop meanwhile has nothing new to send.
    bool written = true;
    size_t end = at;
    for (std::string& b : backlog) {
        written = written && spool_.write(b, end);
        end += b.size();
        b = std::string();
    }
    written = written && spool_.write(chunk, end);
    end += chunk.size();
    bool open;
    {
        std::lock_guard<std::mutex> g(mu_);
        if (!written && state_ == State::Open) state_ = State::Aborted;  // the reply breaks off
        open = state_ == State::Open;
        if (open) spool_end_ = end;
    }
    ready_();
    return open;
}

void ReplyStream::finish() {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (state_ != State::Open) return;
        state_ = State::Finished;
    }
    ready_();
}

void ReplyStream::abort() {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (state_ != State::Open) return;
        state_ = State::Aborted;
    }
    ready_();
}

void ReplyStream::dropped() {
    {
        std::lock_guard<std::mutex> g(mu_);
        if (state_ != State::Open && state_ != State::Finished) return;
        state_ = State::Aborted;
        chunks_.clear();
        queued_ = 0;
    }
    room_.notify_all();
    ready_();
}

void ReplyStream::cancel() {
    {
        std::lock_guard<std::mutex> g(mu_);
        state_ = State::Cancelled;
        chunks_.clear();
        queued_ = 0;
    }
    room_.notify_all();
}

bool ReplyStream::broken() {
    std::lock_guard<std::mutex> g(mu_);
    return state_ == State::Aborted || state_ == State::Cancelled;
}

ReplyStream::Next ReplyStream::next(std::string& out, int& fd, size_t& at, size_t& n) {
    std::unique_lock<std::mutex> g(mu_);
    if (state_ == State::Aborted || state_ == State::Cancelled) return Next::Broken;
    if (!chunks_.empty()) {
        out = std::move(chunks_.front());
        chunks_.pop_front();
        queued_ -= out.size();
        room_.notify_all();
        return Next::Piece;
    }
    if (spool_sent_ < spool_end_) {
        // Sent by the loop straight from the file (only this thread moves
        // the sent mark; the writer only adds past the end).
        fd = spool_.fd();
        at = spool_sent_;
        n = spool_end_ - spool_sent_;
        spool_sent_ = spool_end_;
        return Next::File;
    }
    if (state_ == State::Finished) {
        if (end_sent_) return Next::End;
        end_sent_ = true;
        out = "0\r\n\r\n";
        return Next::Piece;
    }
    return Next::Wait;
}

void HttpServer::stop() {
    impl_->stopping = true;
    impl_->wake();
}

}  // namespace tamro::shell
