/*
 * Routes log events to a coloured stderr sink and, when a folder is given, to a file sink that
 * opens a new owner-only file for each UTC day. init builds three loggers over those sinks: one
 * for both, one for the console and one for the file. event renders a name=value line and sends it
 * through the shared logger. When a field is for the file only, it renders twice: without such
 * fields for the console, and with them for the file.
 */
#include "util/log.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/spdlog.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "util/private_files.h"

namespace tamro::log {

namespace {

// Formats the event's time as YYYY-MM-DD in UTC, the date part of the file name.
std::string utc_date_of(spdlog::log_clock::time_point tp) {
    std::time_t t = spdlog::log_clock::to_time_t(tp);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// One file per UTC day, named tamro.log.YYYY-MM-DD; a new file begins with
// the first event after UTC midnight; old files are kept. If a file cannot
// be opened the event goes to the console only.
class DailyFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit DailyFileSink(std::string dir) : dir_(std::move(dir)) {}
    ~DailyFileSink() override { close(); }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::string day = utc_date_of(msg.time);
        // The day changes on the first event at all, since day_ starts empty, or on the first
        // event after UTC midnight. A failed open leaves file_ null, and the open is not retried
        // until the date changes.
        if (day != day_) {
            close();
            day_ = day;
            file_ = open_day_file((std::filesystem::path(dir_) / file_name_for(day)).string());
        }
        if (!file_) return;
        spdlog::memory_buf_t out;
        // The formatter is the one the logger installed on this sink, so the file gets the same
        // timestamped pattern as the console.
        formatter_->format(msg, out);
        std::fwrite(out.data(), 1, out.size(), file_);
    }
    void flush_() override {
        if (file_) std::fflush(file_);
    }

private:
    // The day's file, opened so that nothing blocks (a FIFO put in its
    // place would hold every start) and only when it is a regular file; the
    // console is told once when it is not. The owner's alone: made so, and
    // one an earlier release left readable by others is made so before a
    // line is added.
    static std::FILE* open_day_file(const std::string& path) {
        // O_NOFOLLOW refuses a symlink in the file's place (ELOOP), and O_NONBLOCK keeps the open
        // of a FIFO from waiting for a reader.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC,
                              kPrivateFileMode);
        struct stat st{};
        const bool regular = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        if (regular) (void)keep_to_owner(fd);
        // Once the file is known to be regular, O_NONBLOCK is cleared and only O_APPEND is left.
        // If that or fdopen fails, the descriptor is closed below without a message.
        if (regular && ::fcntl(fd, F_SETFL, O_APPEND) == 0)
            if (std::FILE* f = ::fdopen(fd, "ab")) return f;
        // ENXIO is what a non-blocking write-only open of a FIFO with no reader gives. A
        // non-regular file that did open, such as a FIFO with a reader, is reported as well.
        if ((fd >= 0 && !regular) || (fd < 0 && (errno == ELOOP || errno == ENXIO || errno == EISDIR)))
            std::fprintf(stderr, "tamro: %s is not a regular file; the log goes to the console only\n", path.c_str());
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    void close() {
        if (file_) std::fclose(file_);
        file_ = nullptr;
    }
    std::string dir_;
    std::string day_;
    std::FILE* file_ = nullptr;
};

// Maps each Level to spdlog's level; a value outside the enumerators falls back to info.
spdlog::level::level_enum to_spd(Level l) {
    switch (l) {
        case Level::Trace: return spdlog::level::trace;
        case Level::Debug: return spdlog::level::debug;
        case Level::Info: return spdlog::level::info;
        case Level::Warn: return spdlog::level::warn;
        case Level::Error: return spdlog::level::err;
        case Level::Critical: return spdlog::level::critical;
        case Level::Off: return spdlog::level::off;
    }
    return spdlog::level::info;
}

std::mutex init_mu;
// Every event goes to both sinks through `logger`; an event with detail for
// the file only is written through the two others, one line each.
std::shared_ptr<spdlog::logger> logger, console_logger, file_logger;

std::string render(std::string_view target, std::string_view msg, std::initializer_list<Field> fields, bool with_file_only) {
    std::string line;
    line.reserve(64 + msg.size());
    line.append(target).append(": ").append(msg);
    for (const auto& f : fields) {
        if (f.file_only && !with_file_only) continue;
        line.append(" ").append(f.name).append("=");
        // A value is quoted when it is empty or holds a space, tab, quote or equals sign, so the
        // line still splits into name=value pairs. Inside the quotes only the quote and the
        // backslash are escaped. Example: a field note with the value a=b gives note="a=b".
        bool quote = f.value.empty() || f.value.find_first_of(" \t\"=") != std::string::npos;
        if (quote) {
            line.push_back('"');
            for (char c : f.value) {
                if (c == '"' || c == '\\') line.push_back('\\');
                line.push_back(c);
            }
            line.push_back('"');
        } else {
            line.append(f.value);
        }
    }
    return line;
}

}  // namespace

