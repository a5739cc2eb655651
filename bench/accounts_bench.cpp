// Accounting at a busy store's size, over the store of accounts_store.h.
//
//   * create_receipt settling a customer's 20 open bills, through the
//     dispatcher, against the same reads and writes by hand-written prepared
//     statements in one transaction, alternating in rounds. Counters:
//     receipts per second of each and the ratio.
//   * list_receipts, list_expenses and list_pdcs, a month's first page,
//     against the same statement prepared once by hand building the same
//     reply. Counters: p50 of each and the ratios.
//   * create_bill with and without the voucher lists' five date indexes,
//     alternating in rounds. Counters: bills per second of each.
#include <benchmark/benchmark.h>

#include <time.h>

#include <random>

#include "accounts_store.h"
#include "domain/core/numbering.h"
#include "util/decimal.h"

namespace {

using namespace tamro::bench::sales;
using namespace tamro::bench::accounts;
using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::percentile;

// A receipt settling open bills, done by hand: the same reads (branch,
// the customer's count, the year's start month, the open bills) and the
// same rows (number, receipt, two legs, per bill the update and the
// allocation, the audit row) in one transaction, and the receipt read back.
struct HandReceipt {
    sqlite3* c;
    tamro::db::Stmt branch_id, live, fy_month, seq_up, receipt, leg, open, settle, alloc, audit, back;

