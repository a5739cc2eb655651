// Small pieces the benchmarks share: timing, percentiles, the products a
// bill can take, reporting a run of timed calls and running a child process
// quietly.
#pragma once

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/registry.h"
#include "shell/envelope.h"

extern char** environ;

namespace tamro::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The p-th percentile (0..1) of the samples, nearest rank; 0 for none.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    size_t i = static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

inline double median(std::vector<double> v) { return percentile(std::move(v), 0.5); }

// Time since t0 once the reply is serialised to the text the page receives:
// a command's timing includes writing its reply out.
inline double serialised_ms(Clock::time_point t0, const tamro::Reply& r) {
    benchmark::DoNotOptimize(tamro::reply_envelope(r));
    return ms_since(t0);
}
inline double serialised_us(Clock::time_point t0, const tamro::Reply& r) { return serialised_ms(t0, r) * 1000; }
// The same for a reply handed over, as the transports hand it: its written
// text becomes the envelope without a copy.
inline double serialised_ms(Clock::time_point t0, tamro::Reply&& r) {
    benchmark::DoNotOptimize(tamro::reply_envelope(std::move(r)));
    return ms_since(t0);
}

// A 99th percentile means something only over this many calls.
inline constexpr size_t kMinCallsForP99 = 200;

// Counters of a run of timed calls, in the samples' unit: {prefix}calls,
// {prefix}p50{unit}, {prefix}max{unit}, and {prefix}p99{unit} only from
// kMinCallsForP99 calls on. First calls (cold caches, an index built) are
// kept out of `samples` and reported apart by the caller as first{unit}.
inline void report_calls(benchmark::State& state, const std::vector<double>& samples, const std::string& prefix = "",
                         const std::string& unit = "_ms", double scale = 1) {
    state.counters[prefix + "calls"] = static_cast<double>(samples.size());
    state.counters[prefix + "p50" + unit] = percentile(samples, 0.50) * scale;
    if (samples.size() >= kMinCallsForP99) state.counters[prefix + "p99" + unit] = percentile(samples, 0.99) * scale;
    state.counters[prefix + "max" + unit] = percentile(samples, 1.0) * scale;
}

// The i-th synthetic barcode: "890" and ten digits.
inline std::string barcode_of(size_t i) {
    std::string n = std::to_string(i);
    return "890" + std::string(10 - n.size(), '0') + n;
}

// Products a bill can take by the automatic batch choice without a
// prescription: unscheduled, with at least `min_qty` base units in a live
// batch that has not expired; at most `limit`, in id order.
inline std::vector<std::string> unscheduled_products_in_stock(sqlite3* db, int64_t min_qty, size_t limit) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db,
                           "SELECT b.product_id FROM stock_balances b JOIN products p ON p.id = b.product_id JOIN "
                           "batches t ON t.id = b.batch_id WHERE b.qty >= ?1 AND b.live = 1 AND p.schedule IS NULL "
                           "AND t.expiry_date >= date('now', 'localtime') GROUP BY b.product_id LIMIT ?2",
                           -1, &st, nullptr) != SQLITE_OK)
        return out;
    sqlite3_bind_int64(st, 1, min_qty);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(limit));
    while (sqlite3_step(st) == SQLITE_ROW) out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    sqlite3_finalize(st);
    return out;
}

// Our environment with extra_env added, as "NAME=value" texts.
inline std::vector<std::string> environment_with(const std::vector<std::string>& extra_env) {
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    for (const auto& e : extra_env) env_text.push_back(e);
    return env_text;
}

// The null-ended pointer array a spawn takes, over texts that outlive it.
inline std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts argv (argv[0] a path, or a name looked up on PATH) with extra_env
// added to ours and no shell in between: its standard output into out_fd,
// or /dev/null when out_fd is -1, its errors to /dev/null. The child's pid,
// or -1 when it could not start.
inline pid_t spawn_with(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                        int out_fd = -1) {
    std::vector<std::string> arg_text = argv;
    std::vector<char*> av = c_strings(arg_text);
    std::vector<std::string> env_text = environment_with(extra_env);
    std::vector<char*> ev = c_strings(env_text);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (out_fd >= 0)
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
    else
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), ev.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Starts argv as spawn_with does with its standard output into a pipe; the
// pipe's read end, which the caller closes, or -1 when it could not start.
// Both ends are closed on exec, so no other child inherits them.
inline int spawn_reading_output(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                pid_t& pid) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return -1;
    pid = spawn_with(argv, extra_env, out[1]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return -1;
    }
    return out[0];
}

// Runs argv as spawn_with does, output and errors to /dev/null, and waits
// for it; its exit code, or -1.
inline int run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    const pid_t pid = spawn_with(argv, extra_env);
    if (pid < 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One run of argv as run_quiet runs it, measured by the system: its wall
// time in ms, its peak resident memory in MB (its own, not the largest of
// every child so far) and its exit code, -1 when it did not start.
struct RunFigures {
    double ms = 0;
    double cpu_ms = 0;  // user and system
    double peak_mb = 0;
    int rc = -1;
};
inline RunFigures measured_run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    RunFigures f;
    const auto t0 = Clock::now();
    const pid_t pid = spawn_with(argv, extra_env);
    if (pid < 0) return f;
    int status = 0;
    rusage use{};
    if (::wait4(pid, &status, 0, &use) < 0) return f;
    f.ms = ms_since(t0);
    f.peak_mb = static_cast<double>(use.ru_maxrss) / 1024.0;
    f.cpu_ms = (use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    f.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

// The wall time of one run_quiet in ms; its exit code in rc.
inline double ms_of_run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int& rc) {
    auto t0 = Clock::now();
    rc = run_quiet(argv, env);
    return ms_since(t0);
}

}  // namespace tamro::bench
