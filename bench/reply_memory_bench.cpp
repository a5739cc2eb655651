// The memory a large reply costs, measured from outside on whole processes:
// the stock valuation of every batch on the store TAMRO_SERVE_BENCH_STORE
// names (a data folder; skipped without), through `tamro call` and through
// `tamro serve`. The process's anonymous memory (RssAnon: its heap, not the
// store's mapped pages) is sampled every millisecond while the reply is
// read and thrown away.
//
// BM_ReplyMemory_Call: `tamro call report_stock_valuation` against
// `tamro call get_setup_status` (a reply of a few bytes: the process's own
// floor). Counters: reply_mb, peak_anon_mb, ratio (peak over the reply),
// floor_mb and over_floor (the peak above the floor, over the reply).
//
// BM_ReplyMemory_Serve: one `tamro serve`, left until its start-up reads
// are done (its anonymous memory steady), then three valuations, each on a
// connection of its own. Counters: base_anon_mb (before the first), peak_anon_mb,
// ratio (whole process's peak over the reply), over_base (the peak above the
// base, over the reply) and after_anon_mb (after the last).
//
// With TAMRO_REPLY_BENCH_BEFORE naming another build of tamro (the program
// before a change), each measure is made with both, alternately, and the
// other's figures are given with the prefix before_.
//
// The long run of the serve mix, the server's memory after each round, is
// bench/reply_soak.py.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../tests/build_paths.h"
#include "../tests/serve_process.h"
#include "bench_util.h"

namespace {

using tamro::bench::median;

// RssAnon of a process in MB; -1 once it has gone.
double anon_mb(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    FILE* f = std::fopen(path, "r");
    if (!f) return -1;
    char line[256];
    double mb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "RssAnon:", 8) == 0) {
            mb = std::atof(line + 8) / 1024.0;
            break;
        }
    std::fclose(f);
    return mb;
}

// The highest RssAnon of `pid` seen while it runs, sampled every millisecond.
class PeakWatch {
public:
    explicit PeakWatch(pid_t pid) : pid_(pid), t_([this] { watch(); }) {}
    ~PeakWatch() { stop(); }
    double stop() {
        done_ = true;
        if (t_.joinable()) t_.join();
        return peak_;
    }

private:
    void watch() {
        while (!done_) {
            const double mb = anon_mb(pid_);
            if (mb > peak_) peak_ = mb;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    pid_t pid_;
    std::atomic<bool> done_{false};
    double peak_ = 0;
    std::thread t_;
};

const char* store_dir() {
    const char* d = std::getenv("TAMRO_SERVE_BENCH_STORE");
    return d && *d ? d : nullptr;
}

// The programs measured: this build, then the one before when named.
std::vector<std::string> programs() {
    std::vector<std::string> p = {TAMRO_EXE};
    if (const char* b = std::getenv("TAMRO_REPLY_BENCH_BEFORE"); b && *b) p.emplace_back(b);
    return p;
}

std::vector<std::string> store_env() { return {"TAMRO_DATA_DIR=" + std::string(store_dir()), "TAMRO_LOG=warn"}; }

// Reads `fd` to its end, counting and dropping the bytes.
size_t drain(int fd) {
    static char buf[1 << 16];
    size_t n = 0;
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return n;
        n += static_cast<size_t>(r);
    }
}

struct CallFigures {
    double reply_mb = 0, peak_mb = 0;
};

CallFigures call_once(const std::string& exe, const std::string& command) {
    CallFigures f;
    pid_t pid = -1;
    const int fd = tamro::bench::spawn_reading_output({exe, "call", command}, store_env(), pid);
    if (fd < 0) return f;
    PeakWatch watch(pid);
    f.reply_mb = static_cast<double>(drain(fd)) / 1e6;
    ::close(fd);
    f.peak_mb = watch.stop();
    int status = 0;
    ::waitpid(pid, &status, 0);
    return f;
}

void BM_ReplyMemory_Call(benchmark::State& state) {
    if (!store_dir()) {
        state.SkipWithError("TAMRO_SERVE_BENCH_STORE names no store");
        return;
    }
    const std::vector<std::string> exes = programs();
    std::vector<std::vector<double>> reply(exes.size()), peak(exes.size()), floor(exes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < exes.size(); ++i) {
            CallFigures v = call_once(exes[i], "report_stock_valuation");
            CallFigures s = call_once(exes[i], "get_setup_status");
            reply[i].push_back(v.reply_mb);
            peak[i].push_back(v.peak_mb);
            floor[i].push_back(s.peak_mb);
        }
    }
    for (size_t i = 0; i < exes.size(); ++i) {
        const std::string pre = i == 0 ? "" : "before_";
        const double r = median(reply[i]), p = median(peak[i]), fl = median(floor[i]);
        state.counters[pre + "reply_mb"] = r;
        state.counters[pre + "peak_anon_mb"] = p;
        state.counters[pre + "floor_mb"] = fl;
        state.counters[pre + "ratio"] = r > 0 ? p / r : 0;
        state.counters[pre + "over_floor"] = r > 0 ? (p - fl) / r : 0;
    }
}
BENCHMARK(BM_ReplyMemory_Call)->Iterations(3)->Unit(benchmark::kMillisecond);

