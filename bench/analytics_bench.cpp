// The analysis reports at a big store's size, each command against
// hand-written statements stepping the same rows.
//
// The store is the reports benchmarks' (bench/reports_store.h): the sales
// benchmark's 250,000 products, 400,000 batches, 100,000 bills of 5 lines in
// 2026 and 2,000,000 stock rows, with manufacturers, salts, schedules,
// returns and cancellations, customers and doctors, 20,000 GRNs over three
// years, purchase returns and supplier payments, and over 1,000,000 ledger
// rows.
//
// Each command is called through the dispatcher with its reply serialised;
// the hand-written side prepares the statement(s) the command runs and steps
// every row, reading each column, with no aggregation: the floor the command
// stands on. Counters: p50 and p95 of each side in ms, the ratio of the
// medians (command_over_hand), the same in thread CPU time
// (cpu_command_over_hand) and the target in ms. With TAMRO_BENCH_PLANS
// set, the plan of every statement a command ran is printed to stderr.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <unordered_set>
#include <string>
#include <vector>

#include "bench_util.h"
#include "domain/reports/amounts.h"
#include "domain/reports/stock_reports.h"
#include "util/decimal.h"
#include "util/json_writer.h"
#include "reports_store.h"

namespace {

using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::ms_since;
using tamro::bench::percentile;
using tamro::bench::sales::must;
using tamro::bench::sales::prep;
using tamro::bench::sales::kMonth;
using tamro::bench::sales::kYear;
using tamro::bench::sales::Period;
using tamro::bench::sales::SalesStore;
using tamro::bench::sales::step_all;

// The reports benchmarks' store (bench/reports_store.h), built once. With
// TAMRO_BENCH_STORE naming the data folder of a copy of such a store built
// before (the large store), that copy instead, for the benchmarks that read
// only its tables (the line reports, the valuation): minutes of building
// saved per run, and runs of two builds compared on the very same rows.
// Such a process has not touched the memory a build leaves it, so each
// call's big tables are faulted in afresh (as in a process that just
// started): compare its figures only with other runs on a given store.
SalesStore& store() {
    if (const char* given = getenv("TAMRO_BENCH_STORE"); given && *given) {
        static SalesStore* s = new SalesStore(SalesStore::Given{given});
        return *s;
    }
    return tamro::bench::reports::reports_store().a.s;
}

void print_plans(SalesStore& s, const std::string& command, const Json& args) {
    if (!getenv("TAMRO_BENCH_PLANS")) return;
    std::set<std::string> seen;
    sqlite3_trace_v2(
        s.conn(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* p, void*) {
            if (const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(p)))
                static_cast<std::set<std::string>*>(ctx)->insert(sql);
            return 0;
        },
        &seen);
    (void)s.call(command.c_str(), args);
    sqlite3_trace_v2(s.conn(), 0, nullptr, nullptr);
    std::fprintf(stderr, "\n=== %s %s\n", command.c_str(), args.dump().c_str());
    for (const auto& sql : seen) {
        auto st = tamro::db::prepare(s.conn(), "EXPLAIN QUERY PLAN " + sql);
        if (!st.ok()) continue;
        std::fprintf(stderr, "--- %s\n", sql.c_str());
        while (*st->step()) std::fprintf(stderr, "    %s\n", st->text(3).c_str());
    }
}

