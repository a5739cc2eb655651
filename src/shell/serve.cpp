// `tamro serve [--port N]`: the page and its commands over HTTP, for a
// browser on the same machine.
//
// Listens on 127.0.0.1 only (port 0 or none: any free port) and prints one
// line on stdout, the address to open:
//     http://127.0.0.1:PORT/?token=TOKEN
// TOKEN is 32 random bytes in hex, new at each launch, unless the
// environment variable TAMRO_SERVE_TOKEN holds one (a restart passes the
// token on that way so that an open page keeps working).
//
//   GET any path        the embedded UI (client-side routes get index.html);
//                       no token needed
//   GET /api/key-missing  a plain page saying the address lacks its token;
//                       the page goes there when it has none
//   POST /api/invoke/C  body: the argument object of command C;
//                       200 with the reply envelope {"ok":...}
//
// A command call is refused, with a short JSON body and without reaching
// the command, when the X-Tamro-Token header is missing or wrong (403), the
// Origin header is present and not this server's own (403), the body is not
// one JSON object (400), has a Content-Length that is not a plain number (400)
// or is over 16 MiB (413). Every request whose Host is
// not exactly 127.0.0.1:PORT or localhost:PORT is refused (403), which keeps
// other sites from reaching the server through a rebound DNS name; a request
// for a page that comes with a body (400) and any method but GET, HEAD and
// POST (404) are refused too. All but the body's own checks are made on the
// request line and headers, before any of the body is read: a refused
// request is answered at once, without 100 Continue, and closed, its body
// never read or kept. Refusals are logged, each kind at most once every few
// seconds with the count of those left out since.
//
// Connections are held by the server's loop (shell/http_server.h): clients
// that connect and wait, or send their headers slowly, are capped and cut
// off, and never hold a worker; the page's files are answered by the loop
// itself, so they come whatever the workers are doing. Commands run on the
// workers, the read-only ones on connections of their own
// (shell/call_runner.h).
//
// SIGINT and SIGTERM stop the server; in-flight calls finish first.
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "db/files.h"
#include "lib.h"
#include "shell/call_runner.h"
#include "shell/envelope.h"
#include "shell/http_server.h"
#include "shell/serve.h"
#include "util/log.h"

namespace tamro {

namespace {

constexpr const char* kTarget = "tamro_lib::shell::serve";
constexpr size_t kMaxBody = 16u * 1024u * 1024u;
constexpr const char* kInvokePrefix = "/api/invoke/";

using shell::HttpRequest;
using shell::HttpResponse;

// Replies go out as they are, never compressed: over loopback compressing
// only delays the page.
constexpr const char* kJsonReply = "application/json; charset=utf-8";

// Where the page sends a tab that has no key (a bookmark, an address typed or
// copied without ?token=, a tab left open across a restart): plain HTML, no
// script, so it shows even when nothing else can be asked of this server.
constexpr const char* kKeyMissingPath = "/api/key-missing";
constexpr const char* kKeyMissingPage = R"(<!doctype html>
<html lang="en-IN">
<head><meta charset="utf-8"><title>Tamro — open the address with its key</title></head>
<body>
<h1>This address lacks the key</h1>
<p>Tamro answers only the address that <code>tamro serve</code> printed when it started: the one that ends in
<code>?token=</code> followed by a long key. A bookmark, a new tab or an address copied without its end has no key,
and the key changes each time <code>tamro serve</code> starts again.</p>
<p>Open the address that <code>tamro serve</code> printed, or use the Tamro window.</p>
</body>
</html>
)";

Result<std::string> make_token() {
    if (const char* t = std::getenv("TAMRO_SERVE_TOKEN"); t && *t) {
        std::string s(t);
        for (char c : s) {
            bool fine = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
                        c == '_' || c == '.' || c == '~';
            if (!fine) return validation("TAMRO_SERVE_TOKEN may hold only letters, digits and - _ . ~");
        }
        if (s.size() < 16) return validation("TAMRO_SERVE_TOKEN must be at least 16 characters long");
        return s;
    }
    unsigned char bytes[32];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return io_error(std::string("getrandom: ") + std::strerror(errno));
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (unsigned char b : bytes) {
        s += hex[b >> 4];
        s += hex[b & 15];
    }
    return s;
}

// Compares in time that depends only on the lengths.
bool same_secret(const std::string& given, const std::string& expected) {
    volatile unsigned char diff = given.size() == expected.size() ? 0 : 1;
    const size_t n = expected.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        diff = diff | (g ^ static_cast<unsigned char>(expected[i]));
    }
    return diff == 0;
}

