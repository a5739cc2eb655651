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
// other sites from reaching the server through a rebound DNS name.
//
// SIGINT and SIGTERM stop the server; in-flight calls finish first.
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "commands/registry.h"
#include "domain/stock/inventory.h"
#include "domain/stock/stock.h"
#include "lib.h"
#include "shell/common.h"
#include "shell/http.h"
#include "shell/shells.h"
#include "util/lazy_libs.h"
#include "util/log.h"

namespace tamro {

namespace {

constexpr const char* kTarget = "tamro_lib::shell::serve";
constexpr size_t kMaxBody = 16u * 1024u * 1024u;
constexpr const char* kInvokePrefix = "/api/invoke/";
constexpr time_t kReadTimeoutSeconds = 5;
constexpr size_t kWorkers = 64;

// A reply this long (a purchase suggestion over the whole store runs to
// tens of MB) leaves its freed tree spread over the worker's heap; the
// free pages are given back to the system after it.
constexpr size_t kLargeReply = 1u << 20;

// Replies go out as they are: the library compresses "application/json"
// bodies for a client that accepts brotli, at its slowest setting (over a
// second for a reply of half a megabyte), which over loopback only delays
// the page. It leaves this spelling of the same type alone.
constexpr const char* kJsonReply = "application/json; charset=utf-8";

void give_back_free_memory() { ::malloc_trim(0); }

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

void refuse(httplib::Response& res, int status, const std::string& why) {
    res.status = status;
    Json j = Json::object();
    j["error"] = why;
    res.set_content(json_text(j), "application/json");
}

int g_stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
    const int saved = errno;
    const char c = 's';
    ssize_t n = ::write(g_stop_pipe[1], &c, 1);
    (void)n;
    errno = saved;
}

void write_all(int fd, const std::string& s) {
    const char* p = s.data();
    size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

struct ServeState {
    App* app = nullptr;
    std::string token;
    int port = 0;
    std::atomic<bool> restart_requested{false};
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> listen_returned{false};
};

void install_routes(httplib::Server& svr, ServeState& st) {
    const std::string host_ip = "127.0.0.1:" + std::to_string(st.port);
    const std::string host_name = "localhost:" + std::to_string(st.port);
    const std::string origin_ip = "http://" + host_ip;
    const std::string origin_name = "http://" + host_name;

    svr.set_payload_max_length(kMaxBody);
    svr.set_keep_alive_timeout(2);
    // A client that stops sending in the middle of its headers or body is
    // dropped after a few seconds, and there are workers enough that a few
    // such clients never hold up the page's own requests.
    svr.set_read_timeout(kReadTimeoutSeconds, 0);
    svr.set_write_timeout(kReadTimeoutSeconds, 0);
    svr.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };

    svr.set_pre_routing_handler([=, &st](const httplib::Request& req, httplib::Response& res) {
        using HR = httplib::Server::HandlerResponse;
        const std::string host = req.get_header_value("Host");
        if (req.get_header_value_count("Host") != 1 || (host != host_ip && host != host_name)) {
            log::warn(kTarget, "request refused: foreign Host", {{"host", host}});
            refuse(res, 403, "forbidden: unexpected Host header");
            return HR::Handled;
        }
        // The library reads "-5" as a huge length and answers 413; a length
        // that is not a plain number is a malformed request.
        if (req.has_header("Content-Length")) {
            const std::string len = req.get_header_value("Content-Length");
            if (req.get_header_value_count("Content-Length") != 1 || len.empty() || len.size() > 19 ||
                len.find_first_not_of("0123456789") != std::string::npos) {
                refuse(res, 400, "bad Content-Length");
                return HR::Handled;
            }
        }
        if (req.method != "POST") return HR::Unhandled;
        if (req.has_header("Origin")) {
            const std::string origin = req.get_header_value("Origin");
            if (req.get_header_value_count("Origin") != 1 || (origin != origin_ip && origin != origin_name)) {
                log::warn(kTarget, "request refused: foreign Origin", {{"origin", origin}});
                refuse(res, 403, "forbidden: foreign origin");
                return HR::Handled;
            }
        }
        if (req.get_header_value_count("X-Tamro-Token") != 1 ||
            !same_secret(req.get_header_value("X-Tamro-Token"), st.token)) {
            log::warn(kTarget, "request refused: missing or wrong token", {{"path", req.path}});
            refuse(res, 403, "forbidden: missing or wrong X-Tamro-Token");
            return HR::Handled;
        }
        return HR::Unhandled;
    });

    svr.Get(kKeyMissingPath, [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content(kKeyMissingPage, "text/html; charset=utf-8");
        res.set_header("Content-Security-Policy", "default-src 'none'");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Cache-Control", "no-store");
    });

    svr.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
        auto asset = shell::find_asset(req.path);
        if (!asset) {
            refuse(res, 404, "not found");
            return;
        }
        res.status = 200;
        // The embedded files are served as they are: compressing the bundle
        // on every request costs more than sending it over loopback. A
        // content provider of known length is never compressed by the library.
        std::string_view body(asset->body.data(), asset->body.size());
        res.set_content_provider(body.size(), asset->mime,
                                 [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                     sink.write(body.data() + offset, std::min(length, body.size() - offset));
                                     return true;
                                 });
        res.set_header("Content-Security-Policy", shell::kContentSecurityPolicy);
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
        res.set_header("Cache-Control", "no-cache");
    });

    // The body is read here, not by the library, so that a chunked body is
    // held to the same limit as one with a Content-Length.
    svr.Post(".*", [&st](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        if (req.path.rfind(kInvokePrefix, 0) != 0) {
            refuse(res, 404, "not found");
            return;
        }
        const std::string name = req.path.substr(std::strlen(kInvokePrefix));
        std::string body;
        bool too_big = false;
        const bool read = reader([&](const char* data, size_t len) {
            if (body.size() + len > kMaxBody) {
                too_big = true;
                return false;
            }
            body.append(data, len);
            return true;
        });
        // The library itself refuses a Content-Length over the limit (413).
        if (too_big || res.status == 413) {
            refuse(res, 413, "the request body is larger than 16 MiB");
            return;
        }
        if (!read) {
            refuse(res, 400, "the request body could not be read");
            return;
        }
        Reply r;
        if (shell::nested_too_deeply(body)) {
            r = Reply{false, shell::too_deep_error()};
        } else {
            Json args;
            if (!parse_request_json(body, args) || !args.is_object()) {
                refuse(res, 400, "the request body must be one JSON object");
                return;
            }
            Ctx ctx = st.app->ctx();
            r = dispatch(ctx, name, args);
        }
        // The reply's tree is freed before the text is sent. A large text
        // is handed to the library without a copy; a small one is copied,
        // which the library still sends while it stops for a restart.
        auto text = std::make_shared<const std::string>(reply_envelope(std::move(r)));
        r = Reply{};
        body = std::string();
        res.status = 200;
        if (text->size() < kLargeReply) {
            res.set_content(*text, kJsonReply);
        } else {
            give_back_free_memory();
            res.set_content_provider(text->size(), kJsonReply,
                                     [text](size_t offset, size_t length, httplib::DataSink& sink) {
                                         sink.write(text->data() + offset, std::min(length, text->size() - offset));
                                         return true;
                                     });
        }
        res.set_header("Cache-Control", "no-store");
    });

    // Refusals the library makes itself (oversized body, bad request line)
    // get the same short JSON body as ours.
    using HR = httplib::Server::HandlerResponse;
    svr.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return HR::Unhandled;
        const char* why = res.status == 413   ? "the request body is larger than 16 MiB"
                          : res.status == 404 ? "not found"
                                              : "request refused";
        refuse(res, res.status, why);
        return HR::Handled;
    }));
    svr.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        refuse(res, 500, "internal error");
    });
}

}  // namespace