// One `tamro serve` of `exe` on the store.
struct ServeProc {
    pid_t pid = -1;
    int port = 0;
    std::string token;

    bool start(const std::string& exe) {
        const int fd = tamro::bench::spawn_reading_output({exe, "serve", "--port", "0"}, store_env(), pid);
        if (fd < 0) return false;
        std::string line;
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
        ::close(fd);
        // http://127.0.0.1:PORT/?token=TOKEN
        const size_t colon = line.rfind(':'), slash = line.find('/', colon), t = line.find("token=");
        if (colon == std::string::npos || slash == std::string::npos || t == std::string::npos) return false;
        port = std::atoi(line.substr(colon + 1, slash - colon - 1).c_str());
        token = line.substr(t + 6);
        return port > 0;
    }
    ~ServeProc() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // Posts `command` on a connection of its own and reads the reply to its
    // end; the bytes after the head.
    size_t call(const std::string& command) const {
        const int fd = tamro::testing::connect_loopback(port);
        if (fd < 0) return 0;
        const std::string host = "127.0.0.1:" + std::to_string(port);
        const std::string req = "POST /api/invoke/" + command + " HTTP/1.1\r\nHost: " + host +
                                "\r\nX-Tamro-Token: " + token +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}";
        if (::send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
            ::close(fd);
            return 0;
        }
        // The head, then the rest counted.
        std::string head;
        char c;
        while (head.size() < 8192 && ::read(fd, &c, 1) == 1) {
            head += c;
            if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
        }
        const size_t body = drain(fd);
        ::close(fd);
        return body;
    }
};

// Waits until the server's anonymous memory has held within 2 MB for three
// seconds (its start-up reads done), at most a minute.
double settled_anon(pid_t pid) {
    double last = anon_mb(pid);
    int steady = 0;
    for (int i = 0; i < 120 && steady < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double now = anon_mb(pid);
        steady = std::abs(now - last) < 2 ? steady + 1 : 0;
        last = now;
    }
    return last;
}

void BM_ReplyMemory_Serve(benchmark::State& state) {
    if (!store_dir()) {
        state.SkipWithError("TAMRO_SERVE_BENCH_STORE names no store");
        return;
    }
    const std::vector<std::string> exes = programs();
    std::vector<std::vector<double>> reply(exes.size()), peak(exes.size()), base(exes.size()), after(exes.size());
    for (auto _ : state) {
        for (size_t i = 0; i < exes.size(); ++i) {
            ServeProc srv;
            if (!srv.start(exes[i])) {
                state.SkipWithError("could not start serve");
                return;
            }
            base[i].push_back(settled_anon(srv.pid));
            for (int k = 0; k < 3; ++k) {
                PeakWatch watch(srv.pid);
                const size_t bytes = srv.call("report_stock_valuation");
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                peak[i].push_back(watch.stop());
                reply[i].push_back(static_cast<double>(bytes) / 1e6);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            after[i].push_back(anon_mb(srv.pid));
        }
    }
    for (size_t i = 0; i < exes.size(); ++i) {
        const std::string pre = i == 0 ? "" : "before_";
        const double r = median(reply[i]), p = median(peak[i]), b = median(base[i]);
        state.counters[pre + "reply_mb"] = r;
        state.counters[pre + "base_anon_mb"] = b;
        state.counters[pre + "peak_anon_mb"] = p;
        state.counters[pre + "after_anon_mb"] = median(after[i]);
        state.counters[pre + "ratio"] = r > 0 ? p / r : 0;
        state.counters[pre + "over_base"] = r > 0 ? (p - b) / r : 0;
    }
}
BENCHMARK(BM_ReplyMemory_Serve)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
