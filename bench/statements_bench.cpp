// Financial statements over a year's books: the accounts store of
// accounts_store.h (100,000 bills, 2,000,000 stock rows, 20,000 customers,
// 31,000 receipts, 5,000 payments, 3,000 expenses, 700 journals) plus 6,000
// GRNs of 5 lines, 1 % of the bills cancelled, 2 % returned, and one
// customer with 3,000 ledger rows.
//
// Each statement runs through the dispatcher with its reply written out, as
// the page receives it; the counters give p50 and p99 (from 200 calls) or
// the max of fewer calls. Before the timed calls each statement's query
// plans (EXPLAIN QUERY PLAN of every statement it ran) go to stderr.
//
//   * trial balance as on today and on a mid-year day, against the same
//     accounts summed by the plain queries run by hand (REAL sums, the day
//     cut by substr(at), a GROUP BY over every document for the probe);
//   * balance sheet today and on a past day; profit and loss over the year
//     and a month, each call paired with the bare read of the period's
//     sale movements; the statement of the 3,000-row customer (against the
//     same rows and running balance by a hand-written window query, warm
//     and first calls) and of a typical one; the cash book for a month and
//     for all dates (all dates also against its hand-written window query,
//     and the growth of resident memory at its peak during the call,
//     measured in a forked child); create_fy_closure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <tuple>

#include <sys/wait.h>
#include <unistd.h>

#include "accounts_store.h"

namespace {

using namespace tamro::bench::sales;
using namespace tamro::bench::accounts;
using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::report_calls;
using tamro::bench::serialised_ms;

// 6,000 GRNs of 5 lines add 30,000 stock rows on top of the shared store's.
constexpr int kGrns = 6000, kGrnLines = 5;
constexpr int kHeavyBills = 1500, kHeavyReceipts = 1500;  // 3,000 rows of one customer

// Extends the shared accounts store once with the documents the statements need. heavy and typical
// name the customers whose statements are timed, and build_seconds feeds the fixture_build_s
// counter.
struct StatementsStore {
    // A reference to the process-wide accounts store: every row written here lands in its
    // database, and its connection, branch, suppliers and customers are reused.
    AccountsStore& a;
    std::string heavy, typical;
    double build_seconds = 0;

