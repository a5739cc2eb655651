// Whole-process `tamro call get_setup_status` on an up-to-date database
// against the sqlite3 shell opening the same file with the same connection
// options and running one SELECT, and against a bare `sqlite3 db 'select
// 1'`, measured in turn in the same run. All are started with posix_spawn
// (no shell in between), output to /dev/null. Counters: cli_ms, bare_ms and
// tamro_ms are the medians, ratio and ratio_bare tamro's over the two
// shells', tamro_p10_ms and tamro_p90_ms the spread.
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
    const fs::path dir = fs::temp_directory_path() / ("tamro-bench-call-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir.string(), "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::vector<std::string> ours = {TAMRO_EXE, "call", "get_setup_status"};
    const std::vector<std::string> cli = {
        "sqlite3", (dir / "tamro.db").string(),
        "PRAGMA journal_mode = 'WAL'; PRAGMA synchronous = 'NORMAL'; PRAGMA foreign_keys = 'ON'; "
        "PRAGMA temp_store = 'MEMORY'; PRAGMA mmap_size = 268435456; PRAGMA busy_timeout = 5000; "
        "SELECT value FROM app_state WHERE key = 'setup_complete';"};
    const std::vector<std::string> bare = {"sqlite3", (dir / "tamro.db").string(), "select 1"};
    int rc = 0;
    ms_of_run(ours, env, rc);  // creates and migrates the database
    if (rc != 0) {
        state.SkipWithError("tamro call failed");
        return;
    }
    std::vector<double> t_cli, t_ours, t_bare;
    int n = 0;
    for (auto _ : state) {
        double a = 0, b = 0, c = 0;
        int rc1 = 0, rc2 = 0, rc3 = 0;
        if (n++ % 2 == 0) {
            a = ms_of_run(cli, env, rc1);
            c = ms_of_run(bare, env, rc3);
            b = ms_of_run(ours, env, rc2);
        } else {
            b = ms_of_run(ours, env, rc2);
            c = ms_of_run(bare, env, rc3);
            a = ms_of_run(cli, env, rc1);
        }
        if (rc1 != 0 || rc2 != 0 || rc3 != 0) state.SkipWithError("a run failed");
        t_cli.push_back(a);
        t_ours.push_back(b);
        t_bare.push_back(c);
        state.SetIterationTime(b / 1000.0);
    }
    state.counters["cli_ms"] = median(t_cli);
    state.counters["bare_ms"] = median(t_bare);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["tamro_p10_ms"] = tamro::bench::percentile(t_ours, 0.10);
    state.counters["tamro_p90_ms"] = tamro::bench::percentile(t_ours, 0.90);
    state.counters["ratio"] = median(t_ours) / median(t_cli);
    state.counters["ratio_bare"] = median(t_ours) / median(t_bare);
    std::error_code ec;
    fs::remove_all(dir, ec);
}
BENCHMARK(BM_CallGetSetupStatusVsSqliteShell)->UseManualTime()->Iterations(101)->Unit(benchmark::kMillisecond);

}  // namespace
