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
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "commands/registry.h"
#include "lib.h"
#include "shell/call.h"
#include "shell/call_runner.h"
#include "shell/envelope.h"
#include "shell/spool_file.h"
#include "util/user_words.h"

namespace tamro {

namespace {

void write_line(int fd, std::string text) {
    text += '\n';
    shell::write_all(fd, text);
}

// Standard output as a long reply's sink: each piece is written as it
// comes. A reader that stops taking them (a pipe nobody reads) is waited
// for `kLag` in all over a reply; after that the rest of the reply is kept
// in a nameless file in the data folder, so that the command, and the read
// of the store under it, ends instead of holding the store's log back for
// as long as the reader likes. What was kept goes out once the command is
// done, as fast as the reader takes it, before the rest of the reply.
//
// The reader is timed without touching the flags of standard output's own
// open file description: that is shared with whoever else holds it (stderr
// under `2>&1`, a sibling writing to the same pipe, the caller after we
// are gone), and a write of theirs must never meet EAGAIN because of us.
// A pipe is written through a description of its own, opened afresh
// without blocking; a socket is sent to with MSG_DONTWAIT. When neither
// can be had the reply is written as to a file: blocking, untimed.
class OutputSink final : public TextSink {
public:
    static constexpr std::chrono::milliseconds kLag{250};
    // The spool file is read back in runs of this size.
    static constexpr size_t kSpoolRun = 1u << 20;

    OutputSink(int fd, std::string spool_dir) : fd_(fd), spool_dir_(std::move(spool_dir)) {
        struct stat st {};
        // A file or a terminal never holds a write for long; a pipe or a
        // socket does for as long as its reader lags.
        if (::fstat(fd_, &st) != 0) return;
        if (S_ISFIFO(st.st_mode)) kind_ = Kind::Pipe;
        else if (S_ISSOCK(st.st_mode)) kind_ = Kind::Socket;
    }
    ~OutputSink() override {
        end_reply();
        if (spool_fd_ >= 0) ::close(spool_fd_);
        if (pipe_fd_ >= 0) ::close(pipe_fd_);
    }
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Around each command: its pieces are written without blocking, so that
    // a lagging reader can be timed.
    void begin_reply() {
        lag_left_ = kLag;
        failed_ = false;
        if (kind_ == Kind::Pipe && pipe_fd_ < 0) {
            // A new description of the same pipe. With no reader left the
            // open fails (ENXIO) and the writes block as for a file, meeting
            // the missing reader as they always did.
            const std::string self = "/proc/self/fd/" + std::to_string(fd_);
            pipe_fd_ = ::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        }
        timed_ = kind_ == Kind::Socket || pipe_fd_ >= 0;
    }
    // The command is done: writes block again and what was kept goes out.
    // False when it could not all be written.
    bool end_reply() {
        timed_ = false;
        if (spool_fd_ < 0) return !failed_;
        bool ok = !failed_;
        std::string run;
        for (size_t at = 0; ok && at < spool_end_;) {
            run.resize(std::min(kSpoolRun, spool_end_ - at));
            const ssize_t r = shell::read_at(spool_fd_, run.data(), run.size(), at);
            if (r <= 0) {
                ok = false;
                break;
            }
            run.resize(static_cast<size_t>(r));
            ok = shell::write_all(fd_, run);
            at += run.size();
        }
        ::close(spool_fd_);
        spool_fd_ = -1;
        spool_end_ = 0;
        return ok;
    }

    bool take(std::string_view piece) override {
        if (failed_) return false;
        if (spool_fd_ < 0 && !timed_) failed_ = !shell::write_all(fd_, piece);
        else if (spool_fd_ < 0) failed_ = !write_or_wait(piece);
        if (!failed_ && spool_fd_ >= 0 && !piece.empty()) {
            failed_ = !shell::write_at(spool_fd_, piece, spool_end_);
            spool_end_ += piece.size();
        }
        return !failed_;
    }

private:
    using Clock = std::chrono::steady_clock;
    enum class Kind { File, Pipe, Socket };