    explicit HandReceipt(sqlite3* conn) : c(conn) {
        branch_id = prep(c, "SELECT id FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1");
        live = prep(c, "SELECT COUNT(*) FROM customers WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL");
        fy_month = prep(c, "SELECT fy_start_month FROM branches WHERE id = ?1");
        seq_up = prep(c, "UPDATE invoice_sequences SET current_value = current_value + 1, updated_at = ?1 WHERE "
                         "branch_id = ?2 AND document_type = 'RECEIPT' AND financial_year = ?3 RETURNING "
                         "current_value, padding");
        receipt = prep(c, "INSERT INTO receipts (id, branch_id, receipt_no, receipt_date, customer_id, amount, "
                          "payment_mode, payment_ref, notes, status, created_at, updated_at, dirty) VALUES (?1, ?2, "
                          "?3, ?4, ?5, ?6, 'CASH', NULL, NULL, 'POSTED', ?7, ?7, 1)");
        leg = prep(c, "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                      "credit, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, 'RECEIPT', ?5, ?6, ?7, "
                      "?8, NULL, ?9, ?8, 1)");
        open = prep(c, "SELECT id, credit_due FROM bills WHERE branch_id = ?1 AND customer_id = ?2 AND bill_type = "
                       "'SALE' AND status = 'POSTED' AND deleted_at IS NULL AND CAST(credit_due AS REAL) > 0 ORDER BY "
                       "bill_date, created_at");
        settle = prep(c, "UPDATE bills SET credit_due = ?1, updated_at = ?2, dirty = 1 WHERE id = ?3");
        alloc = prep(c, "INSERT INTO receipt_allocations (id, branch_id, receipt_id, bill_id, amount, created_at) "
                        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        audit = prep(c, "INSERT INTO audit_log (id, branch_id, user_id, table_name, row_id, action, at, machine_id, "
                        "notes) VALUES (?1, ?2, NULL, 'receipts', ?3, 'INSERT', ?4, 'bench', NULL)");
        back = prep(c, "SELECT r.id, r.branch_id, r.receipt_no, r.receipt_date, r.customer_id, c.name, r.amount, "
                       "r.payment_mode, r.payment_ref, r.notes, r.status, r.created_at, r.updated_at FROM receipts r "
                       "LEFT JOIN customers c ON c.id = r.customer_id WHERE r.id = ?1 AND r.branch_id = ?2 AND "
                       "r.deleted_at IS NULL");
    }

    void post(const std::string& customer, const std::string& amount_text) {
        using namespace tamro;
        Decimal amount = round_dp(*parse_decimal(amount_text), 2);
        std::string amount_s = to_string(amount), today = local_date(), now = now_timestamp();
        (void)branch_id.step();
        std::string br = branch_id.text(0);
        (void)branch_id.reset();
        must(db::exec(c, "BEGIN"), "hand begin");
        (void)live.bind_all(customer, br);
        if (!*live.step() || live.i64(0) == 0) std::abort();
        (void)live.reset();
        (void)fy_month.bind_all(br);
        (void)fy_month.step();
        std::string fy = fy_label(static_cast<uint32_t>(fy_month.i64(0)));
        (void)fy_month.reset();
        (void)seq_up.bind_all(now, br, fy);
        if (!*seq_up.step()) std::abort();
        std::string n = std::to_string(seq_up.i64(0));
        (void)seq_up.reset();
        std::string no = "RCT/" + short_fy_label(fy) + "/" + std::string(n.size() < 5 ? 5 - n.size() : 0, '0') + n;
        std::string id = new_id();
        (void)receipt.bind_all(id, br, no, today, customer, amount_s, now);
        must(receipt.run(), "hand receipt");
        (void)receipt.reset();
        (void)leg.bind_all(new_id(), br, "CUSTOMER", customer, id, "0", amount_s, now, "Receipt " + no + " via CASH");
        must(leg.run(), "hand leg");
        (void)leg.reset();
        (void)leg.bind_all(new_id(), br, "CASH", std::nullopt, id, amount_s, "0", now,
                           "Receipt " + no + " from customer");
        must(leg.run(), "hand leg");
        (void)leg.reset();
        std::vector<std::pair<std::string, Decimal>> bills;
        (void)open.bind_all(br, customer);
        while (*open.step()) bills.push_back({open.text(0), *parse_decimal(open.text(1))});
        (void)open.reset();
        Decimal pool = amount;
        for (const auto& [bill, due] : bills) {
            if (sign(pool) <= 0) break;
            Decimal share = round_dp(due < pool ? due : pool, 2);
            (void)settle.bind_all(to_string(round_dp(*sub(due, share), 2)), now, bill);
            must(settle.run(), "hand settle");
            (void)settle.reset();
            (void)alloc.bind_all(new_id(), br, id, bill, to_string(share), now);
            must(alloc.run(), "hand allocation");
            (void)alloc.reset();
            pool = *sub(pool, share);
        }
        must(db::exec(c, "COMMIT"), "hand commit");
        (void)back.bind_all(id, br);
        if (!*back.step()) std::abort();
        benchmark::DoNotOptimize(back.text(2));
        (void)back.reset();
        (void)audit.bind_all(new_id(), br, id, now);
        must(audit.run(), "hand audit");
        (void)audit.reset();
    }
};

void BM_CreateReceipt_Settle20_CommandVsHand(benchmark::State& state) {
    AccountsStore& a = accounts();
    // The first receipt of the year's series takes its number row.
    {
        auto [cust, amount] = a.take_owing();
        tamro::Reply r = a.s.call("create_receipt", {{"input", {{"customer_id", cust}, {"amount", amount},
                                                                 {"payment_mode", "CASH"}}}});
        if (!r.ok) {
            state.SkipWithError(r.value.dump().c_str());
            return;
        }
    }
    HandReceipt hand(a.s.conn());
    const int rounds = 10, per_round = 140;
    double cmd_us = 0, hand_us = 0;
    int64_t receipts = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            std::vector<std::pair<std::string, std::string>> cmd_in, hand_in;
            for (int i = 0; i < per_round; ++i) {
                cmd_in.push_back(a.take_owing());
                hand_in.push_back(a.take_owing());
            }
            auto t0 = Clock::now();
            for (const auto& [cust, amount] : cmd_in) {
                tamro::Reply rep = a.s.call("create_receipt", {{"input", {{"customer_id", cust}, {"amount", amount},
                                                                           {"payment_mode", "CASH"}}}});
                if (!rep.ok) {
                    state.SkipWithError(rep.value.dump().c_str());
                    return;
                }
            }
            cmd_us += us_since(t0);
            t0 = Clock::now();
            for (const auto& [cust, amount] : hand_in) hand.post(cust, amount);
            hand_us += us_since(t0);
            receipts += per_round;
        }
    }
    auto settled = tamro::db::query_i64(a.s.conn(), "SELECT COUNT(*) FROM receipt_allocations");
    state.counters["command_receipts_per_s"] = static_cast<double>(receipts) / (cmd_us / 1e6);
    state.counters["hand_receipts_per_s"] = static_cast<double>(receipts) / (hand_us / 1e6);
    state.counters["command_over_hand"] = cmd_us / hand_us;
    state.counters["allocations"] = settled.ok() ? static_cast<double>(*settled) : -1;
    state.counters["fixture_build_s"] = a.build_seconds;
}
BENCHMARK(BM_CreateReceipt_Settle20_CommandVsHand)->Unit(benchmark::kSecond)->Iterations(1);

