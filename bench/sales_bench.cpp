// Sales at a busy store's size: 250,000 products (each with a barcode),
// 400,000 batches, 100,000 posted bills of 5 lines each and 2,000,000
// stock-ledger rows, built once per process by direct prepared inserts into
// a temporary file (the balance triggers are added afterwards and the kept
// balances rebuilt from the ledger, as a start-up does).
//
//   * create_bill, 5 lines with the automatic batch choice, through the
//     dispatcher on the store's own connection (WAL, synchronous NORMAL),
//     against the same reads and writes by hand-written prepared statements
//     in one transaction; the two alternate in rounds so that both see the
//     same growing files. Counters: bills per second of each and the ratio.
//   * create_bill with the account ledger's kept monthly sums against the
//     same command with their triggers dropped, rounds alternating.
//   * what the billing screen asks per scanned line: find_product_by_barcode
//     and batches_for_product, call by call (50th/99th percentile, slowest).
//   * list_bills, first page of a date range, call by call.
//   * render_bill_preview of a 20-line bill, and print_bill with one copy on
//     a private print server, each against the same reads by hand-written
//     statements (plus, for printing, one listing and one submission
//     straight through libcups).
//   * start-up on this store: whole-process `tamro call get_setup_status`
//     against a bare `sqlite3 tamro.db 'select 1'`, alternately.
#include <benchmark/benchmark.h>
#include "../tests/build_paths.h"
#include <cups/cups.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../tests/print_server.h"
#include "bench_util.h"
#include "sales_store.h"
#include "commands/registry.h"
#include "db/sqlite.h"
#include "domain/sales/bill_amounts.h"
#include "domain/core/numbering.h"
#include "domain/stock/stock.h"
#include "lib.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/time.h"

using namespace tamro::bench::sales;

namespace {

using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::percentile;
using tamro::bench::barcode_of;

// ---- create_bill against hand-written statements ---------------------------------------

// A walk-in cash sale done by hand: the same reads (branch,
// policies, per line the product and the first unexpired batch with the
// stock, from the kept balance), the same rows (number, bill, lines, stock
// rows, two legs, the audit row) in one transaction, and the header read
// back. Amounts use the same decimal functions.
struct HandPoster {
    sqlite3* c;
    tamro::db::Stmt branch_id, branch_row, product, batch, seq_up, bill, line, stock, leg, audit, back;
    std::string today = tamro::local_date();

    explicit HandPoster(sqlite3* conn) : c(conn) {
        auto prep = [&](const char* sql) { return ::prep(c, sql); };
        branch_id = prep("SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1");
        branch_row = prep("SELECT state_code, fy_start_month, invoice_prefix, enforce_schedule_h_strict, "
                          "allow_negative_stock FROM branches WHERE id = ?1");
        product = prep("SELECT schedule, pack_label, conv_pack_to_base FROM products WHERE id = ?1 AND branch_id = ?2 "
                       "AND deleted_at IS NULL");
        batch = prep("SELECT b.id, b.batch_no, b.expiry_date, b.mrp, b.gst_rate, COALESCE(sb.qty, 0) FROM batches b "
                     "LEFT JOIN stock_balances sb ON sb.batch_id = b.id WHERE b.branch_id = ?1 AND b.product_id = ?2 "
                     "AND b.deleted_at IS NULL AND b.expiry_date >= ?3 AND COALESCE(sb.qty, 0) >= ?4 ORDER BY "
                     "b.expiry_date, b.created_at LIMIT 1");
        seq_up = prep("UPDATE invoice_sequences SET current_value = current_value + 1, updated_at = ?1 WHERE "
                      "branch_id = ?2 AND document_type = 'SALE' AND financial_year = ?3 RETURNING current_value, "
                      "padding");
        bill = prep("INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, is_inter_state, subtotal, "
                    "discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount, round_off, grand_total, "
                    "payment_mode, payment_received, payment_change, credit_due, status, created_at, updated_at, "
                    "version, dirty) VALUES (?1, ?2, ?3, ?4, 'SALE', 0, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 'CASH', "
                    "?12, '0', '0', 'POSTED', ?13, ?13, 1, 1)");
        line = prep("INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, batch_no, "
                    "expiry_date, schedule, pack_label, pack_qty, base_qty, mrp, pack_rate, discount_pct, "
                    "discount_amount, gst_rate, taxable_amount, cgst_amount, sgst_amount, igst_amount, line_total, "
                    "created_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, "
                    "'0', ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, 1, 1)");
        stock = prep("INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, "
                     "at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, 'SALE', ?5, ?6, ?7, ?8, NULL, ?9, "
                     "?8, 1)");
        leg = prep("INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, "
                   "at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, NULL, 'SALE', ?4, ?5, ?6, ?7, NULL, ?8, "
                   "?7, 1)");
        audit = prep("INSERT INTO audit_log (id, branch_id, user_id, table_name, row_id, action, at, machine_id, notes) "
                     "VALUES (?1, ?2, NULL, 'bills', ?3, 'INSERT', ?4, 'bench', NULL)");
        back = prep("SELECT b.id, b.branch_id, b.bill_no, b.bill_date, b.bill_type, b.customer_id, "
                    "b.customer_name_snapshot, b.customer_phone_snapshot, b.doctor_id, d.name, b.prescription_no, "
                    "b.prescription_date, b.patient_name, b.patient_address, b.is_inter_state, b.subtotal, "
                    "b.discount_amount, b.taxable_amount, b.cgst_amount, b.sgst_amount, b.igst_amount, b.round_off, "
                    "b.grand_total, b.payment_mode, b.payment_received, b.payment_change, b.credit_due, b.payment_ref, "
                    "b.salesman_id, b.status, b.notes, b.created_at, b.updated_at FROM bills b LEFT JOIN doctors d ON "
                    "d.id = b.doctor_id WHERE b.id = ?1 AND b.branch_id = ?2 AND b.deleted_at IS NULL");
    }