HttpResponse refusal(int status, std::string_view why) {
    HttpResponse r;
    r.status = status;
    Json j = Json::object();
    j["error"] = std::string(why);
    r.body = json_text(j);
    r.content_type = "application/json";
    return r;
}

int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const int saved = errno;
    const char c = 's';
    ssize_t n = ::write(g_stop_pipe[1], &c, 1);
    (void)n;
    errno = saved;
}

// The log of refused requests: a line for a kind of refusal at most once
// every `every`, carrying the count of those of that kind left out since
// the last; flush() writes the counts still untold. A flood of refused
// requests thus costs the log a line now and then, never one each.
class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit RefusalLog(Clock::duration every) : every_(every) {}

    // A refusal of kind `what` (the log line's text), with one detail.
    void note(const std::string& what, std::string_view detail_name, std::string detail) {
        const auto now = Clock::now();
        uint64_t left_out = 0;
        {
            std::lock_guard<std::mutex> g(mu_);
            Kind& k = kinds_[what];
            if (k.logged && now - k.last < every_) {
                ++k.left_out;
                return;
            }
            k.logged = true;
            k.last = now;
            left_out = k.left_out;
            k.left_out = 0;
        }
        if (left_out == 0) log::warn(kTarget, what, {{detail_name, std::move(detail)}});
        else log::warn(kTarget, what, {{detail_name, std::move(detail)}, {"left_out", std::to_string(left_out)}});
    }

    void flush() {
        std::map<std::string, uint64_t> untold;
        {
            std::lock_guard<std::mutex> g(mu_);
            for (auto& [what, k] : kinds_) {
                if (k.left_out > 0) untold.emplace(what, k.left_out);
                k.left_out = 0;
            }
        }
        for (const auto& [what, n] : untold) log::warn(kTarget, what, {{"left_out", std::to_string(n)}});
    }

private:
    struct Kind {
        bool logged = false;
        Clock::time_point last;
        uint64_t left_out = 0;
    };
    const Clock::duration every_;
    std::mutex mu_;
    std::map<std::string, Kind> kinds_;
};

struct ServeState {
    App* app = nullptr;
    std::string token;
    int port = 0;
    std::string host_ip, host_name, origin_ip, origin_name;
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> stop_requested{false};
    RefusalLog refusals{std::chrono::seconds(5)};
};

HttpResponse page_file(const HttpRequest& req) {
    if (req.path == kKeyMissingPath) {
        HttpResponse r;
        r.status = 403;
        r.static_body = kKeyMissingPage;
        r.content_type = "text/html; charset=utf-8";
        r.headers = {{"Content-Security-Policy", "default-src 'none'"},
                     {"X-Content-Type-Options", "nosniff"},
                     {"X-Frame-Options", "DENY"},
                     {"Cache-Control", "no-store"}};
        return r;
    }
    auto asset = shell::find_asset(req.path);
    if (!asset) return refusal(404, "not found");
    // The embedded files are served as they are: compressing the bundle on
    // every request costs more than sending it over loopback.
    HttpResponse r;
    r.static_body = asset->body;
    r.content_type = asset->mime;
    r.headers = {{"Content-Security-Policy", shell::kContentSecurityPolicy},
                 {"X-Content-Type-Options", "nosniff"},
                 {"X-Frame-Options", "DENY"},
                 {"Referrer-Policy", "no-referrer"},
                 {"Cache-Control", "no-cache"}};
    return r;
}

// The checks every request passes on its request line and headers, before
// any of its body is read (the server's loop asks): a refusal, or none.
std::optional<HttpResponse> refused(const HttpRequest& req, ServeState& st) {
    const std::string host = req.header("Host");
    if (req.header_count("Host") != 1 || (host != st.host_ip && host != st.host_name)) {
        st.refusals.note("request refused: foreign Host", "host", host);
        return refusal(403, "forbidden: unexpected Host header");
    }
    if (req.method == "GET" || req.method == "HEAD") {
        // The page's files are asked for without a body.
        const std::string length = req.header("Content-Length");
        if (req.has_header("Transfer-Encoding") || length.find_first_not_of('0') != std::string::npos)
            return refusal(400, "a request for a page carries no body");
        return std::nullopt;
    }
    if (req.method != "POST") return refusal(404, "not found");
    if (req.has_header("Origin")) {
        const std::string origin = req.header("Origin");
        if (req.header_count("Origin") != 1 || (origin != st.origin_ip && origin != st.origin_name)) {
            st.refusals.note("request refused: foreign Origin", "origin", origin);
            return refusal(403, "forbidden: foreign origin");
        }
    }
    if (req.header_count("X-Tamro-Token") != 1 || !same_secret(req.header("X-Tamro-Token"), st.token)) {
        st.refusals.note("request refused: missing or wrong token", "path", req.path);
        return refusal(403, "forbidden: missing or wrong X-Tamro-Token");
    }
    if (req.path.rfind(kInvokePrefix, 0) != 0) return refusal(404, "not found");
    return std::nullopt;
}