double cpu_ms() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Times `rounds` calls of the command and of the hand-written side,
// alternating, and reports both.
// With `domain`, also the domain function alone (rows built, no JSON):
// where the command's time goes beyond the statements.
void compare(benchmark::State& state, const std::string& command, const Json& args, const std::function<size_t()>& hand,
             int rounds, double target_ms, const std::function<size_t()>& domain = {}) {
    SalesStore& s = store();
    print_plans(s, command, args);
    // One of each first, to warm the page cache alike.
    tamro::Reply first = s.call(command.c_str(), args);
    if (!first.ok) {
        state.SkipWithError((command + ": " + first.value.dump()).c_str());
        return;
    }
    size_t rows = hand();
    // Wall time, and the thread's CPU time: on a shared machine the second
    // is the steadier measure of the work done.
    std::vector<double> cmd, hand_ms, cmd_cpu, hand_cpu, domain_ms;
    for (auto _ : state) {
        for (int i = 0; i < rounds; ++i) {
            double c0 = cpu_ms();
            auto t0 = Clock::now();
            tamro::Reply r = s.call(command.c_str(), args);
            cmd.push_back(tamro::bench::serialised_ms(t0, std::move(r)));
            cmd_cpu.push_back(cpu_ms() - c0);
            c0 = cpu_ms();
            t0 = Clock::now();
            benchmark::DoNotOptimize(hand());
            hand_ms.push_back(ms_since(t0));
            hand_cpu.push_back(cpu_ms() - c0);
            if (domain) {
                t0 = Clock::now();
                benchmark::DoNotOptimize(domain());
                domain_ms.push_back(ms_since(t0));
            }
        }
    }
    if (domain) state.counters["domain_p50_ms"] = percentile(domain_ms, 0.5);
    state.counters["cpu_p50_ms"] = percentile(cmd_cpu, 0.5);
    state.counters["hand_cpu_p50_ms"] = percentile(hand_cpu, 0.5);
    state.counters["cpu_command_over_hand"] = percentile(cmd_cpu, 0.5) / percentile(hand_cpu, 0.5);
    state.counters["p50_ms"] = percentile(cmd, 0.5);
    state.counters["p95_ms"] = percentile(cmd, 0.95);
    state.counters["hand_p50_ms"] = percentile(hand_ms, 0.5);
    state.counters["hand_p95_ms"] = percentile(hand_ms, 0.95);
    state.counters["command_over_hand"] = percentile(cmd, 0.5) / percentile(hand_ms, 0.5);
    state.counters["target_ms"] = target_ms;
    state.counters["rows_stepped"] = static_cast<double>(rows);
    const Json v = tamro::reply_json(first);
    state.counters["reply_rows"] =
        static_cast<double>(v.is_array() ? v.size() : v.contains("rows") ? v.at("rows").size() : 0);
}

// The period's posted sale lines with their product texts, as the line
// reports read them.
std::string lines_sql(bool bounded) {
    return std::string(
               "SELECT bl.product_id, bl.bill_id, bl.pack_qty, bl.base_qty, bl.line_total, bl.taxable_amount FROM "
               "bills b INDEXED BY idx_bills_posted_type_date CROSS JOIN bill_lines bl INDEXED BY "
               "idx_bill_lines_bill ON bl.bill_id = b.id WHERE b.branch_id = ?1 AND b.bill_type = 'SALE' AND "
               "b.deleted_at IS NULL AND b.status = 'POSTED' AND bl.branch_id = ?1 AND bl.deleted_at IS NULL") +
           (bounded ? " AND b.bill_date >= ?2 AND b.bill_date <= ?3" : "");
}