// A month's first page of each list: the command, and the same statement
// prepared once by hand, its rows stepped into the same reply (an array of
// objects keyed by the columns' names, in order), which must equal the
// command's.
void BM_VoucherLists_MonthFirstPage(benchmark::State& state) {
    AccountsStore& a = accounts();
    struct List {
        const char* command;
        const char* name;
        const char* sql;
    };
    const List lists[] = {
        {"list_receipts", "receipts",
         "SELECT r.id, r.branch_id, r.receipt_no, r.receipt_date, r.customer_id, c.name AS customer_name, r.amount, "
         "r.payment_mode, "
         "r.payment_ref, r.notes, r.status, r.created_at, r.updated_at FROM receipts r LEFT JOIN customers c ON c.id "
         "= r.customer_id WHERE r.branch_id = ?1 AND r.deleted_at IS NULL AND r.receipt_date >= ?2 AND "
         "r.receipt_date <= ?3 ORDER BY r.receipt_date DESC, r.created_at DESC LIMIT 200 OFFSET 0"},
        {"list_expenses", "expenses",
         "SELECT id, branch_id, voucher_no, expense_date, category, description, amount, payment_mode, payment_ref, "
         "notes, status, created_at, updated_at FROM expenses WHERE branch_id = ?1 AND deleted_at IS NULL AND "
         "expense_date >= ?2 AND expense_date <= ?3 ORDER BY expense_date DESC, created_at DESC LIMIT 200 OFFSET 0"},
        {"list_pdcs", "pdcs",
         "SELECT p.id, p.branch_id, p.cheque_no, p.cheque_date, p.amount, p.direction, p.party_type, p.party_id, "
         "CASE p.party_type WHEN 'CUSTOMER' THEN c.name WHEN 'SUPPLIER' THEN s.name END AS party_name, "
         "p.bank_name, p.deposit_bank_id, ba.name AS deposit_bank_name, p.status, p.cleared_at, p.bounce_reason, p.notes, p.receipt_id, p.payment_id, "
         "p.created_at, p.updated_at FROM post_dated_cheques p LEFT JOIN customers c ON p.party_type = 'CUSTOMER' "
         "AND c.id = p.party_id LEFT JOIN suppliers s ON p.party_type = 'SUPPLIER' AND s.id = p.party_id LEFT JOIN "
         "bank_accounts ba ON ba.id = p.deposit_bank_id WHERE p.branch_id = ?1 AND p.deleted_at IS NULL AND "
         "p.cheque_date >= ?2 AND p.cheque_date <= ?3 ORDER BY p.cheque_date DESC, p.created_at DESC LIMIT 200 "
         "OFFSET 0"},
    };
    const int calls = 300;
    for (auto _ : state) {
        for (const List& l : lists) {
            auto hand = prep(a.s.conn(), l.sql);
            std::vector<std::string> names;  // the reply's keys: the columns' names
            for (int col = 0; col < hand.columns(); ++col)
                names.push_back(sqlite3_column_name(hand.get(), col));
            std::vector<double> cmd_us, hand_us;
            size_t rows = 0;
            for (int i = 0; i < calls; ++i) {
                int month = 1 + i % 11;
                char from[16], to[16];
                std::snprintf(from, sizeof from, "2026-%02d-01", month);
                std::snprintf(to, sizeof to, "2026-%02d-28", month);
                // Both sides read the month's pages warm: one untimed call first.
                (void)a.s.call(l.command, {{"query", {{"from_date", from}, {"to_date", to}}}});
                auto t0 = Clock::now();
                tamro::Reply r = a.s.call(l.command, {{"query", {{"from_date", from}, {"to_date", to}}}});
                cmd_us.push_back(us_since(t0));
                if (!r.ok) {
                    state.SkipWithError(r.value.dump().c_str());
                    return;
                }
                rows += r.value.size();
                t0 = Clock::now();
                (void)hand.bind_all(a.s.branch, std::string(from), std::string(to));
                Json reply = Json::array();
                while (*hand.step()) {
                    Json row;
                    tamro::JsonObjectWriter w(row, static_cast<size_t>(hand.columns()));
                    for (int col = 0; col < hand.columns(); ++col) {
                        if (hand.is_null(col)) w.add(names[static_cast<size_t>(col)].c_str(), nullptr);
                        else w.add(names[static_cast<size_t>(col)].c_str(), hand.text(col));
                    }
                    reply.push_back(std::move(row));
                }
                (void)hand.reset();
                hand_us.push_back(us_since(t0));
                if (reply != r.value) {
                    state.SkipWithError((std::string(l.command) + ": the hand reply differs").c_str());
                    return;
                }
            }
            double c50 = percentile(cmd_us, 0.5), h50 = percentile(hand_us, 0.5);
            state.counters[std::string(l.name) + "_p50_ms"] = c50 / 1000;
            state.counters[std::string(l.name) + "_hand_p50_ms"] = h50 / 1000;
            state.counters[std::string(l.name) + "_over_hand"] = c50 / h50;
            state.counters[std::string(l.name) + "_rows"] = static_cast<double>(rows) / calls;
        }
    }
}
BENCHMARK(BM_VoucherLists_MonthFirstPage)->Unit(benchmark::kSecond)->Iterations(1);

