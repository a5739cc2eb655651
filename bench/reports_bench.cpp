// Reports over three years of trade (reports_store.h): the sales register,
// daily totals and customer ageing, the GST and HSN summaries, the Schedule
// H and narcotic registers, the day book and the doctor-wise sales, each for a day, a month or a year, through the
// dispatcher with its reply written out, against hand-written statements
// with the same bounds stepping the same rows (every column read as text,
// nothing built). Counters: medians and 95th percentiles of both and their
// ratio. Before the timed calls each command's statements and their query
// plans go to stderr.
//
// The year reports are also timed as whole processes, as the first call of
// a process finds them (its connection's caches cold, the file's pages in
// the system's cache): `tamro call` against the sqlite3 shell running the
// hand-written statements on the same file, in turns.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "../tests/build_paths.h"
#include "domain/core/branch.h"
#include "reports_store.h"

namespace {

using namespace tamro::bench::reports;
using tamro::Json;
using tamro::bench::Clock;

struct Period {
    const char* name;
    const char* from;
    const char* to;
};
constexpr Period kDay{"day", "2026-06-15", "2026-06-15"};
constexpr Period kMonth{"month", "2026-06-01", "2026-06-30"};
constexpr Period kYear{"year", "2026-01-01", "2026-12-31"};
constexpr Period kNoRange{"no range", nullptr, nullptr};  // a report that takes no period

std::vector<std::string>* g_traced = nullptr;
std::set<std::string> g_traced_forms;  // a statement run once per customer is shown once

int trace_statement(unsigned, void*, void* p, void*) {
    if (!g_traced) return 0;
    if (!g_traced_forms.insert(sqlite3_sql(static_cast<sqlite3_stmt*>(p))).second) return 0;
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
    if (sql && std::string_view(sql).substr(0, 6) == "SELECT") g_traced->push_back(sql);
    sqlite3_free(sql);
    return 0;
}

void print_plans(sqlite3* c, const std::string& title, const std::vector<std::string>& sqls) {
    std::fprintf(stderr, "\n=== %s\n", title.c_str());
    for (const std::string& sql : sqls) {
        std::fprintf(stderr, "--- %s\n", sql.c_str());
        auto st = tamro::db::prepare(c, "EXPLAIN QUERY PLAN " + sql);
        while (st.ok() && *st->step()) std::fprintf(stderr, "    %s\n", st->text(3).c_str());
    }
}

tamro::Reply run_command(const char* command, const Period& p) {
    if (!p.from) return reports_store().a.s.call(command, Json::object());
    return reports_store().a.s.call(command, Json{{"range", {{"from_date", p.from}, {"to_date", p.to}}}});
}

// Steps every row of each statement, reading every column as text.
void step_all(std::vector<tamro::db::Stmt>& hand, const std::string& branch, const Period& p) {
    for (auto& s : hand) {
        (void)s.reset();
        (void)s.bind(1, branch);
        if (p.from) {
            (void)s.bind(2, std::string(p.from));
            (void)s.bind(3, std::string(p.to));
        }
        while (*s.step())
            for (int i = 0; i < s.columns(); ++i) benchmark::DoNotOptimize(sqlite3_column_text(s.get(), i));
    }
}

// Times `rounds` calls of the command and of the hand statements, in turns
// (TAMRO_BENCH_ROUNDS, when set, gives the rounds instead).
void compare(benchmark::State& state, const char* command, const Period& p, const std::vector<const char*>& hand_sql,
             int rounds) {
    if (const char* r = std::getenv("TAMRO_BENCH_ROUNDS"); r && std::atoi(r) > 0) rounds = std::atoi(r);
    ReportsBenchStore& r = reports_store();
    sqlite3* c = r.a.s.conn();
    std::vector<tamro::db::Stmt> hand;
    for (const char* sql : hand_sql) hand.push_back(prep(c, sql));

    std::vector<std::string> traced;
    g_traced = &traced;
    g_traced_forms.clear();
    sqlite3_trace_v2(c, SQLITE_TRACE_STMT, trace_statement, nullptr);
    tamro::Reply first = run_command(command, p);
    sqlite3_trace_v2(c, 0, nullptr, nullptr);
    g_traced = nullptr;
    if (!first.ok) {
        state.SkipWithError(first.value.dump().c_str());
        return;
    }
    print_plans(c, std::string(command) + ", " + p.name, traced);
    std::vector<std::string> hand_text(hand_sql.begin(), hand_sql.end());
    print_plans(c, std::string("by hand: ") + command + ", " + p.name, hand_text);
    step_all(hand, r.a.s.branch, p);

    std::vector<double> cmd_ms, hand_ms;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            auto t0 = Clock::now();
            // Handed over as the transports hand a reply: its text becomes
            // the envelope without a copy.
            cmd_ms.push_back(tamro::bench::serialised_ms(t0, run_command(command, p)));
            t0 = Clock::now();
            step_all(hand, r.a.s.branch, p);
            hand_ms.push_back(tamro::bench::ms_since(t0));
        }
    }
    double c50 = tamro::bench::median(cmd_ms), h50 = tamro::bench::median(hand_ms);
    state.counters["cmd_p50_ms"] = c50;
    state.counters["cmd_p95_ms"] = tamro::bench::percentile(cmd_ms, 0.95);
    state.counters["hand_p50_ms"] = h50;
    state.counters["hand_p95_ms"] = tamro::bench::percentile(hand_ms, 0.95);
    state.counters["ratio"] = h50 > 0 ? c50 / h50 : 0;
    state.counters["reply_kb"] =
        static_cast<double>(first.text ? first.text->size() : first.value.dump().size()) / 1024.0;
}