std::string file_name_for(std::string_view utc_date) { return "tamro.log." + std::string(utc_date); }

// Matching ignores case after lowering each byte, and accepts warning and err as aliases. Unknown
// or empty text gives Info with *ok false.
Level parse_level(std::string_view t, bool* ok) {
    struct { const char* name; Level l; } names[] = {
        {"trace", Level::Trace}, {"debug", Level::Debug}, {"info", Level::Info},   {"warn", Level::Warn},
        {"warning", Level::Warn}, {"error", Level::Error}, {"err", Level::Error}, {"critical", Level::Critical},
        {"off", Level::Off},
    };
    std::string lower;
    for (char c : t) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& n : names) {
        if (lower == n.name) {
            if (ok) *ok = true;
            return n.l;
        }
    }
    if (ok) *ok = false;
    return Level::Info;
}

void init(const std::string& logs_dir) {
    std::lock_guard<std::mutex> g(init_mu);
    std::vector<spdlog::sink_ptr> sinks;
    auto console = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(spdlog::color_mode::automatic);
    const char* no_color = std::getenv("NO_COLOR");
    // Colour is turned off when NO_COLOR is set and non-empty, or when stderr is not a terminal.
    if ((no_color && *no_color) || !isatty(STDERR_FILENO)) console->set_color_mode(spdlog::color_mode::never);
    sinks.push_back(console);
    if (!logs_dir.empty()) {
        (void)make_private_folders(logs_dir);  // a failure leaves the console only
        // The file sink is added even if the folder could not be made. Its open then fails, and
        // events reach the console only.
        sinks.push_back(std::make_shared<DailyFileSink>(logs_dir));
    }
    const char* env = std::getenv("TAMRO_LOG");
    auto make = [&](const char* name, auto first, auto last) {
        auto lg = std::make_shared<spdlog::logger>(name, first, last);
        lg->set_formatter(std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %^%5l%$ %v",
                                                                       spdlog::pattern_time_type::utc));
        // TAMRO_LOG is read on each init, and unknown text gives info through parse_level's
        // fallback. Flushing at trace flushes after every event, so each line reaches the file at
        // once.
        lg->set_level(to_spd(parse_level(env ? env : "info")));
        lg->flush_on(spdlog::level::trace);
        return lg;
    };
    logger = make("tamro", sinks.begin(), sinks.end());
    // The console sink is first in sinks, so the first element alone is the console and the rest,
    // if any, is the file sink.
    console_logger = make("tamro-console", sinks.begin(), sinks.begin() + 1);
    file_logger = sinks.size() > 1 ? make("tamro-file", sinks.begin() + 1, sinks.end()) : nullptr;
    spdlog::set_default_logger(logger);
}

void event(Level lvl, std::string_view target, std::string_view msg, std::initializer_list<Field> fields) {
    // Before init, events go through spdlog's default logger.
    auto lg = logger ? logger : spdlog::default_logger();
    if (!lg || !lg->should_log(to_spd(lvl))) return;
    const bool split = std::any_of(fields.begin(), fields.end(), [](const Field& f) { return f.file_only; });
    // With no file-only fields, one line goes to both sinks. Before init there is no
    // console_logger, so file-only fields are left out of that single line.
    if (!split || !console_logger) {
        lg->log(to_spd(lvl), "{}", render(target, msg, fields, !split));
        return;
    }
    console_logger->log(to_spd(lvl), "{}", render(target, msg, fields, false));
    // Without a logs folder there is no file_logger, and the file-only detail is written nowhere.
    if (file_logger) file_logger->log(to_spd(lvl), "{}", render(target, msg, fields, true));
}

void to_file(Level lvl, std::string_view target, std::string_view msg, std::initializer_list<Field> fields) {
    // Nothing is written before init or when no logs folder was given.
    if (file_logger && file_logger->should_log(to_spd(lvl)))
        file_logger->log(to_spd(lvl), "{}", render(target, msg, fields, true));
}

}  // namespace tamro::log