    StatementsStore() : a(accounts()) {
        auto t0 = Clock::now();
        sqlite3* c = a.s.conn();
        std::string now = tamro::now_timestamp();
        // The fixed seed gives the same totals, suppliers and batches on every run, so timings
        // stay comparable between runs.
        std::mt19937_64 rng(41);
        // The whole build runs in one transaction, closed at the COMMIT below.
        must(tamro::db::exec(c, "BEGIN"), "begin");
        LegWriter post(c, a.s.branch);
        // Prepared once and reused for every stock row. ?8 fills both at and created_at, and the
        // rate is always '1'.
        auto stock = prep(c, "INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, "
                             "qty_delta, rate, at, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '1', "
                             "?8, NULL, ?8, 1)");
        // Appends one stock row: positive quantities for GRN receipts, negated ones for the
        // cancels and returns below.
        auto move = [&](const std::string& product, const std::string& batch, const char* ref_type,
                        const std::string& ref, int64_t qty, const std::string& at) {
            (void)stock.bind_all(tamro::new_id(), a.s.branch, product, batch, ref_type, ref, qty, at);
            must(stock.run(), "stock row");
            (void)stock.reset();
        };
        // Batches to receive into: every 20th.
        std::vector<std::pair<std::string, std::string>> batches;  // product, batch
        {
            // rowid % 20 = 0 keeps every twentieth batch; GRN lines then pick among these at
            // random.
            auto s = prep(c, "SELECT product_id, id FROM batches WHERE rowid % 20 = 0");
            while (*s.step()) batches.push_back({s.text(0), s.text(1)});
        }
        // GRNs on credit: the purchase leg and the supplier's, 5 stock rows.
        {
            auto g = prep(c, "INSERT INTO grns (id, branch_id, grn_no, supplier_id, supplier_invoice_no, "
                             "supplier_invoice_date, subtotal, taxable_amount, grand_total, status, created_at, "
                             "updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?7, ?7, 'POSTED', ?8, ?8)");
            for (int i = 0; i < kGrns; ++i) {
                // Integer division spreads the GRNs over days 0 to 339: GRN 3,000 falls on day
                // 170, about 17 or 18 GRNs per day.
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / kGrns);
                std::string at = at_of(date, static_cast<size_t>(i));
                // The totals run from 2000.10 to 41999.99, always with two decimals: for example
                // 2345 and 67 give "2345.67". The same text fills subtotal, taxable amount and
                // grand total.
                std::string total = std::to_string(2000 + rng() % 40000) + "." + std::to_string(10 + rng() % 90);
                (void)g.bind_all(id, a.s.branch, "GRN/2025-26/" + std::to_string(i + 1),
                                 a.suppliers[rng() % a.suppliers.size()], "INV-" + std::to_string(i), date, total, at);
                must(g.run(), "grn");
                (void)g.reset();
                for (int l = 0; l < kGrnLines; ++l) {
                    const auto& [product, batch] = batches[rng() % batches.size()];
                    move(product, batch, "GRN", id, 100, at);
                }
                std::string supplier = a.suppliers[rng() % a.suppliers.size()];
                // Each GRN posts one pair with the same total on opposite sides, purchases and the
                // supplier, so the document's legs net to zero.
                post("PURCHASES", std::nullopt, "GRN", id, total, "0", at);
                post("SUPPLIER", supplier, "GRN", id, "0", total, at);
            }
        }
        // 1 % of the cash bills cancelled the day after, 2 % returned (one
        // line's quantity back) three days after.
        {
            std::vector<std::string> cancel, ret;
            // Bills are picked by rowid residue: r % 100 == 7 picks 1 % and r % 50 == 11 about 2
            // %. Because 7 % 50 is 7, no bill meets both tests.
            auto s = prep(c, "SELECT id, rowid FROM bills WHERE bill_type = 'SALE' AND payment_mode = 'CASH'");
            while (*s.step()) {
                int64_t r = s.i64(1);
                if (r % 100 == 7) cancel.push_back(s.text(0));
                else if (r % 50 == 11) ret.push_back(s.text(0));
            }
            // The scan is replaced by an empty statement before the writes begin.
            s = tamro::db::Stmt();
            auto lines = prep(c, "SELECT product_id, batch_id, qty_delta, at FROM stock_ledger WHERE ref_type = "
                                 "'SALE' AND ref_id = ?1");
            auto cancelled = prep(c, "UPDATE bills SET status = 'CANCELLED', updated_at = ?2 WHERE id = ?1");
            // Shifts the date part of a timestamp by whole days and keeps the rest. A timestamp
            // starting "2026-03-31" moved by 1 starts "2026-04-01". The optionals are dereferenced
            // unchecked, so the date must parse.
            auto later = [](const std::string& at, int days) {
                auto d = tamro::iso_date_to_days(at.substr(0, 10));
                return *tamro::days_to_iso_date(*d + days) + at.substr(10);
            };
            // A bill's sale lines are collected first and reversed after the scan is reset. at
            // ends one day after the last line's time and serves every reversal, the status update
            // and the legs.
            for (const std::string& bill : cancel) {
                (void)lines.bind_all(bill);
                std::string at;
                std::vector<std::tuple<std::string, std::string, int64_t>> rows;
                while (*lines.step()) {
                    rows.push_back({lines.text(0), lines.text(1), lines.i64(2)});
                    at = later(lines.text(3), 1);
                }
                (void)lines.reset();
                for (const auto& [p, b, q] : rows) move(p, b, "SALE_CANCEL", bill, -q, at);
                (void)cancelled.bind_all(bill, at);
                must(cancelled.run(), "cancel");
                (void)cancelled.reset();
                // A fixed 560 on each side keeps the cancel's pair balanced whatever the bill's
                // total.
                post("INCOME", std::nullopt, "SALE_CANCEL", bill, "560", "0", at);
                post("CASH", std::nullopt, "SALE_CANCEL", bill, "0", "560", at);
            }
            // Return bills carry fixed amounts, 100 plus 6 and 6 in tax for a total of 112, and a
            // notes JSON naming the original bill.
            auto rb = prep(c, "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, is_inter_state, "
                              "subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, "
                              "round_off, grand_total, payment_mode, payment_received, payment_change, credit_due, "
                              "status, notes, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, "
                              "'RETURN', 0, '100', '0', '100', '6', '6', '0', '0', '112', 'CASH', '0', '0', '0', "
                              "'POSTED', ?5, ?6, ?6, 1, 1)");
            int n = 0;
            for (const std::string& bill : ret) {
                (void)lines.bind_all(bill);
                // Only the first sale line of each returned bill is read, and its whole quantity
                // goes back; a bill with no stock line aborts the fixture.
                if (!*lines.step()) std::abort();
                std::string p = lines.text(0), b = lines.text(1), at = later(lines.text(3), 3);
                int64_t q = lines.i64(2);
                (void)lines.reset();
                std::string id = tamro::new_id();
                (void)rb.bind_all(id, a.s.branch, "RET/2025-26/" + std::to_string(++n), at.substr(0, 10),
                                  "{\"original_bill_id\":\"" + bill + "\"}", at);
                must(rb.run(), "return");
                (void)rb.reset();
                move(p, b, "SALE_RETURN", id, -q, at);
                post("INCOME", std::nullopt, "SALE_RETURN", id, "112", "0", at);
                post("CASH", std::nullopt, "SALE_RETURN", id, "0", "112", at);
            }
        }
        // One customer with 1,500 credit bills and 1,500 receipts.
        heavy = a.customers.back();
        typical = a.customers[a.customers.size() - 2];
        {
            auto bi = prep(c, "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, "
                              "is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, "
                              "igst_amount, round_off, grand_total, payment_mode, payment_received, payment_change, "
                              "credit_due, status, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, "
                              "'SALE', ?5, 0, ?6, '0', ?6, '0', '0', '0', '0', ?6, 'CREDIT', '0', '0', ?6, 'POSTED', "
                              "?7, ?7, 1, 1)");
            auto rc = prep(c, "INSERT INTO receipts (id, branch_id, receipt_no, receipt_date, customer_id, amount, "
                              "payment_mode, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
                              "'CASH', 'POSTED', ?7, ?7, 1)");
            // Each credit bill debits the customer and credits income with a due such as "537.25".
            // The receipts below do the reverse against cash, so the heavy statement's running
            // balance moves both ways.
            for (int i = 0; i < kHeavyBills; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / kHeavyBills);
                std::string at = at_of(date, static_cast<size_t>(i)), due = std::to_string(100 + rng() % 900) + ".25";
                (void)bi.bind_all(id, a.s.branch, "HV/2025-26/" + std::to_string(i + 1), date, heavy, due, at);
                must(bi.run(), "heavy bill");
                (void)bi.reset();
                post("CUSTOMER", heavy, "SALE", id, due, "0", at);
                post("INCOME", std::nullopt, "SALE", id, "0", due, at);
            }
            for (int i = 0; i < kHeavyReceipts; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / kHeavyReceipts);
                std::string at = at_of(date, static_cast<size_t>(i) + 7), amount = std::to_string(100 + rng() % 500);
                (void)rc.bind_all(id, a.s.branch, "HR/2025-26/" + std::to_string(i + 1), date, heavy, amount, at);
                must(rc.run(), "heavy receipt");
                (void)rc.reset();
                post("CUSTOMER", heavy, "RECEIPT", id, "0", amount, at);
                post("CASH", std::nullopt, "RECEIPT", id, amount, "0", at);
            }
        }
        // The leg and stock statements are replaced by empty ones before COMMIT, so none of the
        // build's prepared statements stays on the connection.
        post.leg = tamro::db::Stmt();
        stock = tamro::db::Stmt();
        must(tamro::db::exec(c, "COMMIT"), "commit");
        // ANALYZE runs after the commit so the planner's statistics cover the added rows and the
        // plans printed later reflect them. The TRUNCATE checkpoint then moves the WAL into the
        // main file and empties it before any timed call.
        must(tamro::db::exec(c, "ANALYZE"), "analyze");
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        build_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // A failed count is printed as -1.
        auto ledger_rows = tamro::db::query_i64(c, "SELECT COUNT(*) FROM account_ledger");
        std::fprintf(stderr, "statements bench fixture: %lld account ledger rows, built in %.1f s\n",
                     static_cast<long long>(ledger_rows.ok() ? *ledger_rows : -1), build_seconds);
    }
};