// The period's posted sale and return lines with the buyer, from the bills'
// date index; the goods received notes by invoice date; the live purchase
// returns by return date.
const char* kHandGstLines =
    "SELECT b.id, b.bill_no, b.bill_date, b.bill_type, c.gstin, bl.line_no, bl.gst_rate, bl.taxable_amount, "
    "bl.cgst_amount, bl.sgst_amount, bl.igst_amount FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN "
    "bill_lines bl INDEXED BY idx_bill_lines_bill ON bl.bill_id = b.id LEFT JOIN customers c ON c.id = "
    "b.customer_id WHERE b.branch_id = ?1 AND b.bill_type IN ('SALE', 'RETURN') AND b.deleted_at IS NULL AND "
    "b.status = 'POSTED' AND b.bill_date >= ?2 AND b.bill_date <= ?3 AND bl.deleted_at IS NULL";
const char* kHandHsnLines =
    "SELECT b.id, b.bill_type, p.hsn_code, bl.gst_rate, bl.pack_qty, bl.taxable_amount, bl.cgst_amount, "
    "bl.sgst_amount, bl.igst_amount, bl.line_total FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN "
    "bill_lines bl INDEXED BY idx_bill_lines_bill ON bl.bill_id = b.id JOIN products p ON p.id = bl.product_id WHERE "
    "b.branch_id = ?1 AND b.bill_type IN ('SALE', 'RETURN') AND b.deleted_at IS NULL AND b.status = 'POSTED' AND "
    "b.bill_date >= ?2 AND b.bill_date <= ?3 AND bl.deleted_at IS NULL";
const char* kHandGstr1Bills =
    "SELECT b.id, b.bill_no, b.bill_date, b.grand_total, c.gstin, c.state_code, bl.gst_rate, "
    "total(bl.taxable_amount), total(bl.cgst_amount), total(bl.sgst_amount), total(bl.igst_amount) FROM bills b "
    "INDEXED BY idx_bills_posted_type_date LEFT JOIN customers c ON c.id = b.customer_id CROSS JOIN bill_lines bl "
    "INDEXED BY idx_bill_lines_bill ON bl.bill_id = b.id WHERE b.branch_id = ?1 AND b.bill_type IN ('SALE', "
    "'RETURN') AND b.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_date >= ?2 AND b.bill_date <= ?3 AND "
    "bl.deleted_at IS NULL GROUP BY b.id, bl.gst_rate";
