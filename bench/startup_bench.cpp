// Whole-process `tamro call get_setup_status` on an up-to-date database
// against the sqlite3 shell opening the same file with the same connection
// options and running one SELECT, measured alternately in the same run.
// Both are started with posix_spawn (no shell in between), output to
// /dev/null. Counters: cli_ms and tamro_ms are the medians, ratio their
// quotient.
#include <benchmark/benchmark.h>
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
    const fs::path dir = fs::temp_directory_path() / ("tamro-bench-call-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir.string(), "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::vector<std::string> ours = {TAMRO_EXE, "call", "get_setup_status"};
    const std::vector<std::string> cli = {
        "sqlite3", (dir / "tamro.db").string(),
        "PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'NORMAL'; PRAGMA foreign_keys = 'ON'; "
        "PRAGMA temp_store = 'MEMORY'; PRAGMA mmap_size = 268435456; PRAGMA busy_timeout = 5000; "
        "SELECT value FROM app_state WHERE key = 'setup_complete';"};
    int rc = 0;
    ms_of_run(ours, env, rc);  // creates and migrates the database
    if (rc != 0) {
        state.SkipWithError("tamro call failed");
        return;
    }
    std::vector<double> t_cli, t_ours;
    int n = 0;
    for (auto _ : state) {
        double a = 0, b = 0;
        int rc1 = 0, rc2 = 0;
        if (n++ % 2 == 0) {
            a = ms_of_run(cli, env, rc1);
            b = ms_of_run(ours, env, rc2);
        } else {
            b = ms_of_run(ours, env, rc2);
            a = ms_of_run(cli, env, rc1);
        }
        if (rc1 != 0 || rc2 != 0) state.SkipWithError("a run failed");
        t_cli.push_back(a);
        t_ours.push_back(b);
        state.SetIterationTime(b / 1000.0);
    }
    state.counters["cli_ms"] = median(t_cli);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["ratio"] = median(t_ours) / median(t_cli);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_CallGetSetupStatusVsSqliteShell)->UseManualTime()->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