// This thread's CPU time in microseconds.
double thread_cpu_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Wall time, CPU time and pages written of a run of bills.
struct Cost {
    double wall_us = 0, cpu_us = 0, pages = 0;
    Cost& operator+=(const Cost& o) {
        wall_us += o.wall_us;
        cpu_us += o.cpu_us;
        pages += o.pages;
        return *this;
    }
};

// What a group of our indexes costs a bill: create_bill (5 lines, the
// automatic batch choice) in pairs of runs of 200 bills, one with the
// group's indexes and one with them dropped, next to each other in time, on
// the accounts store. Each pair gives a ratio, so that the other work on a
// shared machine sways both sides of it alike; the counters give the median
// ratio over the pairs and its quartiles. Argument 0: the voucher lists'
// five date indexes; 1: the statements' indexes; 2 and 3: each of those
// alone; 4: the batches' rates in batch order (goods sold at cost); 5: the
// bills with credit due (customer ageing).
void BM_CreateBill_IndexCost(benchmark::State& state) {
    AccountsStore& a = accounts();
    static const std::vector<std::vector<std::string>> groups = {
        {"idx_receipts_date_created", "idx_payments_date_created", "idx_expenses_date_created",
         "idx_journal_vouchers_date_created", "idx_pdc_date_created"},
        {"idx_account_ledger_type_at_order", "idx_stock_ledger_type_at_moves"},
        {"idx_account_ledger_type_at_order"},
        {"idx_stock_ledger_type_at_moves"},
        {"idx_stock_balances_batch_ptr"},
        {"idx_bills_credit_due_cover"},
    };
    const auto& names = groups[static_cast<size_t>(state.range(0))];
    sqlite3* c = a.s.conn();
    std::vector<std::string> made;  // the CREATE statements of the group's indexes present
    for (const std::string& n : names) {
        auto sql = tamro::db::query_opt_text(c, "SELECT sql FROM sqlite_master WHERE type = 'index' AND name = ?1", n);
        if (sql.ok() && *sql) made.push_back(**sql);
    }
    std::mt19937_64 rng(5);
    auto bills = [&](int n) {
        std::vector<Json> inputs;
        for (int i = 0; i < n; ++i) {
            Json lines = Json::array();
            for (int k = 0; k < 5; ++k)
                lines.push_back({{"product_id", a.s.product_ids[a.s.sellable[rng() % a.s.sellable.size()]]},
                                 {"pack_qty", 1}});
            inputs.push_back({{"input", {{"lines", lines}}}});
        }
        auto t0 = Clock::now();
        double cpu0 = thread_cpu_us();
        int cur = 0, hi = 0, writes0 = 0;
        sqlite3_db_status(c, SQLITE_DBSTATUS_CACHE_WRITE, &writes0, &hi, 0);
        for (const Json& in : inputs) {
            tamro::Reply r = a.s.call("create_bill", in);
            if (!r.ok) std::abort();
        }
        sqlite3_db_status(c, SQLITE_DBSTATUS_CACHE_WRITE, &cur, &hi, 0);
        return Cost{us_since(t0), thread_cpu_us() - cpu0, static_cast<double>(cur - writes0)};
    };
    bills(20);  // the series' number row, warm caches
    // Pairs in the order with, without, without, with, ...: one change of
    // the indexes per pair, its writes checkpointed and the caches it swept
    // warmed again by 40 bills outside the timing, so that no run pays for
    // another's index build.
    bool present = true;
    auto toggle = [&] {
        if (present) {
            for (const std::string& n : names) must(tamro::db::exec(c, "DROP INDEX IF EXISTS " + n), "drop index");
        } else {
            for (const std::string& sql : made) must(tamro::db::exec(c, sql), "index again");
        }
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        present = !present;
        bills(40);
    };
    const int pairs = 16, per_run = 200;
    Cost with, without;
    std::vector<double> wall_ratio, cpu_ratio;
    for (auto _ : state) {
        for (int r = 0; r < pairs; ++r) {
            Cost first = bills(per_run);
            const bool first_with = present;
            toggle();
            Cost second = bills(per_run);
            const Cost& w = first_with ? first : second;
            const Cost& wo = first_with ? second : first;
            with += w;
            without += wo;
            wall_ratio.push_back(w.wall_us / wo.wall_us);
            cpu_ratio.push_back(w.cpu_us / wo.cpu_us);
        }
        if (!present) toggle();
    }
    std::sort(wall_ratio.begin(), wall_ratio.end());
    std::sort(cpu_ratio.begin(), cpu_ratio.end());
    auto pct = [](const std::vector<double>& v, double q) { return (v[static_cast<size_t>(q * (v.size() - 1))] - 1) * 100; };
    double n = static_cast<double>(pairs * per_run);
    state.counters["indexes_present"] = static_cast<double>(made.size());
    state.counters["with_bills_per_s"] = n / (with.wall_us / 1e6);
    state.counters["without_bills_per_s"] = n / (without.wall_us / 1e6);
    // The cost as the median of the pairs' ratios, with its quartiles.
    state.counters["cost_pct"] = pct(wall_ratio, 0.5);
    state.counters["cost_pct_q1"] = pct(wall_ratio, 0.25);
    state.counters["cost_pct_q3"] = pct(wall_ratio, 0.75);
    state.counters["total_cost_pct"] = (with.wall_us / without.wall_us - 1) * 100;
    // The thread's own CPU time and the pages each bill wrote: less
    // swayed by the other work on the machine than the wall clock.
    state.counters["cpu_cost_pct"] = pct(cpu_ratio, 0.5);
    state.counters["cpu_cost_pct_q1"] = pct(cpu_ratio, 0.25);
    state.counters["cpu_cost_pct_q3"] = pct(cpu_ratio, 0.75);
    state.counters["with_pages_per_bill"] = with.pages / n;
    state.counters["without_pages_per_bill"] = without.pages / n;
}
BENCHMARK(BM_CreateBill_IndexCost)->Unit(benchmark::kSecond)->Iterations(1)->DenseRange(0, 5);

}  // namespace