const char* kHandGstr1Products =
    "SELECT bl.product_id, bl.gst_rate, total(bl.pack_qty), total(bl.taxable_amount), total(bl.cgst_amount), "
    "total(bl.sgst_amount), total(bl.igst_amount), total(bl.line_total) FROM bills b INDEXED BY "
    "idx_bills_posted_type_date CROSS JOIN bill_lines bl INDEXED BY idx_bill_lines_bill ON bl.bill_id = b.id WHERE "
    "b.branch_id = ?1 AND b.bill_type IN ('SALE', 'RETURN') AND b.deleted_at IS NULL AND b.status = 'POSTED' AND "
    "b.bill_date >= ?2 AND b.bill_date <= ?3 AND bl.deleted_at IS NULL GROUP BY bl.product_id, bl.gst_rate";
const char* kHandGrnTax =
    "SELECT gl.taxable_amount, gl.cgst_amount, gl.sgst_amount, gl.igst_amount FROM grns g CROSS JOIN grn_lines gl "
    "ON gl.grn_id = g.id WHERE g.branch_id = ?1 AND g.deleted_at IS NULL AND g.status = 'POSTED' AND "
    "g.supplier_invoice_date >= ?2 AND g.supplier_invoice_date <= ?3 AND gl.deleted_at IS NULL";
const char* kHandPurchaseReturns =
    "SELECT pr.id, l.gst_rate, l.taxable_amount, l.cgst_amount, l.sgst_amount, l.igst_amount FROM purchase_returns pr "
    "CROSS JOIN purchase_return_lines l ON l.purchase_return_id = pr.id WHERE pr.branch_id = ?1 AND pr.deleted_at IS "
    "NULL AND pr.status = 'POSTED' AND pr.return_date >= ?2 AND pr.return_date <= ?3";

const char* kHandSalesRegister =
    "SELECT id, bill_no, bill_date, customer_name_snapshot, payment_mode, is_inter_state, subtotal, "
    "discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, credit_due "
    "FROM bills WHERE branch_id = ?1 AND bill_type = 'SALE' AND deleted_at IS NULL AND status = 'POSTED' AND "
    "bill_date >= ?2 AND bill_date <= ?3 ORDER BY bill_date, bill_no";

void BM_GstSummary(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    compare(state, "report_gst_summary", p, {kHandGstLines, kHandGrnTax, kHandPurchaseReturns}, state.range(0) ? 5 : 15);
}
BENCHMARK(BM_GstSummary)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

void BM_HsnSummary(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    compare(state, "report_hsn_summary", p, {kHandHsnLines}, state.range(0) ? 5 : 15);
}
BENCHMARK(BM_HsnSummary)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

void BM_SalesRegister(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    compare(state, "report_sales_register", p, {kHandSalesRegister}, state.range(0) ? 5 : 15);
}
BENCHMARK(BM_SalesRegister)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

// A day (the screen opens on today) and a year.
void BM_DailyTotals(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kDay;
    // The rows the reply needs: the bills of the 60 newest dates with a
    // sale or return, the 60th found by walking back one index seek per date.
    auto newest = [](const char* below) {
        std::string by_type[2];
        for (int t = 0; t < 2; ++t)
            by_type[t] = std::string("(SELECT max(bill_date) FROM bills WHERE branch_id = ?1 AND bill_type = '") +
                         (t ? "RETURN" : "SALE") +
                         "' AND deleted_at IS NULL AND status = 'POSTED' AND bill_date >= ?2 AND bill_date " + below +
                         ")";
        return "max(coalesce(" + by_type[0] + ", " + by_type[1] + "), coalesce(" + by_type[1] + ", " + by_type[0] +
               "))";
    };
    static const std::string hand =
        "WITH RECURSIVE d(n, day) AS (SELECT 1, " + newest("<= ?3") + " UNION ALL SELECT n + 1, " +
        newest("< d.day") +
        " FROM d WHERE n < 60 AND day IS NOT NULL) SELECT bill_date, bill_type, payment_mode, grand_total, "
        "payment_received, payment_change, credit_due FROM bills INDEXED BY idx_bills_posted_money WHERE branch_id = "
        "?1 AND bill_type IN ('SALE', "
        "'RETURN') AND deleted_at IS NULL AND status = 'POSTED' AND bill_date >= coalesce((SELECT min(day) FROM d), "
        "?2) AND bill_date <= ?3";
    compare(state, "report_daily_totals", p, {hand.c_str()}, state.range(0) ? 10 : 30);
}
BENCHMARK(BM_DailyTotals)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

