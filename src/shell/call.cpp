// `tamro call`: commands from the command line or from a stream on stdin.
//
//   tamro call COMMAND [JSON]   runs one command with the argument object JSON
//                               (default {}) and prints, as one line, the reply's
//                               value (success, exit 0) or its error (exit 1).
//                               Argument text that is not one JSON object is a
//                               usage error (exit 2), as is a wrong command line.
//   tamro call                  reads lines {"cmd": "...", "args": {...}} from
//                               stdin and answers each with one line holding
//                               the whole envelope {"ok":...}. One process
//                               serves the whole stream, so a `login` holds
//                               for the calls after it. Exit 0 at end of input.
//                               A line over 16 MiB is read through and
//                               answered {"ok":false,"error":"the request is
//                               larger than 16 MiB"}; the next line is served.
//
// Standard output carries replies only: anything else the process would
// write there is sent to stderr.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/registry.h"
#include "lib.h"
#include "shell/call.h"
#include "shell/call_runner.h"
#include "shell/envelope.h"

namespace tamro {

namespace {

void write_line(int fd, std::string text) {
    text += '\n';
    shell::write_all(fd, text);
}

// Standard output as a long reply's sink: each piece is written as it comes.
struct OutputSink final : TextSink {
    int fd;
    explicit OutputSink(int fd_) : fd(fd_) {}
    bool take(std::string_view piece) override { return shell::write_all(fd, piece); }
};

void call_usage() {
    std::fputs(
        "usage: tamro call COMMAND [JSON]   run one command; JSON is its argument object\n"
        "       tamro call                  answer {\"cmd\": ..., \"args\": {...}} lines from stdin\n",
        stderr);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return s;
}

// The lines of the call stream, each at most `limit` bytes: a longer one is
// read through to its end and thrown away, so memory stays bounded whatever
// comes in (a line without end, /dev/zero).
class LineReader {
public:
    enum class Got { Line, TooLong, End };
    LineReader(int fd, size_t limit) : fd_(fd), limit_(limit) {}

    Got next(std::string& line) {
        line.clear();
        bool too_long = false;
        for (;;) {
            if (pos_ < buf_.size()) {
                const char* start = buf_.data() + pos_;
                const size_t avail = buf_.size() - pos_;
                const void* nl = std::memchr(start, '\n', avail);
                const size_t take = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : avail;
                if (!too_long && line.size() + take > limit_) {
                    too_long = true;
                    line.clear();
                    line.shrink_to_fit();
                }
                if (!too_long) line.append(start, take);
                pos_ += take;
                if (nl) {
                    ++pos_;
                    return too_long ? Got::TooLong : Got::Line;
                }
            }
            if (eof_) {
                if (too_long) return Got::TooLong;
                return line.empty() ? Got::End : Got::Line;
            }
            buf_.resize(kChunk);
            pos_ = 0;
            ssize_t n;
            do n = ::read(fd_, buf_.data(), buf_.size());
            while (n < 0 && errno == EINTR);
            if (n <= 0) {
                eof_ = true;
                buf_.clear();
            } else {
                buf_.resize(static_cast<size_t>(n));
            }
        }
    }

private:
    static constexpr size_t kChunk = 1u << 16;
    int fd_;
    size_t limit_;
    std::string buf_;
    size_t pos_ = 0;
    bool eof_ = false;
};

}  // namespace

int run_call(const std::vector<std::string>& args) {
    if (args.size() > 2 || (!args.empty() && args[0].empty())) {
        call_usage();
        return 2;
    }
    Json call_args = Json::object();
    bool too_deep = false;
    if (args.size() == 2 && shell::nested_too_deeply(args[1])) {
        too_deep = true;
    } else if (args.size() == 2) {
        std::string why;
        if (!parse_request_json(args[1], call_args, &why)) {
            std::fprintf(stderr, "tamro call: the argument is not valid JSON: %s\n", why.c_str());
            return 2;
        }
        if (!call_args.is_object()) {
            std::fprintf(stderr, "tamro call: the argument must be one JSON object, e.g. {\"id\": \"...\"}\n");
            return 2;
        }
    }

    int out = shell::take_stdout();
    if (out < 0) out = STDOUT_FILENO;

    const std::string data_dir = resolve_data_dir();
    std::unique_ptr<App> owned = shell::setup_or_report(data_dir, Transport::Call);
    if (!owned) return 1;
    App& app = *owned;
    app.services.transport = Transport::Call;
    app.services.restart = nullptr;  // a one-shot process has nothing to restart

    // A long reply is written out as it is made, never held whole; one that
    // fails after its first part has gone leaves its line unfinished, ends
    // the line and says why on stderr.
    OutputSink sink(out);
    if (!args.empty()) {
        if (too_deep) {
            write_line(out, json_text(shell::too_deep_error()));
            return 1;
        }
        shell::CallRest rest = shell::run_call(app, args[0], call_args, sink, true);
        write_line(out, std::move(rest.text));
        if (rest.broken) std::fprintf(stderr, "tamro call: the reply broke off before its end\n");
        return rest.ok ? 0 : 1;
    }

    LineReader lines(STDIN_FILENO, shell::kMaxRequestBytes);
    std::string line;
    for (;;) {
        const LineReader::Got got = lines.next(line);
        if (got == LineReader::Got::End) break;
        if (got == LineReader::Got::TooLong) {
            write_line(out, reply_envelope(Reply{false, Json(shell::kRequestTooLarge)}));
            continue;
        }
        std::string_view text = trim(line);
        if (text.empty()) continue;
        shell::CallRequest req = shell::parse_call_request(text);
        if (!req.ok()) {
            write_line(out, reply_envelope(Reply{false, std::move(req.error)}));
            continue;
        }
        write_line(out, shell::run_call(app, req.cmd, req.args, sink).text);
    }
    return 0;
}

}  // namespace tamro
