// The reply envelope both page transports use, and the pieces the three
// shells share: the page's security policy and assets, the request line of
// the call stream, and the process-level helpers behind a restart.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib.h"
#include "util/error.h"
#include "util/json.h"
#include "util/json_writer.h"

namespace tamro {

// The reply envelope both page transports use:
// {"ok":true,"value":...} or {"ok":false,"error":...}.
struct Reply;
std::string reply_envelope(const Reply& r);
// The same, taking over a reply's written text instead of copying it (a
// large report's runs to a hundred megabytes).
std::string reply_envelope(Reply&& r);

}  // namespace tamro

namespace tamro::shell {

// The Content-Security-Policy of the page. Assets and the command channel
// come from the page's own origin (tamro://app in the window, the loopback
// address under serve); images may also be data: and blob: URLs. No remote
// origin, no inline script, no eval.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' tamro: data: blob:; style-src 'self' 'unsafe-inline'; "
    "font-src 'self' data:; connect-src 'self' tamro:";

// One embedded UI file answering a request path.
struct Asset {
    std::string_view body;
    std::string path;  // the file that answers, e.g. "index.html"
    const char* mime = "application/octet-stream";
};

// The MIME type for a file name, by its extension.
const char* mime_type_for(std::string_view path);

// Resolves a request path ("/", "/assets/index-1a2b.js", "/sales/new") in
// the embedded UI: the file itself, then the path with ".html" appended,
// then index.html, so that a reload on a client-side route shows the app.
// Query and fragment are ignored. nullopt only when the UI has no index.html.
std::optional<Asset> find_asset(std::string_view request_path);

// The largest request any shell takes: a `serve` body, a line of the
// `tamro call` stream. Larger ones are refused unread.
inline constexpr size_t kMaxRequestBytes = 16u * 1024u * 1024u;
inline constexpr const char* kRequestTooLarge = "the request is larger than 16 MiB";

// Requests nest arrays and objects at most this deep. Deeper text is refused
// before it is parsed, by every shell, with Validation "Request is nested too
// deeply": the JSON values' copies and destructors recurse.
inline constexpr int kMaxRequestDepth = 64;

// Whether JSON text opens more than kMaxRequestDepth arrays and objects
// inside one another (brackets within strings do not count).
bool nested_too_deeply(std::string_view text);

// The error value of such a request: {"kind": "Validation", "message": ...}.
Json too_deep_error();

// One request of the call stream: {"cmd": "...", "args": {...}}. args may be
// absent or null (an empty object). On failure, `error` is the reply's error
// value (a plain string, or the {"kind", "message"} of too_deep_error());
// null otherwise.
struct CallRequest {
    std::string cmd;
    Json args = Json::object();
    Json error;
    bool ok() const { return error.is_null(); }
};
CallRequest parse_call_request(std::string_view text);
CallRequest call_request_from(const Json& j);

// Moves the process's standard output aside so that nothing but replies
// reaches it: fd 1 is pointed at stderr and the returned descriptor (close-
// on-exec) carries the original stdout. -1 if it could not be done.
int take_stdout();
// Puts the original stdout back on fd 1 (before a re-exec).
void give_back_stdout(int saved_fd);

// Writes all of `text` to `fd` (the stdout take_stdout kept), again after
// an interrupted or short write. Any other failure ends it quietly (false):
// the reader has gone and there is no one left to tell.
bool write_all(int fd, std::string_view text);

// Sets the app up on `data_dir` for a shell without a window. On failure it
// writes why on stderr (the fatal start-up text when the schema failed, else
// "tamro: start-up failed: ...") and returns none: the shell exits 1.
std::unique_ptr<App> setup_or_report(const std::string& data_dir, Transport transport);

// Sets close-on-exec on every descriptor above stderr.
void mark_fds_cloexec();

// Replaces the process with a fresh copy of this executable and `argv`.
// Unblocks all signals and marks descriptors close-on-exec first. Returns
// only on failure.
Status reexec_self(const std::vector<std::string>& argv);

}  // namespace tamro::shell