void BM_CustomerAging(benchmark::State& state) {
    static const char* hand =
        "SELECT c.id, c.name, c.phone, c.email, b.bill_date, b.credit_due FROM bills b JOIN customers c ON c.id = "
        "b.customer_id WHERE b.branch_id = ?1 AND b.deleted_at IS NULL AND b.status = 'POSTED' AND "
        "CAST(b.credit_due AS REAL) > 0";
    compare(state, "report_customer_aging", kNoRange, {hand}, 20);
}
BENCHMARK(BM_CustomerAging)->Unit(benchmark::kSecond)->Iterations(1);

const char* kRegisterColumns =
    "SELECT b.id, b.bill_no, b.bill_date, d.name, d.registration_no, b.prescription_no, b.prescription_date, "
    "b.patient_name, b.patient_address, p.name, bl.schedule, bl.batch_no, bl.expiry_date, bl.pack_qty, bl.pack_rate, "
    "bl.line_total ";

// The Schedule H register by hand: the period's live H and H1 lines of
// posted sales, in bill order.
const std::string& hand_schedule_h() {
    static const std::string hand =
        std::string(kRegisterColumns) +
        "FROM bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN bill_lines bl ON bl.bill_id = b.id JOIN "
        "products p ON p.id = bl.product_id LEFT JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND "
        "b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_date >= ?2 AND "
        "b.bill_date <= ?3 AND bl.schedule IN ('H', 'H1') AND bl.deleted_at IS NULL ORDER BY b.bill_date, "
        "b.bill_no, bl.line_no";
    return hand;
}

void BM_ScheduleHRegister(benchmark::State& state) {
    const Period& p = state.range(0) == 0 ? kDay : state.range(0) == 1 ? kMonth : kYear;
    compare(state, "report_schedule_h_register", p, {hand_schedule_h().c_str()}, state.range(0) == 2 ? 5 : 15);
}
BENCHMARK(BM_ScheduleHRegister)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1)->Arg(2);

void BM_NarcoticRegister(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    static const std::string hand =
        std::string(kRegisterColumns) +
        "FROM products p CROSS JOIN bill_lines bl ON bl.branch_id = ?1 AND bl.product_id = p.id CROSS JOIN bills b "
        "ON b.id = bl.bill_id LEFT JOIN doctors d ON d.id = b.doctor_id WHERE p.branch_id = ?1 AND p.is_narcotic = "
        "1 AND bl.deleted_at IS NULL AND b.bill_type = 'SALE' AND b.deleted_at IS NULL AND b.status = 'POSTED' AND "
        "b.bill_date >= ?2 AND b.bill_date <= ?3 ORDER BY b.bill_date DESC, b.bill_no, bl.line_no";
    compare(state, "report_narcotic_register", p, {hand.c_str()}, state.range(0) ? 5 : 15);
}
BENCHMARK(BM_NarcoticRegister)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