    // One write that never blocks: -1 with EAGAIN when the reader lags.
    // A reader that has gone raises SIGPIPE as a plain write does.
    ssize_t write_now(std::string_view piece) {
        if (kind_ == Kind::Socket) return ::send(fd_, piece.data(), piece.size(), MSG_DONTWAIT);
        return ::write(pipe_fd_, piece.data(), piece.size());
    }

    // Writes what the reader takes of `piece`, waiting for it while the
    // allowance lasts; what is left once it is spent goes to the spool file
    // (opened here). False when the output has gone or no file can be made:
    // the reply then breaks off rather than hold its read open.
    bool write_or_wait(std::string_view& piece) {
        while (!piece.empty()) {
            const ssize_t n = write_now(piece);
            if (n > 0) {
                piece.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
            if (lag_left_.count() <= 0) {
                spool_fd_ = shell::open_spool_file(spool_dir_);
                return spool_fd_ >= 0;
            }
            const auto start = Clock::now();
            pollfd p{kind_ == Kind::Socket ? fd_ : pipe_fd_, POLLOUT, 0};
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(lag_left_);
            if (::poll(&p, 1, static_cast<int>(wait.count())) < 0 && errno != EINTR) return false;
            lag_left_ -= std::min(lag_left_, Clock::now() - start);
        }
        return true;
    }

    int fd_;
    std::string spool_dir_;
    Kind kind_ = Kind::File;
    int pipe_fd_ = -1;  // the pipe's own description, without blocking
    bool timed_ = false;
    bool failed_ = false;
    Clock::duration lag_left_{};
    int spool_fd_ = -1;
    size_t spool_end_ = 0;
};

// A damaged store is said on standard error too, once, in its own words:
// the reply line on standard output may go to a script nobody reads.
// `reply` is the failed call's reply text: its error value, or the
// envelope holding it.
void tell_damage_once(const std::string& reply, bool& told) {
    if (told) return;
    const Json j = Json::parse(reply, nullptr, false);
    const Json& e = j.is_object() && j.contains("error") ? j["error"] : j;
    if (!e.is_object()) return;
    const auto code = e.find("code"), message = e.find("message");
    if (code == e.end() || message == e.end() || *code != kStoreDamagedCode || !message->is_string()) return;
    std::string text = message->get<std::string>();
    const std::string prefix = kind_prefix(ErrorKind::Db);
    if (text.rfind(prefix, 0) == 0) text.erase(0, prefix.size());
    std::fprintf(stderr, "tamro: %s\n", text.c_str());
    std::fflush(stderr);
    told = true;
}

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
    OutputSink sink(out, data_dir);
    if (!args.empty()) {
        if (too_deep) {
            write_line(out, json_text(shell::too_deep_error()));
            return 1;
        }
        sink.begin_reply();
        shell::CallRest rest = shell::run_call(app, args[0], call_args, sink, true);
        if (!sink.end_reply() && !rest.broken) {  // what was kept could not all go out
            rest.ok = false;
            rest.broken = true;
            rest.text.clear();
        }
        bool told = false;
        if (!rest.ok) tell_damage_once(rest.text, told);
        write_line(out, std::move(rest.text));
        if (rest.broken) std::fprintf(stderr, "tamro call: the reply broke off before its end\n");
        return rest.ok ? 0 : 1;
    }

    LineReader lines(STDIN_FILENO, shell::kMaxRequestBytes);
    std::string line;
    bool damage_told = false;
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
        sink.begin_reply();
        shell::CallRest rest = shell::run_call(app, req.cmd, req.args, sink);
        sink.end_reply();
        if (!rest.ok) tell_damage_once(rest.text, damage_told);
        write_line(out, std::move(rest.text));
    }
    return 0;
}

}  // namespace tamro