int run_serve(const std::vector<std::string>& argv, int port) {
    // The HTTP library is loaded now, not at every start of the program.
    if (!lazy::httplib_loaded()) {
        std::fprintf(stderr, "tamro serve: the web server library could not be loaded: %s\n",
                     lazy::httplib_load_error().c_str());
        return 1;
    }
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
    SetupOutcome setup = setup_app(data_dir, Transport::Serve);
    if (!setup.app) {
        AppError e = setup.error.value_or(internal("set-up failed"));
        if (setup.schema_failed) std::fprintf(stderr, "%s\n", fatal_dialog_text(e, data_dir).c_str());
        else std::fprintf(stderr, "tamro: start-up failed: %s\n", e.display().c_str());
        return 1;
    }
    App& app = *setup.app;
    start_stock_search_warmup(app.db);

    httplib::Server svr;
    // The header and the body of a reply go out in separate writes; with
    // Nagle's algorithm on, the body waits for the client's delayed
    // acknowledgement of the header (40 ms on Linux) on a kept-open
    // connection. Set on the listening socket, which its accepted sockets
    // inherit; it must be set before the socket is made.
    svr.set_tcp_nodelay(true);
    ServeState st;
    st.app = &app;
    st.token = *token;

    if (port == 0) {
        st.port = svr.bind_to_any_port("127.0.0.1");
        if (st.port <= 0) {
            std::fprintf(stderr, "tamro serve: cannot listen on 127.0.0.1\n");
            return 1;
        }
    } else {
        if (!svr.bind_to_port("127.0.0.1", port)) {
            std::fprintf(stderr, "tamro serve: cannot listen on 127.0.0.1:%d\n", port);
            return 1;
        }
        st.port = port;
    }
    shell::mark_fds_cloexec();

    // A restart lets the reply of restart_app go out, stops the server and
    // then replaces the process (see below), keeping port and token.
    app.services.transport = Transport::Serve;
    app.services.restart = [&svr, &st]() -> Status {
        st.restart_requested = true;
        svr.stop();
        return {};
    };

    install_routes(svr, st);

    std::thread stop_watch([&svr, &st] {
        char c = 0;
        while (::read(g_stop_pipe[0], &c, 1) < 0 && errno == EINTR) {
        }
        if (c == 's') {
            st.stop_requested = true;
            // A signal can come as soon as the address is printed, before the
            // server is listening, and stopping a server that is not running
            // yet does nothing: wait until it runs (or listening gave up).
            while (!svr.is_running() && !st.listen_returned) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            svr.stop();
        }
    });

    const std::string url = "http://127.0.0.1:" + std::to_string(st.port) + "/?token=" + st.token;
    write_all(out >= 0 ? out : STDOUT_FILENO, url + "\n");
    app.stock_check = start_stock_balance_check(app.db);
    log::info(kTarget, "serving", {{"port", std::to_string(st.port)}});

    bool listened = svr.listen_after_bind();
    st.listen_returned = true;
    const bool by_signal = st.stop_requested;

    if (!by_signal) {
        const char quit = 'q';
        while (::write(g_stop_pipe[1], &quit, 1) < 0 && errno == EINTR) {
        }
    }
    stop_watch.join();

    if (st.restart_requested) {
        log::info(kTarget, "restarting");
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
