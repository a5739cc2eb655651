// The reply envelope and the pieces every shell shares (see shell/envelope.h).
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/registry.h"
#include "lib.h"
#include "shell/envelope.h"
#include "util/embedded.h"

namespace tamro {

namespace {
// The envelope's opening, up to the value or the error. A success gets {"ok":true,"value": and a
// failure gets {"ok":false,"error":. Every caller closes it with exactly one '}'.
std::string_view envelope_head(const Reply& r) { return r.ok ? "{\"ok\":true,\"value\":" : "{\"ok\":false,\"error\":"; }
}  // namespace

std::string reply_envelope(const Reply& r) {
    const std::string_view head = envelope_head(r);
    std::string out;
    // When the value is already text, the buffer is sized once for the head, the text and the
    // closing brace. Otherwise it grows as append_reply_text writes.
    if (r.text) out.reserve(head.size() + r.text->size() + 1);
    out += head;
    append_reply_text(out, r);
    out += '}';
    return out;
}

// The rvalue form reuses the reply's own text buffer and puts the head in front of it, instead of
// building a second string of the same length. A reply without text falls back to the const form.
std::string reply_envelope(Reply&& r) {
    if (!r.text) return reply_envelope(static_cast<const Reply&>(r));
    std::string out = std::move(*r.text);
    // Leaves `r` holding no text at all rather than a moved-from string. Only r.ok is read after
    // this, by envelope_head.
    r.text.reset();
    out.insert(0, envelope_head(r));
    out += '}';
    return out;
}

namespace shell {

const char* mime_type_for(std::string_view path) {
    struct Entry {
        std::string_view ext;
        const char* mime;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".ttf", "font/ttf"},
        {".otf", "font/otf"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".pdf", "application/pdf"},
    };
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // Only a dot after the last slash starts an extension. So "v1.2/readme" has none and gets
    // application/octet-stream. "a.tar.gz" is looked up as ".gz".
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string ext(path.substr(dot));
    // Case is folded before the lookup, so "LOGO.PNG" matches ".png". An extension not in the
    // table falls through to octet-stream.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& e : kTypes)
        if (e.ext == ext) return e.mime;
    return "application/octet-stream";
}

std::optional<Asset> find_asset(std::string_view request_path) {
    std::string_view p = request_path;
    // The query and fragment are cut off and leading slashes stripped. For example,
    // "/stock/list?x=1#top" is looked up as "stock/list".
    if (size_t q = p.find_first_of("?#"); q != std::string_view::npos) p = p.substr(0, q);
    while (!p.empty() && p.front() == '/') p.remove_prefix(1);
    const embedded::File* table = embedded::ui_files();
    // An empty path is refused here, so "/" or "" skips the first two tries and goes straight to
    // index.html.
    auto hit = [&](std::string path) -> std::optional<Asset> {
        if (path.empty()) return std::nullopt;
        auto body = embedded::find(table, path);
        if (!body) return std::nullopt;
        Asset a;
        a.body = *body;
        a.mime = mime_type_for(path);
        a.path = std::move(path);
        return a;
    };
    // Tries the path as given, then with ".html" added (except for a folder path ending in '/'),
    // and last index.html. So "stock/list" may find "stock/list.html", and any unknown path still
    // gets the page.
    if (auto a = hit(std::string(p))) return a;
    if (!p.empty() && p.back() != '/')
        if (auto a = hit(std::string(p) + ".html")) return a;
    return hit("index.html");
}

CallRequest call_request_from(const Json& j) {
    CallRequest r;
    if (!j.is_object()) {
        r.error = "a request must be one JSON object {\"cmd\": ..., \"args\": {...}}";
        return r;
    }
    auto c = j.find("cmd");
    if (c == j.end() || !c->is_string()) {
        r.error = "the request has no \"cmd\" text";
        return r;
    }
    r.cmd = c->get<std::string>();
    auto a = j.find("args");
    // A missing or null "args" is accepted and leaves args at CallRequest's default; a number or
    // array there is an error.
    if (a == j.end() || a->is_null()) return r;
    if (!a->is_object()) {
        r.error = "\"args\" must be a JSON object";
        return r;
    }
    r.args = *a;
    return r;
}

// Counts bracket depth by scanning the text without parsing it, so a deeply nested request is
// refused before the parser recurses into it. Brackets inside strings are skipped, and so is the
// character after a backslash. For example, {"a":"[[[["} reaches depth 1 only. The scan stops at
// the first opening bracket past kMaxRequestDepth.
bool nested_too_deeply(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxRequestDepth) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

Json too_deep_error() { return serialize_app_error(validation("Request is nested too deeply")); }

CallRequest parse_call_request(std::string_view text) {
    // The depth check comes first, so the JSON parser never sees over-deep text.
    if (nested_too_deeply(text)) {
        CallRequest r;
        r.error = too_deep_error();
        return r;
    }
    Json j;
    if (!parse_request_json(text, j)) {
        CallRequest r;
        r.error = "the request is not valid JSON";
        return r;
    }
    return call_request_from(j);
}

// Keeps a close-on-exec duplicate of standard output at descriptor 3 or above, then points
// descriptor 1 at stderr. Stray writes to stdout then land on stderr, while replies go through the
// returned descriptor. The flush sends what stdio already holds to the real output first. Returns
// -1, with descriptor 1 unchanged, when either step fails.
int take_stdout() {
    std::fflush(stdout);
    int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0) return -1;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(saved);
        return -1;
    }
    return saved;
}