    struct Line {
        std::string product_id, batch_id, batch_no, expiry, mrp_text, gst_text;
        std::optional<std::string> schedule, pack_label;
        int64_t conv = 1, packs = 1;
        tamro::LineAmounts a;
        tamro::Decimal mrp, gst;
    };

    void post(const std::vector<std::string>& products) {
        using namespace tamro;
        (void)branch_id.step();
        std::string br = branch_id.text(0);
        (void)branch_id.reset();
        (void)branch_row.bind(1, br);
        (void)branch_row.step();
        int64_t fy_month = branch_row.i64(1);
        std::string prefix = branch_row.text(2);
        (void)branch_row.reset();

        std::vector<Line> lines(products.size());
        std::vector<LineAmounts> amounts;
        for (size_t i = 0; i < products.size(); ++i) {
            Line& l = lines[i];
            l.product_id = products[i];
            (void)product.bind_all(l.product_id, br);
            (void)product.step();
            l.schedule = product.opt_text(0);
            l.pack_label = product.opt_text(1);
            l.conv = effective_conversion(product.i64(2));
            (void)product.reset();
            (void)batch.bind_all(br, l.product_id, today, l.packs * l.conv);
            if (!*batch.step()) std::abort();
            l.batch_id = batch.text(0);
            l.batch_no = batch.text(1);
            l.expiry = batch.text(2);
            l.mrp = *parse_decimal(batch.text(3));
            l.gst = *parse_decimal(batch.text(4));
            (void)batch.reset();
            l.a = *compute_line_amounts(l.mrp, l.packs, Decimal{}, l.gst, false);
            amounts.push_back(l.a);
        }
        DocumentTotals t = *compute_document_totals(amounts);

        std::string now = now_timestamp();
        must(db::exec(c, "BEGIN"), "hand begin");
        std::string fy = fy_label(static_cast<uint32_t>(fy_month));
        (void)seq_up.bind_all(now, br, fy);
        if (!*seq_up.step()) std::abort();
        std::string n = std::to_string(seq_up.i64(0));
        (void)seq_up.reset();
        std::string bill_no = prefix + "/" + short_fy_label(fy) + "/" + std::string(n.size() < 5 ? 5 - n.size() : 0, '0') + n;
        std::string id = new_id();
        (void)bill.bind_all(id, br, bill_no, today, decimal_to_string(t.subtotal), decimal_to_string(t.discount_amount),
                            decimal_to_string(t.taxable_amount), decimal_to_string(t.cgst_amount),
                            decimal_to_string(t.sgst_amount), decimal_to_string(t.igst_amount),
                            decimal_to_string(t.round_off), decimal_to_string(t.grand_total), now);
        must(bill.run(), "hand bill");
        (void)bill.reset();
        for (size_t i = 0; i < lines.size(); ++i) {
            const Line& l = lines[i];
            int64_t line_no = static_cast<int64_t>(i + 1);
            (void)line.bind_all(new_id(), id, br, line_no, l.product_id, l.batch_id, l.batch_no, l.expiry, l.schedule,
                                l.pack_label, l.packs, l.packs * l.conv, decimal_to_string(l.mrp),
                                decimal_to_string(l.mrp), decimal_to_string(l.a.discount_amount),
                                decimal_to_string(l.gst), decimal_to_string(l.a.taxable_amount),
                                decimal_to_string(l.a.cgst_amount), decimal_to_string(l.a.sgst_amount),
                                decimal_to_string(l.a.igst_amount), decimal_to_string(l.a.line_total), now);
            must(line.run(), "hand line");
            (void)line.reset();
            (void)stock.bind_all(new_id(), br, l.product_id, l.batch_id, id, -l.packs * l.conv,
                                 decimal_to_string(*div(l.mrp, from_int(l.conv), 2)), now,
                                 "Bill " + bill_no + " line " + std::to_string(line_no));
            must(stock.run(), "hand stock row");
            (void)stock.reset();
        }
        std::string total = decimal_to_string(t.grand_total);
        (void)leg.bind_all(new_id(), br, "CASH", id, total, "0", now, "Bill " + bill_no + " paid via CASH");
        must(leg.run(), "hand leg");
        (void)leg.reset();
        (void)leg.bind_all(new_id(), br, "INCOME", id, "0", total, now, "Bill " + bill_no + " — sales income");
        must(leg.run(), "hand leg");
        (void)leg.reset();
        (void)audit.bind_all(new_id(), br, id, now);
        must(audit.run(), "hand audit");
        (void)audit.reset();
        must(db::exec(c, "COMMIT"), "hand commit");
        (void)back.bind_all(id, br);
        if (!*back.step()) std::abort();
        benchmark::DoNotOptimize(back.text(2));
        (void)back.reset();
    }
};

// The products bills are made of, read when a benchmark starts: the reports
// benchmarks, sharing this store in the same process, mark some scheduled,
// and a Schedule H sale needs the prescription these bills do not carry.
std::vector<std::string> billable(SalesStore& s) {
    std::vector<std::string> ids = tamro::bench::unscheduled_products_in_stock(s.conn(), 10, kProducts);
    if (ids.empty()) {
        std::fprintf(stderr, "sales bench: no unscheduled product in stock\n");
        std::abort();
    }
    return ids;
}

std::vector<std::string> five_products(const std::vector<std::string>& pool, std::mt19937_64& rng) {
    std::vector<std::string> out;
    for (int i = 0; i < 5; ++i) out.push_back(pool[rng() % pool.size()]);
    return out;
}

// Argument 0: the connection exactly as the application opens it. Argument
// 1: the same with the automatic WAL checkpoint off during the timed rounds
// (one checkpoint after them, outside the timing), to show what share of a
// bill the checkpoints' writes of a store of this size take; the setting is
// put back afterwards.
void BM_CreateBill_CommandVsHand(benchmark::State& state) {
    SalesStore& s = store();
    const std::vector<std::string> pool = billable(s);
    auto autockpt = tamro::db::query_i64(s.conn(), "PRAGMA wal_autocheckpoint");
    if (state.range(0) == 1) must(tamro::db::exec(s.conn(), "PRAGMA wal_autocheckpoint = 0"), "checkpoint off");
    std::mt19937_64 rng(11);
    // The first of each series takes its number row; post one of each first.
    {
        Json lines = Json::array();
        for (const auto& p : five_products(pool, rng)) lines.push_back({{"product_id", p}, {"pack_qty", 1}});
        tamro::Reply r = s.call("create_bill", {{"input", {{"lines", lines}}}});
        if (!r.ok) {
            state.SkipWithError(r.value.dump().c_str());
            return;
        }
    }
    HandPoster hand(s.conn());
    const int rounds = 10, per_round = 200;
    double cmd_us = 0, hand_us = 0;
    int64_t bills = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::vector<Json> inputs;
            std::vector<std::vector<std::string>> hand_inputs;
            for (int i = 0; i < per_round; ++i) {
                Json lines = Json::array();
                for (const auto& p : five_products(pool, rng)) lines.push_back({{"product_id", p}, {"pack_qty", 1}});
                inputs.push_back({{"input", {{"lines", lines}}}});
                hand_inputs.push_back(five_products(pool, rng));
            }
            auto t0 = Clock::now();
            for (const Json& in : inputs) {
                tamro::Reply rep = s.call("create_bill", in);
                if (!rep.ok) {
                    state.SkipWithError(rep.value.dump().c_str());
                    return;
                }
                benchmark::DoNotOptimize(tamro::reply_envelope(rep));
            }
            cmd_us += us_since(t0);
            t0 = Clock::now();
            for (const auto& in : hand_inputs) hand.post(in);
            hand_us += us_since(t0);
            bills += per_round;
        }
    }
    state.counters["command_bills_per_s"] = static_cast<double>(bills) / (cmd_us / 1e6);
    state.counters["hand_bills_per_s"] = static_cast<double>(bills) / (hand_us / 1e6);
    state.counters["command_over_hand"] = cmd_us / hand_us;
    state.counters["fixture_build_s"] = s.build_seconds;
    auto mode = tamro::db::query_opt_text(s.conn(), "PRAGMA journal_mode");
    auto sync = tamro::db::query_i64(s.conn(), "PRAGMA synchronous");
    auto ckpt = tamro::db::query_i64(s.conn(), "PRAGMA wal_autocheckpoint");
    std::error_code ec;
    auto file_mb = std::filesystem::file_size(std::filesystem::path(s.dir) / "tamro.db", ec) >> 20;
    state.SetLabel("journal_mode=" + (mode.ok() && *mode ? **mode : std::string("?")) +
                   " synchronous=" + (sync.ok() ? std::to_string(*sync) : std::string("?")) +
                   " wal_autocheckpoint=" + (ckpt.ok() ? std::to_string(*ckpt) : std::string("?")) +
                   " file_mb=" + std::to_string(file_mb));
    must(tamro::db::exec(s.conn(), "PRAGMA wal_autocheckpoint = " + std::to_string(autockpt.ok() ? *autockpt : 1000)),
         "checkpoint on");
    must(tamro::db::exec(s.conn(), "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}
BENCHMARK(BM_CreateBill_CommandVsHand)->Unit(benchmark::kSecond)->Iterations(1)->Arg(0)->Arg(1);

// create_bill with the ledger's kept monthly sums (the account_sums_ledger_*
// triggers) against the same command on the same store with those triggers
// dropped, as the store was before it kept them. Rounds alternate (and swap
// their order each pair) so both see the same growing files. The legs posted
// while the triggers were away are then taken out and put back with the
// triggers in place, so the kept sums stay exact for whatever runs next; the
// counters end with a check of the kept sums against a full recount.
void BM_CreateBill_KeptSumsCost(benchmark::State& state) {
    SalesStore& s = store();
    const std::vector<std::string> pool = billable(s);
    sqlite3* c = s.conn();
    std::vector<std::pair<std::string, std::string>> triggers;  // name, sql
    {
        auto t = prep(c, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                         "'account_sums_ledger_%' ORDER BY name");
        while (*t.step()) triggers.push_back({t.text(0), t.text(1)});
    }
    if (triggers.empty()) {
        state.SkipWithError("no kept-sum triggers in this store");
        return;
    }
    auto max_rowid = [&] {
        auto n = tamro::db::query_i64(c, "SELECT COALESCE(MAX(rowid), 0) FROM account_ledger");
        return n.ok() ? *n : 0;
    };
    auto drop = [&] {
        for (const auto& t : triggers) must(tamro::db::exec(c, "DROP TRIGGER " + t.first), "drop trigger");
    };
    // The legs written in (lo, hi] without triggers, taken out and written
    // again with the triggers back.
    auto restore = [&](int64_t lo, int64_t hi) {
        const std::string range = " WHERE rowid > " + std::to_string(lo) + " AND rowid <= " + std::to_string(hi);
        must(tamro::db::exec(c, "BEGIN"), "begin");
        must(tamro::db::exec(c, "CREATE TEMP TABLE legs_without_sums AS SELECT rowid AS r, * FROM account_ledger" +
                                    range),
             "keep legs");
        must(tamro::db::exec(c, "DELETE FROM account_ledger" + range), "take legs out");
        for (const auto& t : triggers) must(tamro::db::exec(c, t.second), "create trigger");
        must(tamro::db::exec(c, "INSERT INTO account_ledger (rowid, id, branch_id, party_type, party_id, ref_type, "
                                "ref_id, debit, credit, at, user_id, notes, created_at, dirty, server_rev) SELECT r, "
                                "id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, user_id, "
                                "notes, created_at, dirty, server_rev FROM temp.legs_without_sums ORDER BY r"),
             "put legs back");
        must(tamro::db::exec(c, "DROP TABLE temp.legs_without_sums"), "drop kept legs");
        must(tamro::db::exec(c, "COMMIT"), "commit");
    };
    std::mt19937_64 rng(23);
    auto inputs_of_round = [&](int n) {
        std::vector<Json> inputs;
        for (int i = 0; i < n; ++i) {
            Json lines = Json::array();
            for (const auto& p : five_products(pool, rng)) lines.push_back({{"product_id", p}, {"pack_qty", 1}});
            inputs.push_back({{"input", {{"lines", lines}}}});
        }
        return inputs;
    };
    auto post_all = [&](const std::vector<Json>& inputs) -> bool {
        for (const Json& in : inputs) {
            tamro::Reply rep = s.call("create_bill", in);
            if (!rep.ok) {
                state.SkipWithError(rep.value.dump().c_str());
                return false;
            }
            benchmark::DoNotOptimize(tamro::reply_envelope(rep));
        }
        return true;
    };
    (void)post_all(inputs_of_round(1));  // the series' number row
    const int pairs = 8, per_round = 200;
    std::vector<double> with_ms, without_ms;  // per bill, per round
    for (auto _ : state) {
        for (int r = 0; r < pairs; ++r) {
            for (int k = 0; k < 2; ++k) {
                const bool kept = (k == 0) == (r % 2 == 0);
                std::vector<Json> inputs = inputs_of_round(per_round);
                int64_t lo = 0;
                if (!kept) {
                    lo = max_rowid();
                    drop();
                }
                auto t0 = Clock::now();
                if (!post_all(inputs)) return;
                const double ms = tamro::bench::ms_since(t0) / per_round;
                if (kept) with_ms.push_back(ms);
                else {
                    without_ms.push_back(ms);
                    restore(lo, max_rowid());
                }
            }
        }
    }
    const double w = tamro::bench::median(with_ms), wo = tamro::bench::median(without_ms);
    state.counters["with_kept_sums_ms_per_bill"] = w;
    state.counters["without_ms_per_bill"] = wo;
    state.counters["with_over_without"] = w / wo;
    // The kept sums against a recount of every account's months.
    auto differ = tamro::db::query_i64(
        c,
        "SELECT COUNT(*) FROM (SELECT branch_id, party_type, party_key, substr(at, 1, 7) AS month, "
        "SUM(COALESCE(debit_units, 0)) AS d, SUM(COALESCE(credit_units, 0)) AS cr, COUNT(*) AS n FROM "
        "account_ledger_units GROUP BY 1, 2, 3, 4) f FULL JOIN account_month_sums m USING (branch_id, party_type, "
        "party_key, month) WHERE f.n IS NOT m.rows OR f.d IS NOT m.debit OR f.cr IS NOT m.credit");
    state.counters["months_differing_from_recount"] = differ.ok() ? static_cast<double>(*differ) : -1;
    if (!differ.ok() || *differ != 0) state.SkipWithError("the kept sums differ from a recount");
}
BENCHMARK(BM_CreateBill_KeptSumsCost)->Unit(benchmark::kSecond)->Iterations(1);

// ---- per scanned line ---------------------------------------------------------------------

void BM_ScannedLineLookups(benchmark::State& state) {
    SalesStore& s = store();
    std::mt19937_64 rng(13);
    const int calls = 20000;
    std::vector<double> barcode_us, batches_us;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            size_t p = rng() % s.product_ids.size();
            Json a1 = {{"barcode", barcode_of(p)}};
            auto t0 = Clock::now();
            tamro::Reply r1 = s.call("find_product_by_barcode", a1);
            barcode_us.push_back(tamro::bench::serialised_us(t0, r1));
            if (!r1.ok || !r1.value.is_object()) {
                state.SkipWithError(("barcode lookup: " + r1.value.dump()).c_str());
                return;
            }
            Json a2 = {{"productId", r1.value["id"]}};
            t0 = Clock::now();
            tamro::Reply r2 = s.call("batches_for_product", a2);
            batches_us.push_back(tamro::bench::serialised_us(t0, r2));
            if (!r2.ok || r2.value.empty()) {
                state.SkipWithError(("batches: " + r2.value.dump()).c_str());
                return;
            }
        }
    }
    // The first lookup of each kind (cold caches) apart.
    if (!barcode_us.empty()) {
        state.counters["barcode_first_us"] = barcode_us.front();
        state.counters["batches_first_us"] = batches_us.front();
        barcode_us.erase(barcode_us.begin());
        batches_us.erase(batches_us.begin());
    }
    tamro::bench::report_calls(state, barcode_us, "barcode_", "_us");
    tamro::bench::report_calls(state, batches_us, "batches_", "_us");
}
BENCHMARK(BM_ScannedLineLookups)->Unit(benchmark::kSecond)->Iterations(1);