// The line statement, then the product statements the command runs over
// the same rows, all in one read transaction: for the rankings the name and maker of as many distinct
// products as rows are sent (told apart only until that many are found);
// for the breakdowns the group text of every distinct product from the
// index of the products' texts, in one pass over it when the products sold
// are a quarter of the master's rows or more, else sought by id in id order.
size_t hand_lines(const Period& p, size_t texts, const char* group_sql = nullptr) {
    SalesStore& s = store();
    // In one read transaction, as the commands read.
    must(tamro::db::exec(s.conn(), "BEGIN"), "begin");
    struct End {
        sqlite3* c;
        ~End() { (void)tamro::db::exec(c, "COMMIT"); }
    } end{s.conn()};
    auto st = prep(s.conn(), lines_sql(true).c_str());
    (void)st.bind(1, s.branch);
    (void)st.bind(2, p.from);
    (void)st.bind(3, p.to);
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
    };
    std::unordered_set<std::string, Hash, std::equal_to<>> products;
    products.reserve(group_sql ? tamro::bench::sales::kProducts : texts);
    size_t rows = 0;
    while (*st.step()) {
        for (int i = 0; i < st.columns(); ++i) benchmark::DoNotOptimize(st.view(i));
        if (products.size() < texts) products.emplace(st.view(0));
        ++rows;
    }
    if (!group_sql) {
        auto pr = prep(s.conn(), "SELECT name, manufacturer FROM products WHERE id = ?1");
        for (const auto& id : products) {
            (void)pr.reset();
            (void)pr.bind(1, id);
            if (*pr.step()) benchmark::DoNotOptimize(pr.view(0));
        }
        return rows;
    }
    const int64_t highest = *tamro::db::query_i64(s.conn(), "SELECT COALESCE(MAX(rowid), 0) FROM products");
    if (static_cast<int64_t>(products.size()) * 4 >= highest) {
        auto pr = prep(s.conn(), (std::string("SELECT id, ") + group_sql +
                                  " FROM products INDEXED BY idx_products_id_groups").c_str());
        while (*pr.step()) {
            benchmark::DoNotOptimize(products.find(pr.view(0)) != products.end());
            benchmark::DoNotOptimize(pr.view(1));
        }
        return rows;
    }
    std::vector<std::string> by_id(products.begin(), products.end());
    std::sort(by_id.begin(), by_id.end());
    auto pr = prep(s.conn(), (std::string("SELECT ") + group_sql +
                              " FROM products INDEXED BY idx_products_id_groups WHERE id = ?1").c_str());
    for (const auto& id : by_id) {
        (void)pr.reset();
        (void)pr.bind(1, id);
        if (*pr.step()) benchmark::DoNotOptimize(pr.view(0));
    }
    return rows;
}

Json range_of(const Period& p) { return Json{{"range", {{"from_date", p.from}, {"to_date", p.to}}}}; }

void BM_LineReports(benchmark::State& state) {
    static const char* const kCommands[] = {"report_top_products", "report_abc_analysis",
                                            "report_manufacturer_wise_sales", "report_salt_wise_sales"};
    const char* command = kCommands[state.range(0)];
    const Period& p = state.range(1) ? kYear : kMonth;
    state.SetLabel(std::string(command) + " " + p.name);
    Json args = state.range(0) == 0 ? Json{{"query", {{"from_date", p.from}, {"to_date", p.to}, {"limit", 500}}}}
                                    : range_of(p);
    static const char* const kGroups[] = {nullptr, nullptr,
                                          "COALESCE(NULLIF(TRIM(manufacturer), ''), '(unspecified)')",
                                          "COALESCE(NULLIF(TRIM(generic_name), ''), '(unspecified)')"};
    const size_t texts = state.range(0) == 0 ? 500 : state.range(0) == 1 ? 10000 : SIZE_MAX;
    compare(state, command, args, [&] { return hand_lines(p, texts, kGroups[state.range(0)]); },
            state.range(1) ? 5 : 15, state.range(1) ? 800 : 150);
}
BENCHMARK(BM_LineReports)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// What covering indexes would give the line statement over a year: as
// the reports run it, with the bill ids in the bills' index, and with the
// columns the reports read in an index of the bill lines too. The trial
// indexes are dropped again.
void BM_LineStatementIndexTrial(benchmark::State& state) {
    SalesStore& s = store();
    struct Trial {
        const char* name;
        std::vector<const char*> create;
        const char* bills_index;
        const char* lines_index;
    };
    const Trial trials[] = {
        {"as_run", {}, "idx_bills_posted_type_date", "idx_bill_lines_bill"},
        {"bill_ids",
         {"CREATE INDEX trial_bills_ids ON bills(branch_id, bill_type, bill_date, id) WHERE deleted_at IS NULL AND "
          "status = 'POSTED'"},
         "trial_bills_ids",
         "idx_bill_lines_bill"},
        {"bill_ids_and_lines",
         {"CREATE INDEX trial_bills_ids ON bills(branch_id, bill_type, bill_date, id) WHERE deleted_at IS NULL AND "
          "status = 'POSTED'",
          "CREATE INDEX trial_lines ON bill_lines(bill_id, branch_id, product_id, pack_qty, base_qty, line_total, "
          "taxable_amount) WHERE deleted_at IS NULL"},
         "trial_bills_ids",
         "trial_lines"},
    };
    for (auto _ : state) {
        for (const Trial& t : trials) {
            auto b0 = Clock::now();
            for (const char* sql : t.create) must(tamro::db::exec(s.conn(), sql), "trial index");
            double build_ms = ms_since(b0);
            std::string sql = lines_sql(true);
            sql.replace(sql.find("idx_bills_posted_type_date"), 26, t.bills_index);
            sql.replace(sql.find("idx_bill_lines_bill"), 19, t.lines_index);
            std::vector<double> ms;
            for (int i = 0; i < 5; ++i) {
                auto t0 = Clock::now();
                step_all(s, sql, kYear.from, kYear.to);
                ms.push_back(ms_since(t0));
            }
            state.counters[std::string(t.name) + "_p50_ms"] = percentile(ms, 0.5);
            if (!t.create.empty()) state.counters[std::string(t.name) + "_build_ms"] = build_ms;
            must(tamro::db::exec(s.conn(), "DROP INDEX IF EXISTS trial_bills_ids"), "drop trial");
            must(tamro::db::exec(s.conn(), "DROP INDEX IF EXISTS trial_lines"), "drop trial");
        }
    }
}
BENCHMARK(BM_LineStatementIndexTrial)->Unit(benchmark::kSecond)->Iterations(1);