// Built on first use and shared by every benchmark in this file, so each one sees what earlier
// ones wrote, such as closures. The object is never deleted, so no destructor runs at exit.
StatementsStore& statements() {
    static StatementsStore* s = new StatementsStore();
    return *s;
}

// The SQL texts a call ran, each once, in order, with the time each took.
struct Traced {
    // The SQL texts in first-seen order; seen drops repeats of an identical expanded text, and ms
    // adds up the profile time of all its runs.
    std::vector<std::string> sql;
    std::set<std::string> seen;
    std::map<std::string, double> ms;
};

// The plan is taken of the expanded text with its bound values inlined, so it reflects the values
// the call used. Column 3 is the detail text of each plan row.
std::string plan_of(sqlite3* c, const std::string& sql) {
    std::string out;
    auto s = tamro::db::prepare(c, "EXPLAIN QUERY PLAN " + sql);
    if (!s.ok()) return "  (no plan: " + s.error().display() + ")\n";
    while (*s->step()) out += "  " + s->text(3) + "\n";
    return out;
}

// Runs one call with every statement it prepares traced, then prints the
// query plan of each, with the parameters the call bound.
void print_plans(StatementsStore& st, const char* title, const char* command, const Json& args) {
    sqlite3* c = st.a.s.conn();
    Traced t;
    // STMT events fire as each statement starts and PROFILE events as it ends, with the elapsed
    // nanoseconds. Both are keyed by the expanded SQL, so one text with the same values is one
    // entry.
    sqlite3_trace_v2(
        c, SQLITE_TRACE_STMT | SQLITE_TRACE_PROFILE,
        [](unsigned what, void* ctx, void* p, void* x_ns) -> int {
            auto* tr = static_cast<Traced*>(ctx);
            char* x = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
            if (x) {
                std::string sql = x;
                sqlite3_free(x);
                if (what == SQLITE_TRACE_PROFILE)
                    tr->ms[sql] += static_cast<double>(*static_cast<sqlite3_int64*>(x_ns)) / 1e6;
                else if (sql.rfind("EXPLAIN", 0) != 0 && tr->seen.insert(sql).second)
                    tr->sql.push_back(sql);
            }
            return 0;
        },
        &t);
    tamro::Reply r = st.a.s.call(command, args);
    // Tracing is switched off before t goes out of scope, since the callback holds its address;
    // plan_of's own EXPLAIN statements are therefore never recorded.
    sqlite3_trace_v2(c, 0, nullptr, nullptr);
    std::fprintf(stderr, "\n== %s (%s) ==\n", title, r.ok ? "ok" : r.value.dump().c_str());
    size_t shown = 0;
    for (const std::string& sql : t.sql) {
        // Document-number lookups repeat per row with other ids: one suffices.
        // The kept record's first scans of the book show too.
        if (sql.find("SELECT") != 0 && sql.find("WITH") != 0 && sql.find("INSERT INTO temp.") != 0) continue;
        // At most 14 statements are printed per call, and texts over 400 characters are cut.
        if (++shown > 14) break;
        std::string head = sql.size() > 400 ? sql.substr(0, 400) + " ..." : sql;
        std::fprintf(stderr, "%s\n  [%.1f ms]\n%s", head.c_str(), t.ms[sql], plan_of(c, sql).c_str());
    }
}