// ---- the bill list ------------------------------------------------------------------------

void BM_ListBills_DateRangeFirstPage(benchmark::State& state) {
    SalesStore& s = store();
    std::mt19937_64 rng(17);
    const int calls = 600;
    const int spans[] = {0, 6, 30, 90, 339};  // a day, a week, a month, a quarter, the year
    std::vector<double> us;
    size_t rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            int span = spans[i % 5];
            int from = static_cast<int>(rng() % static_cast<uint64_t>(340 - span));
            Json q = {{"query", {{"from_date", day_of_year_2026(from)}, {"to_date", day_of_year_2026(from + span)}}}};
            auto t0 = Clock::now();
            tamro::Reply r = s.call("list_bills", q);
            us.push_back(tamro::bench::serialised_us(t0, r));
            if (!r.ok) {
                state.SkipWithError(r.value.dump().c_str());
                return;
            }
            rows += r.value.size();
        }
    }
    if (!us.empty()) {
        state.counters["first_ms"] = us.front() / 1000;
        us.erase(us.begin());
    }
    tamro::bench::report_calls(state, us, "", "_ms", 1.0 / 1000);
    state.counters["rows_per_page"] = static_cast<double>(rows) / calls;
}
BENCHMARK(BM_ListBills_DateRangeFirstPage)->Unit(benchmark::kSecond)->Iterations(1);