void BM_HourlySales(benchmark::State& state) {
    const Period& p = state.range(0) ? kYear : kMonth;
    state.SetLabel(std::string("report_hourly_sales ") + p.name);
    compare(
        state, "report_hourly_sales", range_of(p),
        [&] {
            return step_all(store(),
                            "SELECT created_at, grand_total FROM bills INDEXED BY idx_bills_posted_money WHERE "
                            "branch_id = ?1 AND bill_type = 'SALE' "
                            "AND deleted_at IS NULL AND status = 'POSTED' AND bill_date >= ?2 AND bill_date <= ?3",
                            p.from, p.to);
        },
        state.range(0) ? 10 : 30, 60);
}
BENCHMARK(BM_HourlySales)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

const char* const kValuationSql =
    "SELECT p.id, p.name, p.manufacturer, b.id, b.batch_no, b.expiry_date, sb.qty, p.base_unit, b.ptr, b.mrp, sb.conv "
    "FROM stock_balances sb INDEXED BY idx_stock_balances_in_stock_v2 CROSS JOIN batches b ON b.id = sb.batch_id "
    "CROSS JOIN products p ON p.id = sb.product_id WHERE sb.branch_id = ?1 AND sb.qty > 0 AND sb.live = 1 ORDER BY "
    "p.name COLLATE NOCASE, b.expiry_date, b.id";

void BM_StockValuation(benchmark::State& state) {
    state.SetLabel("report_stock_valuation");
    compare(
        state, "report_stock_valuation", Json::object(), [] { return step_all(store(), kValuationSql); }, 3, 1500,
        [] { return tamro::stock_valuation(store().conn())->text.size(); });
}
BENCHMARK(BM_StockValuation)->Unit(benchmark::kSecond)->Iterations(1);