// n calls of one command; p50/p99 (or max) under prefix.
void time_calls(benchmark::State& state, StatementsStore& st, const std::string& prefix, const char* command,
                const Json& args, int n) {
    (void)st.a.s.call(command, args);  // first call apart: caches warm
    // Each sample covers the call and the writing out of its reply. A failed reply marks the
    // benchmark with the reply's JSON and returns before any counter is set.
    std::vector<double> ms;
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        tamro::Reply r = st.a.s.call(command, args);
        ms.push_back(serialised_ms(t0, r));
        if (!r.ok) {
            state.SkipWithError(r.value.dump().c_str());
            return;
        }
    }
    // Counters are named under the prefix, for example "today_" then the library's percentile
    // names.
    report_calls(state, ms, prefix + "_");
}

std::string today() { return tamro::local_date(); }

// One call after the connection's page cache is dropped, as the first
// statement of a process meets it: every page it reads comes from the file.
double fresh_call_ms(StatementsStore& st, const char* command, const Json& args) {
    (void)sqlite3_db_release_memory(st.a.s.conn());
    auto t0 = Clock::now();
    tamro::Reply r = st.a.s.call(command, args);
    // -1 when the reply fails.
    return r.ok ? serialised_ms(t0, r) : -1;
}

void BM_TrialBalance(benchmark::State& state) {
    StatementsStore& st = statements();
    sqlite3* c = st.a.s.conn();
    const std::string mid = "2026-06-30";
    print_plans(st, "trial balance, today", "report_trial_balance", {{"query", {{"as_on", today()}}}});
    print_plans(st, "trial balance, mid-year", "report_trial_balance", {{"query", {{"as_on", mid}}}});
    // The plain queries: REAL sums, the day cut by substr(at), every
    // document grouped for the probe.
    const char* hand_sql[] = {
        "SELECT c.id, c.name, c.opening_balance, COALESCE(SUM(CAST(al.debit AS REAL)), 0), "
        "COALESCE(SUM(CAST(al.credit AS REAL)), 0) FROM customers c LEFT JOIN account_ledger al ON "
        "al.party_type='CUSTOMER' AND al.party_id = c.id AND al.branch_id = c.branch_id AND (?2 IS NULL OR "
        "substr(al.at, 1, 10) <= ?2) WHERE c.branch_id = ?1 AND c.deleted_at IS NULL GROUP BY c.id, c.name, "
        "c.opening_balance",
        "SELECT s.id, s.name, s.opening_balance, COALESCE(SUM(CAST(al.debit AS REAL)), 0), "
        "COALESCE(SUM(CAST(al.credit AS REAL)), 0) FROM suppliers s LEFT JOIN account_ledger al ON "
        "al.party_type='SUPPLIER' AND al.party_id = s.id AND al.branch_id = s.branch_id AND (?2 IS NULL OR "
        "substr(al.at, 1, 10) <= ?2) WHERE s.branch_id = ?1 AND s.deleted_at IS NULL GROUP BY s.id, s.name, "
        "s.opening_balance",
        "SELECT ref_type, ref_id, SUM(CAST(debit AS REAL)) - SUM(CAST(credit AS REAL)) AS diff FROM account_ledger "
        "WHERE branch_id = ?1 AND ref_type IN ('RECEIPT', 'RECEIPT_CANCEL', 'PAYMENT', 'PAYMENT_CANCEL', 'JOURNAL', "
        "'JOURNAL_CANCEL', 'SALE', 'SALE_CANCEL', 'SALE_RETURN', 'GRN', 'PURCHASE_RETURN', "
        "'PURCHASE_RETURN_CANCEL', 'EXPENSE', 'EXPENSE_CANCEL') AND (?2 IS NULL OR substr(at, 1, 10) <= ?2) GROUP "
        "BY ref_type, ref_id HAVING ABS(diff) >= 0.01 LIMIT 20",
    };
    // The nominal accounts carry no party, so each party type is summed over the whole branch. Its
    // debit minus credit is added to the probe's total.
    auto nominal = prep(c, "SELECT COALESCE(SUM(CAST(debit AS REAL)), 0), COALESCE(SUM(CAST(credit AS REAL)), 0) "
                           "FROM account_ledger WHERE branch_id = ?1 AND party_type = ?2 AND (?3 IS NULL OR "
                           "substr(at, 1, 10) <= ?3)");
    std::vector<tamro::db::Stmt> hand;
    for (const char* sql : hand_sql) hand.push_back(prep(c, sql));
    // Sums the last column of every row of the hand queries and of the nominal sums into one
    // number. The number is kept only so the work is not optimised away and is never compared with
    // the reply; only its time is used.
    auto run_hand = [&](const std::string& day) {
        double sum = 0;
        for (auto& s : hand) {
            (void)s.bind_all(st.a.s.branch, day);
            while (*s.step()) sum += s.f64(s.columns() - 1);
            (void)s.reset();
        }
        for (const char* type : {"CASH", "BANK", "INCOME", "PURCHASES", "EXPENSE"}) {
            (void)nominal.bind_all(st.a.s.branch, std::string(type), day);
            if (*nominal.step()) sum += nominal.f64(0) - nominal.f64(1);
            (void)nominal.reset();
        }
        benchmark::DoNotOptimize(sum);
    };
    for (auto _ : state) {
        // Both days are timed in the single iteration, each after one untimed call and one untimed
        // hand round.
        for (const auto& [name, day] : {std::pair<std::string, std::string>{"today", today()}, {"mid_year", mid}}) {
            Json args = {{"query", {{"as_on", day}}}};
            (void)st.a.s.call("report_trial_balance", args);
            run_hand(day);
            std::vector<double> cmd_ms, hand_ms;
            for (int i = 0; i < 200; ++i) {
                auto t0 = Clock::now();
                tamro::Reply r = st.a.s.call("report_trial_balance", args);
                cmd_ms.push_back(serialised_ms(t0, r));
                // Every call must report vouchers_consistent true; otherwise the first 300
                // characters of the reply become the error.
                if (!r.ok || r.value["vouchers_consistent"] != true) {
                    state.SkipWithError(r.value.dump().substr(0, 300).c_str());
                    return;
                }
                if (i < 20) {  // the plain queries take long: 20 rounds
                    t0 = Clock::now();
                    run_hand(day);
                    hand_ms.push_back(tamro::bench::ms_since(t0));
                }
            }
            report_calls(state, cmd_ms, name + "_");
            double h50 = tamro::bench::median(hand_ms);
            state.counters[name + "_plain_queries_p50_ms"] = h50;
            // A value above 1 means the command's median is slower than the plain queries' median.
            state.counters[name + "_over_plain"] = tamro::bench::median(cmd_ms) / h50;
        }
    }
    // Taken once, after all warm timings, with the connection's page cache dropped just before the
    // call.
    state.counters["fresh_record_today_ms"] = fresh_call_ms(st, "report_trial_balance", {{"query", {{"as_on", today()}}}});
    state.counters["fixture_build_s"] = st.build_seconds;
}
// A single iteration holds all 400 timed calls, and the counters carry the milliseconds.
BENCHMARK(BM_TrialBalance)->Unit(benchmark::kSecond)->Iterations(1);