// The list's search for a whole customer name ("Customer 4321", 20 bills)
// and for a part of one as the page sends it while the name is typed
// ("Cus", "Customer 4", ...), through list_bills (the trigram index
// first, for texts of three characters or more) against the same statement
// reading the bills in list order with the LIKE alone, alternating call by
// call. Both must return the same rows.
void BM_ListBills_Search_IndexVsPlain(benchmark::State& state) {
    SalesStore& s = store();
    sqlite3* c = s.conn();
    auto plain = prep(c,
                      "SELECT b.id FROM bills b LEFT JOIN doctors d ON d.id = b.doctor_id WHERE b.branch_id = ?1 AND "
                      "b.deleted_at IS NULL AND (b.bill_no LIKE ?2 OR b.customer_name_snapshot LIKE ?2 COLLATE "
                      "NOCASE OR b.customer_phone_snapshot LIKE ?2) ORDER BY b.bill_date DESC, b.created_at DESC "
                      "LIMIT 200");
    std::mt19937_64 rng(23);
    std::vector<double> indexed, by_hand, name_indexed, name_by_hand;
    size_t rows = 0;
    for (auto _ : state) {
        for (int i = 0; i < 600; ++i) {
            // Even calls: a whole name (20 bills hold it); odd: a part of one.
            std::string who = "Customer " + std::to_string(rng() % 5000);
            std::string q = i % 2 == 0 ? who : who.substr(0, 3 + rng() % (who.size() - 2));
            auto t0 = Clock::now();
            tamro::Reply r = s.call("list_bills", Json{{"query", {{"q", q}}}});
            (i % 2 == 0 ? name_indexed : indexed).push_back(tamro::bench::serialised_us(t0, r));
            if (!r.ok) {
                state.SkipWithError(r.value.dump().c_str());
                return;
            }
            t0 = Clock::now();
            (void)plain.bind_all(s.branch, "%" + q + "%");
            size_t n = 0;
            while (*plain.step()) ++n;
            (void)plain.reset();
            (i % 2 == 0 ? name_by_hand : by_hand).push_back(tamro::bench::ms_since(t0) * 1000);
            if (n != r.value.size()) {
                state.SkipWithError(("rows differ for " + q).c_str());
                return;
            }
            rows += n;
        }
    }
    tamro::bench::report_calls(state, name_indexed, "name_index_", "_ms", 1.0 / 1000);
    tamro::bench::report_calls(state, name_by_hand, "name_plain_", "_ms", 1.0 / 1000);
    tamro::bench::report_calls(state, indexed, "part_index_", "_ms", 1.0 / 1000);
    tamro::bench::report_calls(state, by_hand, "part_plain_", "_ms", 1.0 / 1000);
    state.counters["rows_per_call"] = static_cast<double>(rows) / 600;
}
BENCHMARK(BM_ListBills_Search_IndexVsPlain)->Unit(benchmark::kSecond)->Iterations(1);