// The valuation a page at a time against the whole reply, alternated in one
// run through the dispatcher: the totals with the first page, a page half
// way down (after the batch the walk reached there), a search's first page
// once its texts are held, and that search when the texts must be read
// again (after a write). Counters: each one's p50 in ms and its ratio to
// the whole reply's.
void BM_StockValuationPages(benchmark::State& state) {
    state.SetLabel("report_stock_valuation pages");
    SalesStore& s = store();
    auto page = [&](const Json& query) {
        tamro::Reply r = s.call("report_stock_valuation", Json{{"query", query}});
        if (!r.ok) {
            std::fprintf(stderr, "report_stock_valuation: %s\n", r.value.dump().c_str());
            std::abort();
        }
        return r;
    };
    // The batch at which the middle page starts: walk there once.
    std::string middle;
    {
        Json q = {{"limit", 5000}, {"totals", false}};
        for (int i = 0; i < 40; ++i) {
            tamro::Reply r = page(q);
            if (r.value.at("next").is_null()) break;
            middle = r.value.at("next").get<std::string>();
            q["after"] = middle;
        }
    }
    const Json search = {{"search", "product 1234"}, {"limit", 500}};
    must(tamro::db::exec(s.conn(), "CREATE TEMP TABLE IF NOT EXISTS bench_touch(x)"), "touch table");
    std::vector<double> whole, first, mid, found, cold;
    for (auto _ : state) {
        page(search);  // the texts held before the first warm search
        for (int round = 0; round < 5; ++round) {
            auto t0 = Clock::now();
            s.call("report_stock_valuation", Json::object());
            whole.push_back(ms_since(t0));
            t0 = Clock::now();
            page(Json{{"limit", 500}});
            first.push_back(ms_since(t0));
            t0 = Clock::now();
            page(Json{{"limit", 500}, {"after", middle}});
            mid.push_back(ms_since(t0));
            t0 = Clock::now();
            page(search);
            found.push_back(ms_since(t0));
            must(tamro::db::exec(s.conn(), "INSERT INTO bench_touch VALUES (1)"), "touch");
            t0 = Clock::now();
            page(search);
            cold.push_back(ms_since(t0));
        }
    }
    const double base = percentile(whole, 0.5);
    state.counters["whole_p50_ms"] = base;
    const std::pair<const char*, std::vector<double>*> sides[] = {
        {"first_page", &first}, {"middle_page", &mid}, {"search_warm", &found}, {"search_cold", &cold}};
    for (const auto& [name, xs] : sides) {
        state.counters[std::string(name) + "_p50_ms"] = percentile(*xs, 0.5);
        state.counters[std::string(name) + "_over_whole"] = percentile(*xs, 0.5) / base;
    }
}
BENCHMARK(BM_StockValuationPages)->Unit(benchmark::kSecond)->Iterations(1);

