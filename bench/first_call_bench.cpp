// The first stock search of a process, as a whole `tamro call` on a given
// store (TAMRO_BENCH_STORE: a data folder kept by BM_KeepReportsStore),
// in turns with its floor and with the whole-snapshot read in the same run:
//
//   * floor: the sqlite3 shell running the two statements that find the
//     text's batches (by product name or generic name, by batch number);
//   * tamro: `tamro call list_stock` with the search text (one command);
//   * snapshot: the same request as a line on stdin to `tamro call`, where
//     the connection may answer more commands and so reads the search
//     snapshot whole, as every first search did before.
//
// Counters: the medians (ms) and peak memory (MB) of each, and tamro's and
// the snapshot read's ratios to the floor. Skipped without a store.
//
// The profit and loss of a year and of a month, as a whole `tamro call
// report_profit_and_loss` on the same store, in turns with its floor: the
// sqlite3 shell running the report's four sums by hand (revenue and
// returns over the posted bills, the goods sold over the period's sale,
// return and cancellation rows at the rate each row holds, the expenses
// GROUP BY category; REAL sums). TAMRO_BENCH_BEFORE_EXE with
// TAMRO_BENCH_BEFORE_STORE (another build, and a copy of the same store
// at that build's schema) runs the other build in the same turns and
// compares its reply with this build's to the byte (same_reply: 1 when
// equal).
//
// BM_FirstStockListWholeProcess: the stock list without a search text, as
// a whole `tamro call` (arg 0: a page of 50; arg 1: the dashboard's card of
// batches expiring within 60 days, in stock, 5 rows), in turns with its
// floor, the sqlite3 shell reading the first 50 batches by expiry date.
//
// TAMRO_BENCH_EXE names the program to measure (an older build; its store
// must be of its own schema).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/build_paths.h"
#include "bench_util.h"