// ---- printing -----------------------------------------------------------------------------

// The bill a print or preview reads, by hand-written prepared statements:
// the branch, the bill with its doctor, its lines with product names, the
// store's header row; every column taken as text, as a receipt needs it.
struct HandBillReader {
    tamro::db::Stmt branch, bill, lines, header;
    explicit HandBillReader(sqlite3* c)
        : branch(prep(c, "SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1")),
          bill(prep(c, "SELECT b.branch_id, b.bill_no, b.bill_date, b.bill_type, b.status, b.customer_name_snapshot, "
                       "b.customer_phone_snapshot, d.name, b.prescription_no, b.patient_name, b.is_inter_state, "
                       "b.subtotal, b.discount_amount, b.taxable_amount, b.cgst_amount, b.sgst_amount, b.igst_amount, "
                       "b.round_off, b.grand_total, b.payment_mode, b.payment_received, b.payment_change, b.credit_due "
                       "FROM bills b LEFT JOIN doctors d ON d.id = b.doctor_id WHERE b.id = ?1 AND b.branch_id = ?2 "
                       "AND b.deleted_at IS NULL")),
          lines(prep(c, "SELECT p.name, l.batch_no, l.expiry_date, l.mrp, l.pack_rate, l.gst_rate, l.line_total, "
                        "l.schedule, l.line_no, l.pack_qty FROM bill_lines l JOIN products p ON p.id = l.product_id "
                        "WHERE l.bill_id = ?1 AND l.deleted_at IS NULL ORDER BY l.line_no")),
          header(prep(c, "SELECT name, address, phone, gstin, drug_license_no, state_code FROM branches WHERE id = ?1")) {}