void BM_BalanceSheet(benchmark::State& state) {
    StatementsStore& st = statements();
    // An empty query stands for today; as_on asks for a past day.
    print_plans(st, "balance sheet, today", "report_balance_sheet", {{"query", Json::object()}});
    print_plans(st, "balance sheet, 2026-06-30", "report_balance_sheet", {{"query", {{"as_on", "2026-06-30"}}}});
    for (auto _ : state) {
        time_calls(state, st, "today", "report_balance_sheet", {{"query", Json::object()}}, 200);
        time_calls(state, st, "past_day", "report_balance_sheet", {{"query", {{"as_on", "2026-06-30"}}}}, 50);
    }
}
BENCHMARK(BM_BalanceSheet)->Unit(benchmark::kSecond)->Iterations(1);

void BM_ProfitAndLoss(benchmark::State& state) {
    StatementsStore& st = statements();
    Json year = {{"range", {{"from_date", "2026-01-01"}, {"to_date", "2026-12-31"}}}};
    Json month = {{"range", {{"from_date", "2026-06-01"}, {"to_date", "2026-06-30"}}}};
    print_plans(st, "profit and loss, a year", "report_profit_and_loss", year);
    print_plans(st, "profit and loss, a month", "report_profit_and_loss", month);
    // The goods sold against one plain sum over the same rows.
    for (const Json* range : {&year, &month}) {
        // The plain cost of goods sold: minus each sale, return or cancel quantity times the
        // batch's ptr. The window runs from the UTC start of from_date's local day to the UTC
        // start of the day after to_date, so to_date counts: June's upper bound is the start of
        // 2026-07-01.
        auto plain = tamro::db::query_opt_text(
            st.a.s.conn(),
            "SELECT dec_sum(dec_mul(-sl.qty_delta, dec_or_zero(b.ptr))) FROM stock_ledger sl JOIN batches b ON b.id "
            "= sl.batch_id WHERE sl.ref_type IN ('SALE', 'SALE_RETURN', 'SALE_CANCEL') AND sl.at >= ?1 AND sl.at < ?2",
            *tamro::utc_start_of_local_date((*range)["range"]["from_date"].get<std::string>()),
            *tamro::utc_start_of_local_date(*tamro::days_to_iso_date(
                *tamro::iso_date_to_days((*range)["range"]["to_date"].get<std::string>()) + 1)));
        tamro::Reply r = st.a.s.call("report_profit_and_loss", *range);
        // A failed or null plain sum gives "?", which never equals the reply's cogs, so the
        // benchmark stops.
        std::string want = plain.ok() && *plain ? tamro::to_string_fixed(tamro::parse_decimal_or_zero(**plain), 2) : "?";
        if (!r.ok || r.value["cogs"] != want) {
            state.SkipWithError(("cogs " + r.value.dump().substr(0, 200) + " vs " + want).c_str());
            return;
        }
    }
    // Each call paired with the bare read of the period's sale movements
    // it starts from (the rows stepped, nothing summed), alternately.
    sqlite3* c = st.a.s.conn();
    auto bare = prep(c, "SELECT batch_id, qty_delta FROM stock_ledger WHERE branch_id = ?1 AND ref_type IN ('SALE', "
                        "'SALE_RETURN', 'SALE_CANCEL') AND at >= ?2 AND at < ?3");
    // Binds the same bounds as the check above, steps every row and adds up text lengths and
    // quantities, so the read cannot be optimised away.
    auto read_bare = [&](const Json& range) {
        (void)bare.bind_all(st.a.s.branch, *tamro::utc_start_of_local_date(range["range"]["from_date"].get<std::string>()),
                            *tamro::utc_start_of_local_date(*tamro::days_to_iso_date(
                                *tamro::iso_date_to_days(range["range"]["to_date"].get<std::string>()) + 1)));
        size_t n = 0;
        while (*bare.step()) n += bare.view(0).size() + static_cast<size_t>(bare.i64(1));
        (void)bare.reset();
        benchmark::DoNotOptimize(n);
    };
    for (auto _ : state) {
        // The year gets 50 timed calls and the month 200, each call followed by one bare read.
        for (const auto& [name, range, n] : {std::tuple<std::string, const Json*, int>{"year", &year, 50},
                                             {"month", &month, 200}}) {
            (void)st.a.s.call("report_profit_and_loss", *range);  // first call apart: caches warm
            read_bare(*range);
            std::vector<double> cmd_ms, bare_ms;
            for (int i = 0; i < n; ++i) {
                auto t0 = Clock::now();
                tamro::Reply r = st.a.s.call("report_profit_and_loss", *range);
                cmd_ms.push_back(serialised_ms(t0, r));
                if (!r.ok) {
                    state.SkipWithError(r.value.dump().c_str());
                    return;
                }
                t0 = Clock::now();
                read_bare(*range);
                bare_ms.push_back(tamro::bench::ms_since(t0));
            }
            report_calls(state, cmd_ms, name + "_");
            state.counters[name + "_p95_ms"] = tamro::bench::percentile(cmd_ms, 0.95);
            state.counters[name + "_bare_read_p50_ms"] = tamro::bench::median(bare_ms);
            state.counters[name + "_bare_read_p95_ms"] = tamro::bench::percentile(bare_ms, 0.95);
            state.counters[name + "_over_bare_read"] = tamro::bench::median(cmd_ms) / tamro::bench::median(bare_ms);
        }
    }
}
BENCHMARK(BM_ProfitAndLoss)->Unit(benchmark::kSecond)->Iterations(1);