namespace {

namespace fs = std::filesystem;
using tamro::bench::measured_run;
using tamro::bench::median;
using tamro::bench::RunFigures;

// A text that names few products: eight characters from the middle of the
// name of a product halfway through the catalogue.
std::string rare_text(const std::string& db) {
    sqlite3* h = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(h,
                               "SELECT name FROM products WHERE rowid >= (SELECT max(rowid) / 2 FROM products) "
                               "AND length(name) >= 12 LIMIT 1",
                               -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            std::string name = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
            out = name.substr(name.size() / 2 - 4, 8);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(h);
    return out;
}

std::string program() {
    const char* exe = std::getenv("TAMRO_BENCH_EXE");
    return exe && *exe ? exe : TAMRO_EXE;
}

void BM_FirstStockSearchWholeProcess(benchmark::State& state) {
    const char* given = std::getenv("TAMRO_BENCH_STORE");
    if (!given || !*given) {
        state.SkipWithError("TAMRO_BENCH_STORE names no store");
        return;
    }
    const std::string dir = given, db = (fs::path(dir) / "tamro.db").string();
    const std::string text = rare_text(db);
    if (text.empty()) {
        state.SkipWithError("the store has no products");
        return;
    }
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir, "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::string query = R"({"query":{"q":")" + text + R"(","limit":50}})";
    const std::string exe = program();
    const std::vector<std::string> ours = {exe, "call", "list_stock", query};
    const std::string line = R"({"cmd":"list_stock","args":)" + query + "}";
    const std::vector<std::string> snapshot = {"sh", "-c", "printf '%s\\n' \"$1\" | exec \"$0\" call", exe, line};
    const std::string like = "'%" + text + "%'";
    const std::string hand_sql =
        "PRAGMA mmap_size = 268435456; "
        "SELECT sb.expiry_jd, sb.qty, p.id, p.name, b.id, b.batch_no, b.expiry_date, b.mrp FROM products p "
        "JOIN batches b ON b.product_id = p.id JOIN stock_balances sb ON sb.batch_id = b.id WHERE (p.name LIKE " +
        like + " OR p.generic_name LIKE " + like +
        ") AND sb.live = 1 AND b.deleted_at IS NULL; "
        "SELECT sb.expiry_jd, sb.qty, p.id, p.name, b.id, b.batch_no, b.expiry_date, b.mrp FROM batches b "
        "JOIN stock_balances sb ON sb.batch_id = b.id JOIN products p ON p.id = b.product_id WHERE b.batch_no "
        "LIKE " + like + " AND b.deleted_at IS NULL AND sb.live = 1;";
    const std::vector<std::string> floor = {"sqlite3", db, hand_sql};
    std::vector<double> t_floor, t_ours, t_snap, m_floor, m_ours, m_snap;
    int n = 0;
    for (auto _ : state) {
        const std::vector<std::string>* order[3] = {&floor, &ours, &snapshot};
        if (n++ % 2 == 1) std::swap(order[0], order[2]);
        RunFigures f[3];
        for (int i = 0; i < 3; ++i) f[i] = measured_run(*order[i], env);
        if (n % 2 == 0) std::swap(f[0], f[2]);
        if (f[0].rc != 0 || f[1].rc != 0 || f[2].rc != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        t_floor.push_back(f[0].ms);
        m_floor.push_back(f[0].peak_mb);
        t_ours.push_back(f[1].ms);
        m_ours.push_back(f[1].peak_mb);
        t_snap.push_back(f[2].ms);
        m_snap.push_back(f[2].peak_mb);
    }
    state.SetLabel("q=" + text);
    state.counters["floor_ms"] = median(t_floor);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["snapshot_ms"] = median(t_snap);
    state.counters["ratio"] = median(t_ours) / median(t_floor);
    state.counters["snapshot_ratio"] = median(t_snap) / median(t_floor);
    state.counters["floor_peak_mb"] = median(m_floor);
    state.counters["tamro_peak_mb"] = median(m_ours);
    state.counters["snapshot_peak_mb"] = median(m_snap);
}
BENCHMARK(BM_FirstStockSearchWholeProcess)->Iterations(5)->Unit(benchmark::kMillisecond);

// What a command printed on its standard output.
std::string output_of(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
    pid_t pid = 0;
    const int fd = tamro::bench::spawn_reading_output(argv, env, pid);
    if (fd < 0) return "";
    std::string out;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}

void BM_ProfitAndLossWholeProcess(benchmark::State& state) {
    const char* given = std::getenv("TAMRO_BENCH_STORE");
    if (!given || !*given) {
        state.SkipWithError("TAMRO_BENCH_STORE names no store");
        return;
    }
    const bool year = state.range(0) == 0;
    const std::string from = year ? "2026-01-01" : "2026-06-01", to = year ? "2026-12-31" : "2026-06-30";
    const std::string range = R"({"range":{"from_date":")" + from + R"(","to_date":")" + to + R"("}})";
    auto env_of = [](const std::string& dir) {
        return std::vector<std::string>{"TAMRO_DATA_DIR=" + dir, "TAMRO_LOG=warn", "NO_COLOR=1"};
    };
    const std::string dir = given;
    const std::vector<std::string> ours = {TAMRO_EXE, "call", "report_profit_and_loss", range};
    // The period's rows as the report bounds them: local days, here UTC.
    const std::string branch = "(SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1)";
    const std::string days = " AND bill_date >= '" + from + "' AND bill_date <= '" + to + "'";
    const std::string hand_sql =
        "PRAGMA mmap_size = 268435456; "
        "SELECT COALESCE(SUM(CAST(grand_total AS REAL)), 0) FROM bills WHERE branch_id = " + branch +
        " AND deleted_at IS NULL AND status = 'POSTED' AND bill_type = 'SALE'" + days + "; "
        "SELECT COALESCE(SUM(CAST(grand_total AS REAL)), 0) FROM bills WHERE branch_id = " + branch +
        " AND deleted_at IS NULL AND status = 'POSTED' AND bill_type = 'RETURN'" + days + "; "
        "SELECT COALESCE(SUM(-1.0 * qty_delta * CAST(COALESCE(rate, '0') AS REAL)), 0) FROM stock_ledger WHERE "
        "branch_id = " + branch + " AND ref_type IN ('SALE', 'SALE_RETURN', 'SALE_CANCEL') AND at >= '" + from +
        "' AND at < '" + to + "T24'; "
        "SELECT category, COALESCE(SUM(CAST(amount AS REAL)), 0) FROM expenses WHERE branch_id = " + branch +
        " AND deleted_at IS NULL AND status = 'POSTED' AND expense_date >= '" + from + "' AND expense_date <= '" +
        to + "' GROUP BY category ORDER BY 2 DESC;";
    const std::vector<std::string> floor = {"sqlite3", (fs::path(dir) / "tamro.db").string(), hand_sql};
    const char* before_exe = std::getenv("TAMRO_BENCH_BEFORE_EXE");
    const char* before_dir = std::getenv("TAMRO_BENCH_BEFORE_STORE");
    const bool with_before = before_exe && *before_exe && before_dir && *before_dir;
    const std::vector<std::string> before =
        with_before ? std::vector<std::string>{before_exe, "call", "report_profit_and_loss", range}
                    : std::vector<std::string>{};
    if (with_before) {
        const std::string a = output_of(ours, env_of(dir)), b = output_of(before, env_of(before_dir));
        state.counters["same_reply"] = !a.empty() && a == b ? 1 : 0;
    }
    std::vector<double> t_floor, t_ours, t_before, m_ours, m_before;
    int n = 0;
    for (auto _ : state) {
        // Turns A B C, then C B A, so that none always runs first.
        std::vector<std::pair<const std::vector<std::string>*, std::vector<std::string>>> turns = {
            {&floor, env_of(dir)}, {&ours, env_of(dir)}};
        if (with_before) turns.push_back({&before, env_of(before_dir)});
        if (n++ % 2 == 1) std::reverse(turns.begin(), turns.end());
        for (const auto& [argv, env] : turns) {
            RunFigures f = measured_run(*argv, env);
            if (f.rc != 0) {
                state.SkipWithError("a run failed");
                return;
            }
            if (argv == &floor) t_floor.push_back(f.ms);
            else if (argv == &ours) t_ours.push_back(f.ms), m_ours.push_back(f.peak_mb);
            else t_before.push_back(f.ms), m_before.push_back(f.peak_mb);
        }
    }
    state.SetLabel(from + ".." + to);
    state.counters["floor_ms"] = median(t_floor);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["ratio"] = median(t_ours) / median(t_floor);
    state.counters["tamro_peak_mb"] = median(m_ours);
    if (with_before) {
        state.counters["before_ms"] = median(t_before);
        state.counters["before_ratio"] = median(t_before) / median(t_floor);
        state.counters["before_peak_mb"] = median(m_before);
    }
}
BENCHMARK(BM_ProfitAndLossWholeProcess)->Arg(0)->Arg(1)->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_FirstStockListWholeProcess(benchmark::State& state) {
    const char* given = std::getenv("TAMRO_BENCH_STORE");
    if (!given || !*given) {
        state.SkipWithError("TAMRO_BENCH_STORE names no store");
        return;
    }
    const std::string dir = given, db = (fs::path(dir) / "tamro.db").string();
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir, "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::string query = state.range(0) == 0
                                  ? R"({"query":{"limit":50}})"
                                  : R"({"query":{"expiring_within_days":60,"only_in_stock":true,"limit":5}})";
    const std::vector<std::string> ours = {program(), "call", "list_stock", query};
    const std::vector<std::string> floor = {
        "sqlite3", db,
        "SELECT id, product_id, batch_no, expiry_date, mrp FROM batches WHERE branch_id = (SELECT id FROM branches "
        "LIMIT 1) ORDER BY expiry_date LIMIT 50"};
    std::vector<double> t_floor, t_ours, m_ours;
    int n = 0;
    for (auto _ : state) {
        const bool ours_first = n++ % 2 == 1;
        RunFigures a = measured_run(ours_first ? ours : floor, env);
        RunFigures b = measured_run(ours_first ? floor : ours, env);
        if (ours_first) std::swap(a, b);
        if (a.rc != 0 || b.rc != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        t_floor.push_back(a.ms);
        t_ours.push_back(b.ms);
        m_ours.push_back(b.peak_mb);
    }
    state.SetLabel(state.range(0) == 0 ? "page of 50" : "expiring card");
    state.counters["floor_ms"] = median(t_floor);
    state.counters["tamro_ms"] = median(t_ours);
    state.counters["ratio"] = median(t_ours) / median(t_floor);
    state.counters["tamro_peak_mb"] = median(m_ours);
}
BENCHMARK(BM_FirstStockListWholeProcess)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