    size_t read(const std::string& bill_id) {
        size_t bytes = 0;
        auto texts = [&](tamro::db::Stmt& s) {
            for (int i = 0; i < s.columns(); ++i) bytes += s.text(i).size();
        };
        (void)branch.step();
        std::string branch_id = branch.text(0);
        (void)branch.reset();
        (void)bill.bind_all(bill_id, branch_id);
        (void)bill.step();
        texts(bill);
        std::string bill_branch = bill.text(0);
        (void)bill.reset();
        (void)lines.bind_all(bill_id);
        while (*lines.step()) texts(lines);
        (void)lines.reset();
        (void)header.bind_all(bill_branch);
        (void)header.step();
        texts(header);
        (void)header.reset();
        return bytes;
    }
};

// render_bill_preview of a 20-line bill through the dispatcher, call by call
// and timed to its serialised reply, alternating with the same reads by
// hand. Counters: the command's 50th and 99th percentile, its mean time over
// the hand-written reads' and its 50th percentile over theirs.
void BM_RenderBillPreview_CommandVsHand(benchmark::State& state) {
    SalesStore& s = store();
    const std::vector<std::string> pool = billable(s);
    std::mt19937_64 rng(23);
    Json lines = Json::array();
    for (int i = 0; i < 4; ++i)
        for (const auto& p : five_products(pool, rng)) lines.push_back({{"product_id", p}, {"pack_qty", 1}});
    tamro::Reply made = s.call("create_bill", {{"input", {{"lines", lines}, {"customer_name", "Bench Customer"}}}});
    if (!made.ok) {
        state.SkipWithError(made.value.dump().c_str());
        return;
    }
    std::string bill_id = made.value["id"].get<std::string>();
    Json args{{"billId", bill_id}, {"paperFormat", "THERMAL_80"}};
    HandBillReader hand(s.conn());
    const int calls = 3000;
    std::vector<double> cmd_us, hand_us;
    for (int i = 0; i < 200; ++i) {  // warm both paths
        (void)s.call("render_bill_preview", args);
        benchmark::DoNotOptimize(hand.read(bill_id));
    }
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            auto t0 = Clock::now();
            tamro::Reply r = s.call("render_bill_preview", args);
            cmd_us.push_back(tamro::bench::serialised_us(t0, r));
            if (!r.ok) {
                state.SkipWithError(r.value.dump().c_str());
                return;
            }
            t0 = Clock::now();
            benchmark::DoNotOptimize(hand.read(bill_id));
            hand_us.push_back(us_since(t0));
        }
    }
    double cmd_total = 0, hand_total = 0;
    for (double v : cmd_us) cmd_total += v;
    for (double v : hand_us) hand_total += v;
    state.counters["p50_ms"] = percentile(cmd_us, 0.50) / 1000;
    state.counters["p99_ms"] = percentile(cmd_us, 0.99) / 1000;
    state.counters["hand_p50_ms"] = percentile(hand_us, 0.50) / 1000;
    state.counters["command_over_hand"] = cmd_total / hand_total;
    state.counters["p50_over_hand_p50"] = percentile(cmd_us, 0.50) / percentile(hand_us, 0.50);
}
BENCHMARK(BM_RenderBillPreview_CommandVsHand)->Unit(benchmark::kSecond)->Iterations(1);