// The statement of the 3,000-row customer against a hand-written query
// giving the same rows and running balance (a window sum over REAL
// amounts, the document numbers by correlated lookups), its rows stepped
// and their texts copied out; warm calls alternated, then first calls
// alternated, each after the connection's page cache is dropped.
void BM_CustomerStatement(benchmark::State& state) {
    StatementsStore& st = statements();
    Json heavy = {{"query", {{"party_id", st.heavy}}}};
    Json typical = {{"query", {{"party_id", st.typical}}}};
    print_plans(st, "customer statement, 3,000 rows", "report_customer_ledger", heavy);
    sqlite3* c = st.a.s.conn();
    // The running balance starts from the customer's opening balance; ?3 is both the party filter
    // and the customer looked up for it.
    auto hand = prep(
        c,
        "SELECT l.at, substr(l.at, 1, 10), l.ref_type, l.ref_id, CASE WHEN l.ref_type IN ('SALE', 'SALE_RETURN') "
        "THEN (SELECT bill_no FROM bills WHERE id = l.ref_id) WHEN l.ref_type = 'GRN' THEN (SELECT grn_no FROM grns "
        "WHERE id = l.ref_id) WHEN l.ref_type IN ('RECEIPT', 'RECEIPT_CANCEL') THEN (SELECT receipt_no FROM receipts "
        "WHERE id = l.ref_id) WHEN l.ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') THEN (SELECT payment_no FROM payments "
        "WHERE id = l.ref_id) END, l.debit, l.credit, printf('%.2f', (SELECT CAST(opening_balance AS REAL) FROM "
        "customers WHERE id = ?3) + SUM(CAST(l.debit AS REAL) - CAST(l.credit AS REAL)) OVER (ORDER BY l.at, "
        "l.created_at ROWS UNBOUNDED PRECEDING)), l.notes FROM account_ledger l WHERE l.branch_id = ?1 AND "
        "l.party_type = ?2 AND l.party_id = ?3 ORDER BY l.at, l.created_at");
    size_t hand_rows = 0;
    // Copies the text of all 9 columns of every row into one string and returns the time taken;
    // hand_rows keeps the row count of the latest run.
    auto run_hand = [&] {
        auto t0 = Clock::now();
        std::string out;
        (void)hand.bind_all(st.a.s.branch, std::string("CUSTOMER"), st.heavy);
        hand_rows = 0;
        while (*hand.step()) {
            for (int i = 0; i < 9; ++i) out.append(hand.view(i));
            ++hand_rows;
        }
        (void)hand.reset();
        benchmark::DoNotOptimize(out);
        return tamro::bench::ms_since(t0);
    };
    // -1 on a failed reply; the minimum check below turns any such sample into an error.
    auto run_command = [&] {
        auto t0 = Clock::now();
        tamro::Reply r = st.a.s.call("report_customer_ledger", heavy);
        return r.ok ? serialised_ms(t0, r) : -1.0;
    };
    for (auto _ : state) {
        // The typical customer gets 1,000 calls under "typical_" before the heavy statement is
        // timed.
        time_calls(state, st, "typical", "report_customer_ledger", typical, 1000);
        (void)run_command();
        (void)run_hand();
        std::vector<double> cmd_ms, hand_ms, cmd_first, hand_first;
        for (int i = 0; i < 200; ++i) {
            cmd_ms.push_back(run_command());
            hand_ms.push_back(run_hand());
        }
        // The page cache is dropped before each side, so both first-call series start from the
        // same cold connection.
        for (int i = 0; i < 20; ++i) {
            (void)sqlite3_db_release_memory(c);
            cmd_first.push_back(run_command());
            (void)sqlite3_db_release_memory(c);
            hand_first.push_back(run_hand());
        }
        if (*std::min_element(cmd_ms.begin(), cmd_ms.end()) < 0) {
            state.SkipWithError("the statement failed");
            return;
        }
        report_calls(state, cmd_ms, "heavy_");
        const double h50 = tamro::bench::median(hand_ms), f50 = tamro::bench::median(hand_first);
        state.counters["heavy_hand_p50_ms"] = h50;
        state.counters["heavy_over_hand"] = tamro::bench::median(cmd_ms) / h50;
        state.counters["heavy_first_p50_ms"] = tamro::bench::median(cmd_first);
        state.counters["heavy_hand_first_p50_ms"] = f50;
        state.counters["heavy_first_over_hand_first"] = tamro::bench::median(cmd_first) / f50;
        state.counters["heavy_rows"] = static_cast<double>(hand_rows);
    }
    // The typical customer's row count is reported next to heavy_rows, so the two statements'
    // sizes can be compared.
    auto rows = tamro::db::query_i64(st.a.s.conn(), "SELECT COUNT(*) FROM account_ledger WHERE party_type = "
                                                    "'CUSTOMER' AND party_id = '" + st.typical + "'");
    state.counters["typical_rows"] = rows.ok() ? static_cast<double>(*rows) : -1;
}
BENCHMARK(BM_CustomerStatement)->Unit(benchmark::kSecond)->Iterations(1);