void BM_DayBook(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    // The ledger by UTC days here; the report's days start at India's local
    // midnight, 5 h 30 earlier: as many rows.
    static const char* hand[] = {
        "SELECT bill_date, payment_mode, grand_total, payment_received, payment_change, credit_due FROM bills "
        "INDEXED BY idx_bills_posted_money WHERE branch_id = ?1 AND bill_type = 'SALE' AND deleted_at IS NULL AND "
        "status = 'POSTED' AND bill_date >= ?2 AND bill_date <= ?3",
        "SELECT at, ref_type, credit, debit FROM account_ledger INDEXED BY idx_account_ledger_ref WHERE branch_id = "
        "?1 AND ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') AND party_type = 'CASH' AND party_id IS NULL AND at >= ?2 "
        "|| 'T00:00' AND at < ?3 || 'T23:59'"};
    compare(state, "report_day_book", p, {hand[0], hand[1]}, state.range(0) ? 10 : 20);
}
BENCHMARK(BM_DayBook)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

void BM_DoctorWiseSales(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    static const char* hand =
        "SELECT b.doctor_id, d.name, d.registration_no, b.patient_name, b.grand_total, EXISTS (SELECT 1 FROM "
        "bill_lines bl WHERE bl.bill_id = b.id AND bl.schedule IN ('H', 'H1') AND bl.deleted_at IS NULL) FROM bills "
        "b JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND b.bill_type = 'SALE' AND b.deleted_at IS "
        "NULL AND b.status = 'POSTED' AND b.bill_date >= ?2 AND b.bill_date <= ?3 AND b.doctor_id IS NOT NULL";
    compare(state, "report_doctor_wise_sales", p, {hand}, state.range(0) ? 5 : 15);
}
BENCHMARK(BM_DoctorWiseSales)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);


// The statement with its parameters written in: ?1 the branch, ?2 and ?3
// the period's bounds.
std::string with_values(std::string sql, const std::string& branch, const Period& p) {
    const std::pair<const char*, std::string> values[] = {
        {"?1", "'" + branch + "'"}, {"?2", std::string("'") + p.from + "'"}, {"?3", std::string("'") + p.to + "'"}};
    for (const auto& [name, value] : values)
        for (size_t at; (at = sql.find(name)) != std::string::npos;) sql.replace(at, 2, value);
    return sql;
}

// A year report as the first call of a process: `tamro call` against the
// sqlite3 shell with the connection's memory map, in turns. Counters: the
// medians, their ratio and tamro's 90th percentile; the medians of each
// run's processor time and peak memory (the export takes {"input": ...},
// the reports {"range": ...}).
// TAMRO_BENCH_STORE, when set, names a data folder of such a store built
// before (a copy: the runs open it as the program does), used instead of
// building one.
void whole_process(benchmark::State& state, const char* command, const std::vector<const char*>& hand_sql,
                   const char* argument = "range") {
    std::string dir, branch;
    if (const char* given = std::getenv("TAMRO_BENCH_STORE"); given && *given) {
        dir = given;
        auto conn = tamro::db::open((std::filesystem::path(dir) / "tamro.db").string());
        auto id = conn.ok() ? tamro::current_branch_id(conn->get()) : tamro::Result<std::string>(conn.error());
        if (!id.ok()) {
            state.SkipWithError("TAMRO_BENCH_STORE has no store");
            return;
        }
        branch = *id;
    } else {
        ReportsBenchStore& r = reports_store();
        (void)tamro::db::exec(r.a.s.conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
        dir = r.a.s.dir;
        branch = r.a.s.branch;
    }
    const std::string db = (std::filesystem::path(dir) / "tamro.db").string();
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + dir, "TAMRO_LOG=warn", "NO_COLOR=1"};
    const std::string range = std::string(R"({")") + argument + R"(":{"from_date":")" + kYear.from +
                              R"(","to_date":")" + kYear.to + R"("}})";
    const std::vector<std::string> ours = {TAMRO_EXE, "call", command, range};
    std::string script = "PRAGMA mmap_size = 268435456; ";
    for (const char* sql : hand_sql) script += with_values(sql, branch, kYear) + "; ";
    const std::vector<std::string> hand = {"sqlite3", db, script};
    // A run's elapsed time, and its processor time (user and system): on a
    // loaded machine the elapsed time is mostly waiting for a core, while
    // the processor time is near what a quiet machine takes.
    std::vector<double> peak_ours, peak_hand;
    auto run = [&env](const std::vector<std::string>& argv, double& cpu_ms, int& rc, std::vector<double>& peaks) {
        const tamro::bench::RunFigures f = tamro::bench::measured_run(argv, env);
        rc = f.rc;
        cpu_ms = f.cpu_ms;
        peaks.push_back(f.peak_mb);
        return f.ms;
    };
    std::vector<double> t_ours, t_hand, cpu_ours, cpu_hand;
    int n = 0;
    for (auto _ : state) {
        int rc1 = 0, rc2 = 0;
        double a = 0, b = 0, ca = 0, cb = 0;
        if (n++ % 2 == 0) {
            a = run(hand, ca, rc1, peak_hand);
            b = run(ours, cb, rc2, peak_ours);
        } else {
            b = run(ours, cb, rc2, peak_ours);
            a = run(hand, ca, rc1, peak_hand);
        }
        if (rc1 != 0 || rc2 != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        t_hand.push_back(a);
        t_ours.push_back(b);
        cpu_hand.push_back(ca);
        cpu_ours.push_back(cb);
    }
    state.counters["tamro_ms"] = tamro::bench::median(t_ours);
    state.counters["tamro_p90_ms"] = tamro::bench::percentile(t_ours, 0.90);
    state.counters["hand_ms"] = tamro::bench::median(t_hand);
    state.counters["ratio"] = tamro::bench::median(t_ours) / tamro::bench::median(t_hand);
    state.counters["tamro_cpu_ms"] = tamro::bench::median(cpu_ours);
    state.counters["hand_cpu_ms"] = tamro::bench::median(cpu_hand);
    state.counters["tamro_peak_mb"] = tamro::bench::median(peak_ours);
    state.counters["hand_peak_mb"] = tamro::bench::median(peak_hand);
}