// print_bill with one copy on a private print server (cupsd with a capture
// queue), against the same reads by hand plus, straight through libcups, one
// connection, one printer listing of the two attributes needed and one
// submission of the same bytes. Alternating, call by call. Counters: the
// command's 50th and 99th percentile and its mean time over the hand path's.
void BM_PrintBill_OneCopy_CommandVsHand(benchmark::State& state) {
    SalesStore& s = store();
    const std::vector<std::string> pool = billable(s);
    tamro::testing::PrintServer server;
    std::string why = server.start();
    if (why.empty()) why = server.add_queue("Bench", "Bench Counter");
    if (!why.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    std::mt19937_64 rng(29);
    Json lines = Json::array();
    for (int i = 0; i < 4; ++i)
        for (const auto& p : five_products(pool, rng)) lines.push_back({{"product_id", p}, {"pack_qty", 1}});
    tamro::Reply made = s.call("create_bill", {{"input", {{"lines", lines}, {"payment_mode", "CASH"}}}});
    tamro::Reply mapped = s.call("save_printer_config", {{"input", {{"document_type", "SALES_INVOICE"},
                                                                    {"paper_format", "THERMAL_80"},
                                                                    {"driver_name", "Bench Counter"}}}});
    if (!made.ok || !mapped.ok) {
        state.SkipWithError((made.value.dump() + mapped.value.dump()).c_str());
        return;
    }
    std::string bill_id = made.value["id"].get<std::string>();
    std::string bill_no = made.value["bill_no"].get<std::string>();
    Json args{{"billId", bill_id}};
    std::string job = s.call("render_bill_preview", {{"billId", bill_id}, {"paperFormat", "THERMAL_80"}})
                          .value.get<std::string>();  // a job's worth of bytes
    HandBillReader reader(s.conn());
    auto by_hand = [&]() -> bool {
        benchmark::DoNotOptimize(reader.read(bill_id));
        cupsSetServer(nullptr);
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
        if (!http) return false;
        ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_PRINTERS);
        static const char* const kWanted[] = {"printer-name", "printer-info"};
        ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, kWanted);
        ipp_t* response = cupsDoRequest(http, request, "/");
        bool ok = response != nullptr;
        ippDelete(response);
        int id = cupsCreateJob(http, "Bench", bill_no.c_str(), 0, nullptr);
        ok = ok && id > 0 &&
             cupsStartDocument(http, "Bench", id, bill_no.c_str(), CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE &&
             cupsWriteRequestData(http, job.data(), job.size()) == HTTP_STATUS_CONTINUE;
        ok = cupsFinishDocument(http, "Bench") <= IPP_STATUS_OK_CONFLICTING && ok;
        httpClose(http);
        return ok;
    };
    const int calls = 150;
    std::vector<double> cmd_us, hand_us;
    for (int i = 0; i < 10; ++i) {  // warm both paths (and load libcups)
        (void)s.call("print_bill", args);
        (void)by_hand();
    }
    for (auto _ : state) {
        for (int i = 0; i < calls; ++i) {
            auto t0 = Clock::now();
            tamro::Reply r = s.call("print_bill", args);
            cmd_us.push_back(us_since(t0));
            if (!r.ok) {
                state.SkipWithError(r.value.dump().c_str());
                return;
            }
            t0 = Clock::now();
            if (!by_hand()) {
                state.SkipWithError(cupsLastErrorString());
                return;
            }
            hand_us.push_back(us_since(t0));
        }
    }
    double cmd_total = 0, hand_total = 0;
    for (double v : cmd_us) cmd_total += v;
    for (double v : hand_us) hand_total += v;
    state.counters["p50_ms"] = percentile(cmd_us, 0.50) / 1000;
    state.counters["p99_ms"] = percentile(cmd_us, 0.99) / 1000;
    state.counters["hand_p50_ms"] = percentile(hand_us, 0.50) / 1000;
    state.counters["command_over_hand"] = cmd_total / hand_total;
}
BENCHMARK(BM_PrintBill_OneCopy_CommandVsHand)->Unit(benchmark::kSecond)->Iterations(1);