HttpResponse reply_head() {
    HttpResponse res;
    res.content_type = kJsonReply;
    res.headers = {{"Cache-Control", "no-store"}};
    return res;
}

// A long reply's way out: at its first piece the reply's head is sent and
// the body follows chunked, a piece at a time, as the command writes it.
class ChunkedSink final : public TextSink {
public:
    bool take(std::string_view piece) override {
        if (!stream_ && !refused_) {
            stream_ = shell::HttpServer::open_stream(reply_head());
            refused_ = !stream_;
        }
        if (stream_) return stream_->write(piece);
        // No stream here (HTTP/1.0): the pieces are kept for a whole reply.
        held_.append(piece);
        return true;
    }
    const std::shared_ptr<shell::ReplyStream>& stream() const { return stream_; }
    std::string& held() { return held_; }

private:
    std::shared_ptr<shell::ReplyStream> stream_;
    bool refused_ = false;
    std::string held_;
};

// A POST its head let through: its path begins with kInvokePrefix.
HttpResponse invoke(const HttpRequest& req, ServeState& st) {
    const std::string name = req.path.substr(std::strlen(kInvokePrefix));
    // A reply too long to hold goes out as it is written; a short one is
    // handed over whole, without a copy.
    HttpResponse res = reply_head();
    if (shell::nested_too_deeply(req.body)) {
        res.shared_body = std::make_shared<const std::string>(reply_envelope(Reply{false, shell::too_deep_error()}));
        return res;
    }
    Json args;
    if (!parse_request_json(req.body, args) || !args.is_object())
        return refusal(400, "the request body must be one JSON object");
    ChunkedSink sink;
    shell::CallRest rest = shell::run_call(*st.app, name, args, sink);
    if (const auto& stream = sink.stream()) {
        if (rest.broken || !stream->write(rest.text)) stream->abort();
        else stream->finish();
        return res;  // not sent: its head went with the stream
    }
    if (rest.broken) return refusal(500, "internal error");
    std::string& held = sink.held();
    if (held.empty()) {
        res.shared_body = std::make_shared<const std::string>(std::move(rest.text));
    } else {
        held += rest.text;
        res.shared_body = std::make_shared<const std::string>(std::move(held));
    }
    return res;
}

// The port this store was served on last time, kept beside the store, so the
// page's address stays the same across restarts: what the page keeps for its
// address (the bill in progress, held bills) is there again after a restart.
// 0 when none is kept.
int remembered_port(const std::string& data_dir) {
    // Read only when a regular file: a FIFO left at the name would hold the
    // start for ever.
    auto text = db::read_own_file(data_dir + "/serve.port", 64);
    if (!text.ok()) {
        log::warn(kTarget, "the remembered port is not read", {{"e", text.error().display()}});
        return 0;
    }
    if (!*text) return 0;
    const int p = std::atoi((*text)->c_str());
    return p >= 1024 && p <= 65535 ? p : 0;
}

void remember_port(const std::string& data_dir, int port) {
    Status st = db::write_own_file(data_dir + "/serve.port", std::to_string(port) + "\n");
    if (!st.ok()) log::warn(kTarget, "the port is not remembered", {{"e", st.error().display()}});
}

// A request its head let through (refused() above): a GET or HEAD for a
// page's file, or a POST of a command.
HttpResponse route(const HttpRequest& req, ServeState& st) {
    if (req.method == "GET" || req.method == "HEAD") return page_file(req);
    return invoke(req, st);
}

}  // namespace