void BM_YearReportWholeProcess(benchmark::State& state) {
    switch (state.range(0)) {
        case 0:
            state.SetLabel("report_gst_summary");
            return whole_process(state, "report_gst_summary", {kHandGstLines, kHandGrnTax, kHandPurchaseReturns});
        case 1:
            state.SetLabel("report_hsn_summary");
            return whole_process(state, "report_hsn_summary", {kHandHsnLines});
        case 2:
            state.SetLabel("report_schedule_h_register");
            return whole_process(state, "report_schedule_h_register", {hand_schedule_h().c_str()});
        case 3:
            state.SetLabel("report_sales_register");
            return whole_process(state, "report_sales_register", {kHandSalesRegister});
        default:
            // GSTR-1 against the GROUP BY it comes down to: each bill's sums
            // per rate and each product's per rate.
            state.SetLabel("export_gstr1_json");
            return whole_process(state, "export_gstr1_json", {kHandGstr1Bills, kHandGstr1Products}, "input");
    }
}
BENCHMARK(BM_YearReportWholeProcess)->Unit(benchmark::kMillisecond)->Iterations(9)->DenseRange(0, 4);
}  // namespace

namespace {
// Builds the reports store once and keeps a copy of its data folder in
// TAMRO_BENCH_KEEP_STORE (a folder that must not exist yet), for the whole
// process benchmarks to reuse through TAMRO_BENCH_STORE. Skipped without it.
void BM_KeepReportsStore(benchmark::State& state) {
    const char* to = std::getenv("TAMRO_BENCH_KEEP_STORE");
    if (!to || !*to || std::filesystem::exists(to)) {
        state.SkipWithError("TAMRO_BENCH_KEEP_STORE names no new folder");
        return;
    }
    for (auto _ : state) {
        ReportsBenchStore& r = reports_store();
        (void)tamro::db::exec(r.a.s.conn(), "PRAGMA wal_checkpoint(TRUNCATE)");
        std::filesystem::copy(r.a.s.dir, to, std::filesystem::copy_options::recursive);
        state.counters["build_s"] = r.build_seconds + r.a.build_seconds;
    }
}
BENCHMARK(BM_KeepReportsStore)->Iterations(1)->Unit(benchmark::kSecond);
}  // namespace