// ---- start-up -----------------------------------------------------------------------------

// A fresh process opening the large store and answering one command, against
// the sqlite3 shell opening the same file and reading one constant. Counters:
// the medians and their ratio, tamro's 10th and 90th percentile, and the
// first run of each apart (cold cache).
void BM_StartupOnLargeStore(benchmark::State& state) {
    SalesStore& s = store();
    must(tamro::db::exec(s.conn(), "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
    const std::string db = (std::filesystem::path(s.dir) / "tamro.db").string();
    const std::vector<std::string> env = {"TAMRO_DATA_DIR=" + s.dir, "TAMRO_LOG=warn", "NO_COLOR=1"};
    // TAMRO_BENCH_EXE measures another build of the program on the same store.
    const char* exe = std::getenv("TAMRO_BENCH_EXE");
    const std::vector<std::string> ours = {exe && *exe ? exe : TAMRO_EXE, "call", "get_setup_status"};
    const std::vector<std::string> cli = {"sqlite3", db, "select 1"};
    std::vector<double> t_cli, t_ours;
    int n = 0;
    for (auto _ : state) {
        int rc1 = 0, rc2 = 0;
        double a = 0, b = 0;
        if (n % 2 == 0) {
            a = tamro::bench::ms_of_run(cli, env, rc1);
            b = tamro::bench::ms_of_run(ours, env, rc2);
        } else {
            b = tamro::bench::ms_of_run(ours, env, rc2);
            a = tamro::bench::ms_of_run(cli, env, rc1);
        }
        if (rc1 != 0 || rc2 != 0) {
            state.SkipWithError("a run failed");
            return;
        }
        if (n++ == 0) {
            state.counters["first_cli_ms"] = a;
            state.counters["first_tamro_ms"] = b;
            continue;
        }
        t_cli.push_back(a);
        t_ours.push_back(b);
    }
    state.counters["runs"] = static_cast<double>(t_ours.size());
    state.counters["cli_ms"] = tamro::bench::median(t_cli);
    state.counters["tamro_ms"] = tamro::bench::median(t_ours);
    state.counters["tamro_p10_ms"] = tamro::bench::percentile(t_ours, 0.10);
    state.counters["tamro_p90_ms"] = tamro::bench::percentile(t_ours, 0.90);
    state.counters["ratio"] = tamro::bench::median(t_ours) / tamro::bench::median(t_cli);
}
BENCHMARK(BM_StartupOnLargeStore)->Unit(benchmark::kMillisecond)->Iterations(61);

}  // namespace