void give_back_stdout(int saved_fd) {
    if (saved_fd < 0) return;
    std::fflush(stdout);
    ::dup2(saved_fd, STDOUT_FILENO);
}

// Loops over short writes and retries after EINTR. Any other error returns false, possibly after
// part of the text has gone out.
bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::unique_ptr<App> setup_or_report(const std::string& data_dir, Transport transport) {
    // A start held up by another process says so once, before anything else.
    bool said = false;
    // Only the first progress message from setup is printed; later ones are dropped.
    SetupOutcome setup = setup_app(data_dir, transport, [&said](const std::string& text) {
        if (said) return;
        said = true;
        std::fprintf(stderr, "tamro: %s\n", text.c_str());
        std::fflush(stderr);
    });
    if (!setup.app) {
        AppError e = setup.error.value_or(internal("set-up failed"));
        if (setup.schema_failed)
            std::fprintf(stderr, "%s\n", fatal_dialog_text(e, data_dir, setup.store_unreadable).c_str());
        else std::fprintf(stderr, "tamro: start-up failed: %s\n", e.display().c_str());
    }
    // A notice is printed whether or not setup succeeded. On failure the returned pointer is null
    // after the error has been printed.
    if (setup.notice) std::fprintf(stderr, "tamro: %s\n", setup.notice->c_str());
    return std::move(setup.app);
}

// Marks every descriptor above 2 close-on-exec, so only stdin, stdout and stderr pass to an exec'd
// program. The listing's own descriptor is skipped. Without /proc, every number from 3 up to the
// open-file limit (capped at 65536) is tried.
void mark_fds_cloexec() {
    DIR* d = ::opendir("/proc/self/fd");
    if (!d) {
        long max = ::sysconf(_SC_OPEN_MAX);
        if (max < 0 || max > 65536) max = 65536;
        for (int fd = 3; fd < max; ++fd) {
            int fl = ::fcntl(fd, F_GETFD);
            if (fl >= 0) ::fcntl(fd, F_SETFD, fl | FD_CLOEXEC);
        }
        return;
    }
    int own = ::dirfd(d);
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (!end || *end || end == e->d_name || fd <= 2 || fd == own) continue;
        int fl = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (fl >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, fl | FD_CLOEXEC);
    }
    ::closedir(d);
}

Status reexec_self(const std::vector<std::string>& argv) {
    if (argv.empty()) return internal("cannot restart: no command line");
    std::vector<char*> cargv;
    cargv.reserve(argv.size() + 1);
    // execv takes non-const pointers; the strings stay owned by `argv` and live through the call.
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);

    // Buffered stdio output would be lost on exec, so it is flushed first.
    std::fflush(stdout);
    std::fflush(stderr);
    mark_fds_cloexec();
    // The mask and ignored dispositions survive exec; the new process starts clean.
    sigset_t all;
    sigfillset(&all);
    sigset_t old;
    pthread_sigmask(SIG_UNBLOCK, &all, &old);
    ::execv("/proc/self/exe", cargv.data());
    int err = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return io_error(std::string("cannot restart: ") + std::strerror(err));
}

}  // namespace shell
}  // namespace tamro