// A value of this process's memory from /proc/self/status, in KiB; -1
// when unreadable.
long vm_kib(const char* key) {
    // A line such as "VmRSS:   12345 kB" yields 12345: atol skips the spaces after the key and
    // stops at " kB".
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// The growth of resident memory at its peak during one call, in KiB, and
// the reply's size in bytes: measured in a forked child, whose high-water
// mark starts at what it shares with this process.
std::pair<long, size_t> peak_growth_of_call(StatementsStore& st, const char* command, const Json& args) {
    int fds[2];
    // No pipe means no measurement: {-1, 0}.
    if (pipe(fds) != 0) return {-1, 0};
    pid_t pid = fork();
    // In the child, RSS is read before the call and the high-water mark after it; their difference
    // and the reply's byte count are sent through the pipe as two longs.
    if (pid == 0) {
        close(fds[0]);
        long before = vm_kib("VmRSS:");
        tamro::Reply r = st.a.s.call(command, args);
        size_t bytes = tamro::reply_envelope(r).size();
        long peak = vm_kib("VmHWM:");
        long out[2] = {before >= 0 && peak >= 0 ? peak - before : -1, static_cast<long>(bytes)};
        ssize_t w = write(fds[1], out, sizeof out);
        // _exit ends the child without running the parent's exit handlers or destructors on the
        // copied state.
        _exit(w == sizeof out ? 0 : 1);
    }
    close(fds[1]);
    long in[2] = {-1, 0};
    // A failed fork leaves got at 0, so the result is {-1, 0}; a short read or a child that wrote
    // nothing is treated the same way.
    ssize_t got = pid > 0 ? read(fds[0], in, sizeof in) : 0;
    close(fds[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    if (got != sizeof in) return {-1, 0};
    return {in[0], static_cast<size_t>(in[1])};
}

void BM_CashBook(benchmark::State& state) {
    StatementsStore& st = statements();
    Json month = {{"query", {{"party_type", "CASH"}, {"from_date", "2026-06-01"}, {"to_date", "2026-06-30"}}}};
    Json all = {{"query", {{"party_type", "CASH"}}}};
    print_plans(st, "cash book, a month", "report_cash_book", month);
    print_plans(st, "cash book, all dates", "report_cash_book", all);
    for (auto _ : state) {
        time_calls(state, st, "month", "report_cash_book", month, 200);
        // The same month's reply made and written out apart: what the
        // command takes to build it, and what writing its JSON text takes.
        std::vector<double> built, written;
        // The same call is timed in two parts: building the reply without its envelope, then
        // writing the envelope's JSON alone.
        for (int i = 0; i < 100; ++i) {
            auto t0 = Clock::now();
            tamro::Reply r = st.a.s.call("report_cash_book", month);
            built.push_back(tamro::bench::ms_since(t0));
            t0 = Clock::now();
            benchmark::DoNotOptimize(tamro::reply_envelope(r));
            written.push_back(tamro::bench::ms_since(t0));
        }
        state.counters["month_built_p50_ms"] = tamro::bench::median(built);
        state.counters["month_written_p50_ms"] = tamro::bench::median(written);
        // All dates gets only 20 timed calls, against 200 for the month.
        time_calls(state, st, "all_dates", "report_cash_book", all, 20);
        // All dates against the same rows, numbers and running balance by
        // hand, alternately.
        auto hand = prep(
            st.a.s.conn(),
            "SELECT l.at, substr(l.at, 1, 10), l.ref_type, l.ref_id, CASE WHEN l.ref_type IN ('SALE', 'SALE_RETURN', "
            "'SALE_CANCEL') THEN (SELECT bill_no FROM bills WHERE id = l.ref_id) WHEN l.ref_type = 'GRN' THEN (SELECT "
            "grn_no FROM grns WHERE id = l.ref_id) WHEN l.ref_type IN ('RECEIPT', 'RECEIPT_CANCEL') THEN (SELECT "
            "receipt_no FROM receipts WHERE id = l.ref_id) WHEN l.ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') THEN "
            "(SELECT payment_no FROM payments WHERE id = l.ref_id) WHEN l.ref_type IN ('EXPENSE', 'EXPENSE_CANCEL') "
            "THEN (SELECT voucher_no FROM expenses WHERE id = l.ref_id) END, l.debit, l.credit, printf('%.2f', "
            "SUM(CAST(l.debit AS REAL) - CAST(l.credit AS REAL)) OVER (ORDER BY l.at, l.created_at ROWS UNBOUNDED "
            "PRECEDING)), l.notes FROM account_ledger l WHERE l.branch_id = ?1 AND l.party_type = 'CASH' ORDER BY "
            "l.at, l.created_at");
        std::vector<double> cmd_all, hand_all;
        // Ten rounds alternate the command and the hand query, so both meet the same cache state
        // in turn.
        for (int i = 0; i < 10; ++i) {
            auto t0 = Clock::now();
            tamro::Reply r = st.a.s.call("report_cash_book", all);
            cmd_all.push_back(serialised_ms(t0, r));
            t0 = Clock::now();
            std::string out;
            (void)hand.bind_all(st.a.s.branch);
            while (*hand.step())
                for (int k = 0; k < 9; ++k) out.append(hand.view(k));
            (void)hand.reset();
            benchmark::DoNotOptimize(out);
            hand_all.push_back(tamro::bench::ms_since(t0));
        }
        state.counters["all_dates_hand_p50_ms"] = tamro::bench::median(hand_all);
        state.counters["all_dates_over_hand"] = tamro::bench::median(cmd_all) / tamro::bench::median(hand_all);
        // The peak is measured in a forked child so the parent's own high-water mark is left
        // untouched. One more call in the parent supplies the entry count.
        auto [growth, bytes] = peak_growth_of_call(st, "report_cash_book", all);
        tamro::Reply r = st.a.s.call("report_cash_book", all);
        state.counters["all_dates_rows"] = static_cast<double>(r.value["entries"].size());
        // Bytes over 2^20 give MiB: a reply of 3,145,728 bytes is reported as 3.
        state.counters["all_dates_reply_mib"] = static_cast<double>(bytes) / (1 << 20);
        // The growth comes in KiB; dividing by 1024 gives MiB, and a failed measurement stays -1.
        state.counters["all_dates_peak_growth_mib"] = growth >= 0 ? growth / 1024.0 : -1;
        state.counters["month_fresh_record_ms"] = fresh_call_ms(st, "report_cash_book", month);
    }
}
BENCHMARK(BM_CashBook)->Unit(benchmark::kSecond)->Iterations(1);

// Writes closures into the shared store, so whatever runs after it in this process sees them.
void BM_FyClosure(benchmark::State& state) {
    StatementsStore& st = statements();
    std::vector<double> ms;
    for (auto _ : state) {
        // The year of the books (April 2026 to March 2027), then 20 empty
        // years; each label closes once.
        auto t0 = Clock::now();
        // The year of the books closes once, in the single iteration; any error stops the
        // benchmark before the empty years.
        tamro::Reply r = st.a.s.call("create_fy_closure", {{"input", {{"fy_label", "2026-27"}}}});
        state.counters["year_2026_27_ms"] = serialised_ms(t0, r);
        if (!r.ok) {
            state.SkipWithError(r.value.dump().c_str());
            return;
        }
        for (int y = 2000; y < 2020; ++y) {
            char label[16];
            // Labels run "2000-01" to "2019-20": y = 2009 gives "2009-10", with %02d keeping the
            // leading zero.
            std::snprintf(label, sizeof label, "%d-%02d", y, (y + 1) % 100);
            t0 = Clock::now();
            r = st.a.s.call("create_fy_closure", {{"input", {{"fy_label", label}}}});
            ms.push_back(serialised_ms(t0, r));
            if (!r.ok) {
                state.SkipWithError(r.value.dump().c_str());
                return;
            }
        }
    }
    report_calls(state, ms, "empty_year_");
    // Plans are printed after the timings, and print_plans itself runs the call, so this closes
    // 2025-26, a label the loop above never used.
    print_plans(st, "create_fy_closure 2025-26", "create_fy_closure", {{"input", {{"fy_label", "2025-26"}}}});
}
BENCHMARK(BM_FyClosure)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