// Where the valuation's time goes, each stage timed alternately in one run:
// the statement stepped alone; the rows (the statement and each batch's
// values, nothing written); the rows written as JSON text (the domain
// function); the same rows built as a JSON tree and dumped, as the reply
// was made before the text writer; the whole command with its envelope.
// Counters: each stage's p50/p95 in ms and the differences between them.
void BM_StockValuationSplit(benchmark::State& state) {
    state.SetLabel("report_stock_valuation split");
    SalesStore& s = store();
    // Steps the statement; `row` gets each row with its two values.
    auto each_row = [&](auto&& row) {
        auto st = prep(s.conn(), kValuationSql);
        (void)st.bind(1, s.branch);
        size_t n = 0;
        while (*st.step()) {
            const tamro::Decimal qty = tamro::from_int(st.i64(6));
            tamro::Decimal cost = *tamro::mul(tamro::parse_decimal_or_zero(st.view(8)), qty);
            tamro::Decimal at_mrp = *tamro::mul(tamro::parse_decimal_or_zero(st.view(9)), qty);
            const int64_t conv = std::max<int64_t>(st.i64(10), 1);
            at_mrp = conv > 1 ? *tamro::quotient_2dp(at_mrp, tamro::from_int(conv)) : tamro::round_dp(at_mrp, 2);
            row(st, cost, at_mrp);
            ++n;
        }
        return n;
    };
    auto rows_only = [&] {
        return each_row([](const auto& st, tamro::Decimal c, tamro::Decimal m) {
            for (int i = 0; i < 6; ++i) benchmark::DoNotOptimize(st.view(i));
            benchmark::DoNotOptimize(st.view(7));
            benchmark::DoNotOptimize(c);
            benchmark::DoNotOptimize(m);
        });
    };
    auto tree = [&] {
        Json rows = Json::array();
        auto& items = rows.get_ref<Json::array_t&>();
        each_row([&](const auto& st, tamro::Decimal c, tamro::Decimal m) {
            tamro::JsonObjectWriter w(items.emplace_back(), 12);
            w.add("product_id", st.text(0))
                .add("product_name", st.text(1))
                .add("manufacturer", st.opt_text(2))
                .add("batch_id", st.text(3))
                .add("batch_no", st.text(4))
                .add("expiry_date", st.text(5))
                .add("qty_base", st.i64(6))
                .add("base_unit", st.text(7))
                .add("ptr", st.text(8))
                .add("mrp", st.text(9))
                .add("value_at_cost", to_string(c))
                .add("value_at_mrp", to_string(m));
        });
        Json reply;
        tamro::JsonObjectWriter(reply, 2).add("rows", std::move(rows)).add("totals", Json::object());
        return tamro::json_text(reply).size();
    };
    std::vector<double> statement, rows, text, tree_ms, command;
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i) {
            auto t0 = Clock::now();
            benchmark::DoNotOptimize(step_all(s, kValuationSql));
            statement.push_back(ms_since(t0));
            t0 = Clock::now();
            benchmark::DoNotOptimize(rows_only());
            rows.push_back(ms_since(t0));
            t0 = Clock::now();
            benchmark::DoNotOptimize(tamro::stock_valuation(s.conn())->text.size());
            text.push_back(ms_since(t0));
            t0 = Clock::now();
            benchmark::DoNotOptimize(tree());
            tree_ms.push_back(ms_since(t0));
            t0 = Clock::now();
            tamro::Reply r = s.call("report_stock_valuation", Json::object());
            command.push_back(tamro::bench::serialised_ms(t0, std::move(r)));
        }
    }
    auto both = [&](const char* name, const std::vector<double>& v) {
        state.counters[std::string(name) + "_p50_ms"] = percentile(v, 0.5);
        state.counters[std::string(name) + "_p95_ms"] = percentile(v, 0.95);
    };
    both("statement", statement);
    both("rows", rows);
    both("text", text);
    both("tree", tree_ms);
    both("command", command);
    const double st50 = percentile(statement, 0.5), rows50 = percentile(rows, 0.5);
    state.counters["values_ms"] = rows50 - st50;
    state.counters["text_reply_ms"] = percentile(text, 0.5) - rows50;
    state.counters["tree_reply_ms"] = percentile(tree_ms, 0.5) - rows50;
    state.counters["envelope_ms"] = percentile(command, 0.5) - percentile(text, 0.5);
    state.counters["target_ms"] = 1500;
}
BENCHMARK(BM_StockValuationSplit)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SlowMovingStock(benchmark::State& state) {
    state.SetLabel("report_slow_moving_stock");
    compare(
        state, "report_slow_moving_stock", Json{{"query", {{"days_no_sale", 30}, {"limit", 2000}}}},
        [] {
            return step_all(store(),
                            "SELECT p.id, ps.qty, COALESCE(ps.last_ptr, '0'), (SELECT MAX(sl.at) FROM "
                            "stock_ledger sl INDEXED BY idx_stock_ledger_product_kind_at WHERE sl.branch_id = "
                            "p.branch_id AND sl.product_id = p.id AND sl.ref_type = 'SALE') FROM product_stock ps "
                            "CROSS JOIN products p ON p.id = ps.product_id WHERE ps.branch_id "
                            "= ?1 AND ps.qty > 0 AND p.branch_id = ?1 AND p.deleted_at IS NULL AND p.is_active = 1");
        },
        5, 1000, [] {
            tamro::SlowMovingQuery q{30, 2000};
            return tamro::slow_moving_stock(store().conn(), q, tamro::local_date())->size();
        });
}
BENCHMARK(BM_SlowMovingStock)->Unit(benchmark::kSecond)->Iterations(1);

void BM_SupplierAging(benchmark::State& state) {
    state.SetLabel("report_supplier_aging");
    compare(
        state, "report_supplier_aging", Json::object(),
        [] {
            return step_all(store(),
                            "SELECT s.id, s.name, s.phone, s.email, g.grand_total, g.due_date, "
                            "g.supplier_invoice_date, g.payment_terms_days FROM grns g JOIN suppliers s ON s.id = "
                            "g.supplier_id WHERE g.branch_id = ?1 AND g.deleted_at IS NULL AND g.status = "
                            "'POSTED'") +
                   step_all(store(),
                            "SELECT party_id, dec_sub(dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit))) "
                            "FROM account_ledger WHERE branch_id = ?1 AND party_type = 'SUPPLIER' AND ref_type IN "
                            "('PAYMENT', 'PAYMENT_CANCEL', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL') GROUP BY "
                            "party_id");
        },
        20, 60);
}
BENCHMARK(BM_SupplierAging)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