int run_serve(const std::vector<std::string>& argv, int port) {
    auto token = make_token();
    if (!token.ok()) {
        std::fprintf(stderr, "tamro serve: %s\n", token.error().display().c_str());
        return 2;
    }

    // Ctrl-C and SIGTERM only post a byte to this pipe; a thread of ours
    // reads it and stops the server, so in-flight calls finish. (Libraries
    // start threads of their own before we run, so blocking the signals and
    // waiting for them would not catch them all.)
    if (::pipe2(g_stop_pipe, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "tamro serve: pipe: %s\n", std::strerror(errno));
        return 1;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    const int out = shell::take_stdout();

    const std::string data_dir = resolve_data_dir();
    std::unique_ptr<App> owned = shell::setup_or_report(data_dir, Transport::Serve);
    if (!owned) return 1;
    App& app = *owned;

    ServeState st;
    st.app = &app;
    st.token = *token;

    shell::HttpLimits limits;
    limits.max_body = kMaxBody;
    // Reads beyond the readers wait for one on their worker: workers enough
    // that a crowd of reports never leaves a bill without one.
    limits.workers = 8 * kReaderConnections;
    // What a slow client has not taken of a long reply waits beside the
    // store, not in memory (/tmp may be).
    limits.spool_dir = data_dir;
    // What clients that stop reading may keep there in all, when a test
    // bounds it (bytes); else a quarter of that disk's free space.
    if (const char* bound = std::getenv("TAMRO_TEST_SPOOL_LIMIT"); bound && *bound)
        limits.spool_limit = std::strtoull(bound, nullptr, 10);
    // The least time a request's body has to arrive whole, when a test
    // shortens it (seconds).
    if (const char* least = std::getenv("TAMRO_TEST_BODY_SECONDS"); least && *least)
        limits.body_seconds = std::atoi(least);
    shell::HttpHandlers handlers;
    handlers.check = [&st](const HttpRequest& req) { return refused(req, st); };
    handlers.handle = [&st](const HttpRequest& req) { return route(req, st); };
    // The page's own files (and refusals) are answered by the server's
    // loop: no busy worker ever holds the page back from loading.
    handlers.is_quick = [](const HttpRequest& req) { return req.method != "POST"; };
    handlers.refusal = [](int status, std::string_view why) {
        return refusal(status, status == 413 ? std::string_view("the request body is larger than 16 MiB") : why);
    };
    shell::HttpServer svr(limits, std::move(handlers));

    // A port asked for is used or refused; otherwise last time's, when free.
    const int kept = port == 0 ? remembered_port(data_dir) : 0;
    auto bound = svr.bind("127.0.0.1", kept != 0 ? kept : port);
    if (!bound.ok() && kept != 0) bound = svr.bind("127.0.0.1", 0);
    if (!bound.ok()) {
        std::fprintf(stderr, "tamro serve: %s\n", bound.error().display().c_str());
        return 1;
    }
    st.port = *bound;
    if (port == 0) remember_port(data_dir, st.port);
    st.host_ip = "127.0.0.1:" + std::to_string(st.port);
    st.host_name = "localhost:" + std::to_string(st.port);
    st.origin_ip = "http://" + st.host_ip;
    st.origin_name = "http://" + st.host_name;
    shell::mark_fds_cloexec();

    // A restart lets the reply of restart_app go out, stops the server and
    // then replaces the process (see below), keeping port and token.
    app.services.transport = Transport::Serve;
    app.services.restart = [&svr, &st]() -> Status {
        st.restart_requested = true;
        svr.stop();
        return {};
    };

    std::thread stop_watch([&svr, &st] {
        char c = 0;
        while (::read(g_stop_pipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        if (c == 's') {
            st.stop_requested = true;
            svr.stop();
        }
    });

    const std::string url = "http://127.0.0.1:" + std::to_string(st.port) + "/?token=" + st.token;
    shell::write_all(out >= 0 ? out : STDOUT_FILENO, url + "\n");
    app.start_background();
    log::info(kTarget, "serving", {{"port", std::to_string(st.port)}});

    bool listened = svr.run();
    const bool by_signal = st.stop_requested;
    st.refusals.flush();

    if (!by_signal) {
        const char quit = 'q';
        while (::write(g_stop_pipe[1], &quit, 1) < 0 && errno == EINTR) {
        }
    }
    stop_watch.join();

    if (st.restart_requested) {
        log::info(kTarget, "restarting");
        app.stop_background();
        {
            DbLock lock = lock_db(app.db);
            app.db.conn.close();
        }
        std::vector<std::string> args = {argv.empty() ? std::string("tamro") : argv[0], "serve", "--port",
                                         std::to_string(st.port)};
        ::setenv("TAMRO_SERVE_TOKEN", st.token.c_str(), 1);
        shell::give_back_stdout(out);
        Status s = shell::reexec_self(args);
        std::fprintf(stderr, "tamro serve: %s\n", s.ok() ? "restart failed" : s.error().display().c_str());
        return 1;
    }
    log::info(kTarget, "stopped");
    return listened || by_signal ? 0 : 1;
}

}  // namespace tamro
