// Whole-process `tamro call get_setup_status` on an up-to-date database
// against the sqlite3 shell opening the same file with the same connection
// options and running one SELECT, and against a bare `sqlite3 db 'select
// 1'`, measured in turn in the same run. All are started with posix_spawn
// (no shell in between), output to /dev/null. Counters: cli_ms, bare_ms and
// tamro_ms are the medians, ratio and ratio_bare tamro's over the two
// shells', tamro_p10_ms and tamro_p90_ms the spread. TAMRO_BENCH_BEFORE_EXE
// names another build, run in the same turns on a folder of its own
// (before_ms, before_ratio_bare).
#include <benchmark/benchmark.h>
#include "../tests/build_paths.h"
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_util.h"

namespace {

namespace fs = std::filesystem;
using tamro::bench::median;
using tamro::bench::ms_of_run;

void BM_CallGetSetupStatusVsSqliteShell(benchmark::State& state) {
    // The process id in the folder name gives each run of this benchmark a database of its own
    // under the temporary directory.
    const fs::path dir = fs::temp_directory_path() / ("tamro-bench-call-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The shells get the same environment as tamro; only the data folder matters, since it points
    // tamro at dir, where both shells open tamro.db.
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir.string(), "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::vector<std::string> ours = {TAMRO_EXE, "call", "get_setup_status"};
    const std::vector<std::string> cli = {
        "sqlite3", (dir / "tamro.db").string(),
        "PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'NORMAL'; PRAGMA foreign_keys = 'ON'; "
        "PRAGMA temp_store = 'MEMORY'; PRAGMA mmap_size = 268435456; PRAGMA busy_timeout = 5000; "
        "SELECT value FROM app_state WHERE key = 'setup_complete';"};
    // The bare shell only starts, opens the file and selects a constant: the floor that ratio_bare
    // measures tamro against.
    const std::vector<std::string> bare = {"sqlite3", (dir / "tamro.db").string(), "select 1"};
    const char* before_exe = std::getenv("TAMRO_BENCH_BEFORE_EXE");
    // An unset or empty TAMRO_BENCH_BEFORE_EXE turns the comparison off; `before` then holds an
    // empty program name that is never run, and d stays 0.
    const bool with_before = before_exe && *before_exe;
    // The other build gets a folder of its own inside dir, so whatever it writes never reaches the
    // database the current build and the shells read, and remove_all at the end takes it too.
    const fs::path before_dir = dir / "before";
    const std::vector<std::string> before = {with_before ? before_exe : "", "call", "get_setup_status"};
    const std::vector<std::string> before_env = {"TAMRO_DATA_DIR=" + before_dir.string(), "TAMRO_LOG=warn",
                                                 "NO_COLOR=1"};
    int rc = 0;
    // This untimed run creates the database, so the shells meet an existing app_state table. A
    // nonzero exit code skips the benchmark before any sample is taken.
    ms_of_run(ours, env, rc);  // creates and migrates the database
    if (rc == 0 && with_before) ms_of_run(before, before_env, rc);
    if (rc != 0) {
        state.SkipWithError("tamro call failed");
        return;
    }
    std::vector<double> t_cli, t_ours, t_bare, t_before;
    int n = 0;
    for (auto _ : state) {
        double a = 0, b = 0, c = 0, d = 0;
        int rc1 = 0, rc2 = 0, rc3 = 0, rc4 = 0;
        // The order flips every iteration: even ones run cli, before, bare, ours; odd ones run the
        // reverse. Each command therefore comes early as often as late in a turn.
        if (n++ % 2 == 0) {
            a = ms_of_run(cli, env, rc1);
            if (with_before) d = ms_of_run(before, before_env, rc4);
            c = ms_of_run(bare, env, rc3);
            b = ms_of_run(ours, env, rc2);
        } else {
            b = ms_of_run(ours, env, rc2);
            c = ms_of_run(bare, env, rc3);
            if (with_before) d = ms_of_run(before, before_env, rc4);
            a = ms_of_run(cli, env, rc1);
        }
        // One check covers all four exit codes; rc4 stays 0 when no other build is given.
        if (rc1 != 0 || rc2 != 0 || rc3 != 0 || rc4 != 0) state.SkipWithError("a run failed");
        t_cli.push_back(a);
        t_ours.push_back(b);
        t_bare.push_back(c);
        t_before.push_back(d);
        // SetIterationTime takes seconds while b is in milliseconds: 12.5 ms is reported as 0.0125
        // s. Only tamro's run counts as the iteration's time.
        state.SetIterationTime(b / 1000.0);
    }
    if (with_before) {
        state.counters["before_ms"] = median(t_before);
        state.counters["before_ratio_bare"] = median(t_before) / median(t_bare);
    }
    state.counters["cli_ms"] = median(t_cli);
    state.counters["bare_ms"] = median(t_bare);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["tamro_p10_ms"] = tamro::bench::percentile(t_ours, 0.10);
    state.counters["tamro_p90_ms"] = tamro::bench::percentile(t_ours, 0.90);
    // A ratio above 1 means tamro is slower: a tamro median of 30 ms against a cli median of 10 ms
    // gives 3.
    state.counters["ratio"] = median(t_ours) / median(t_cli);
    state.counters["ratio_bare"] = median(t_ours) / median(t_bare);
    // The error_code overload keeps a failed removal from throwing at the end of the benchmark.
    std::error_code ec;
    fs::remove_all(dir, ec);
}
// 101 iterations give 51 turns in the first order and 50 in the reversed one.
BENCHMARK(BM_CallGetSetupStatusVsSqliteShell)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);


// Milliseconds from starting `tamro serve` to its address on standard
// output; the server is then stopped. -1 when it printed none.
double ms_to_serve_address(const std::string& exe, const std::vector<std::string>& extra_env) {
    pid_t pid = 0;
    // The clock starts before the spawn, so creating the process counts toward the time.
    const auto t0 = tamro::bench::Clock::now();
    const int out = tamro::bench::spawn_reading_output({exe, "serve"}, extra_env, pid);
    if (out < 0) return -1;
    double ms = -1;
    char c = 0;
    // Bytes are read one at a time up to the first newline, and the time is taken when it arrives.
    // If the server closes its output first, read stops returning 1 and ms stays -1.
    while (::read(out, &c, 1) == 1)
        if (c == '\n') {
            ms = tamro::bench::ms_since(t0);
            break;
        }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(out);
    return ms;
}

// Runs against an existing store named by the environment, which it neither creates nor removes;
// there is no untimed first run.
void BM_StartupOnGivenStore(benchmark::State& state) {
    const char* given = std::getenv("TAMRO_BENCH_STORE");
    if (!given || !*given) {
        state.SkipWithError("TAMRO_BENCH_STORE names no store");
        return;
    }
    const std::string dir = given;
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir, "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::vector<std::string> ours = {TAMRO_EXE, "call", "get_setup_status"};
    const std::vector<std::string> bare = {"sqlite3", (fs::path(dir) / "tamro.db").string(), "select 1"};
    std::vector<double> t_ours, t_bare, t_serve, t_bare2;
    int n = 0;
    for (auto _ : state) {
        int rc1 = 0, rc2 = 0, rc3 = 0;
        double a = 0, b = 0, c = 0, d = 0;
        // Bare runs twice per turn, and the pairing holds in both orders: a sits next to the call
        // b, and d sits next to the server start c.
        if (n++ % 2 == 0) {
            a = ms_of_run(bare, env, rc1);
            b = ms_of_run(ours, env, rc2);
            d = ms_of_run(bare, env, rc3);
            c = ms_to_serve_address(TAMRO_EXE, env);
        } else {
            c = ms_to_serve_address(TAMRO_EXE, env);
            d = ms_of_run(bare, env, rc3);
            b = ms_of_run(ours, env, rc2);
            a = ms_of_run(bare, env, rc1);
        }
        // Here a failure, including a server that printed no line, ends the benchmark at once and
        // leaves no counters.
        if (rc1 != 0 || rc2 != 0 || rc3 != 0 || c < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        t_bare.push_back(a);
        t_ours.push_back(b);
        t_serve.push_back(c);
        t_bare2.push_back(d);
        state.SetIterationTime(b / 1000.0);
    }
    state.counters["bare_ms"] = median(t_bare);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["ratio_bare"] = median(t_ours) / median(t_bare);
    state.counters["serve_address_ms"] = median(t_serve);
    // The server ratio divides by d, the bare series run next to each server start.
    state.counters["serve_ratio_bare"] = median(t_serve) / median(t_bare2);
}
BENCHMARK(BM_StartupOnGivenStore)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);
}  // namespace
