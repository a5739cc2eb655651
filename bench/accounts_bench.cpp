// Accounting at a busy store's size: the sales store of sales_bench (250,000
// products, 100,000 bills, 2,000,000 stock rows) plus 20,000 customers,
// 3,000 of them with 20 open credit bills each, 300 suppliers and a year of
// 31,000 receipts, 5,000 payments, 3,000 expenses, 700 journal vouchers and
// 2,000 post-dated cheques, with their ledger rows, loaded by direct
// prepared inserts.
//
//   * create_receipt settling a customer's 20 open bills, through the
//     dispatcher, against the same reads and writes by hand-written prepared
//     statements in one transaction, alternating in rounds. Counters:
//     receipts per second of each and the ratio.
//   * list_receipts, list_expenses and list_pdcs, a month's first page,
//     against the same statement prepared once by hand. Counters: p50 of
//     each and the ratios.
#include <benchmark/benchmark.h>

#include <random>

#include "domain/core/numbering.h"
#include "sales_store.h"
#include "util/decimal.h"

namespace {

using namespace tamro::bench::sales;
using tamro::Json;
using tamro::bench::Clock;
using tamro::bench::percentile;

constexpr int kCustomers = 20000;
constexpr int kOwing = 3000;
constexpr int kOpenPerCustomer = 20;
constexpr int kSuppliers = 300;
constexpr int kReceipts = 31000, kPayments = 5000, kExpenses = 3000, kJournals = 700, kCheques = 2000;

struct AccountsStore {
    SalesStore& s;
    std::vector<std::string> customers, suppliers;
    std::vector<std::string> owing_amount;  // per owing customer (the first kOwing), the sum of its dues
    size_t next_owing = 0;
    double build_seconds = 0;

    AccountsStore() : s(store()) {
        auto t0 = Clock::now();
        sqlite3* c = s.conn();
        std::string now = tamro::now_timestamp();
        must(tamro::db::exec(c, "BEGIN"), "begin");
        std::mt19937_64 rng(23);
        auto cu = prep(c, "INSERT INTO customers (id, branch_id, name, phone, created_at, updated_at) VALUES (?1, ?2, "
                          "?3, ?4, ?5, ?5)");
        for (int i = 0; i < kCustomers; ++i) {
            customers.push_back(tamro::new_id());
            (void)cu.bind_all(customers.back(), s.branch, "Account " + std::to_string(i),
                              "97" + std::to_string(10000000 + i), now);
            must(cu.run(), "customer");
            (void)cu.reset();
        }
        auto su = prep(c, "INSERT INTO suppliers (id, branch_id, name, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, "
                          "?4)");
        for (int i = 0; i < kSuppliers; ++i) {
            suppliers.push_back(tamro::new_id());
            (void)su.bind_all(suppliers.back(), s.branch, "Distributor " + std::to_string(i), now);
            must(su.run(), "supplier");
            (void)su.reset();
        }
        auto bi = prep(c, "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, "
                          "is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, "
                          "igst_amount, round_off, grand_total, payment_mode, payment_received, payment_change, "
                          "credit_due, status, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, "
                          "'SALE', ?5, 0, ?6, '0', ?6, '0', '0', '0', '0', ?6, 'CREDIT', '0', '0', ?6, 'POSTED', ?7, "
                          "?7, 1, 1)");
        auto leg = prep(c, "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                           "credit, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                           "?9, NULL, 'bench', ?9, 1)");
        auto post = [&](const char* party, const std::optional<std::string>& party_id, const char* ref_type,
                        const std::string& ref, const std::string& debit, const std::string& credit,
                        const std::string& at) {
            (void)leg.bind_all(tamro::new_id(), s.branch, party, party_id, ref_type, ref, debit, credit, at);
            must(leg.run(), "leg");
            (void)leg.reset();
        };
        auto at_of = [](const std::string& date, size_t i) {
            char at[40];
            std::snprintf(at, sizeof at, "%sT%02zu:%02zu:%02zu.000Z", date.c_str(), 3 + i % 12, (i / 12) % 60, i % 60);
            return std::string(at);
        };
        size_t n = 0;
        for (int k = 0; k < kOwing; ++k) {
            tamro::Decimal sum;
            for (int b = 0; b < kOpenPerCustomer; ++b, ++n) {
                std::string id = tamro::new_id(), date = day_of_year_2026(static_cast<int>(rng() % 340));
                std::string due = std::to_string(50 + rng() % 2000) + "." + std::to_string(10 + rng() % 90);
                sum = *tamro::add(sum, *tamro::parse_decimal(due));
                std::string at = at_of(date, n);
                char no[40];
                std::snprintf(no, sizeof no, "CR/2025-26/%06zu", n + 1);
                (void)bi.bind_all(id, s.branch, std::string(no), date, customers[static_cast<size_t>(k)], due, at);
                must(bi.run(), "credit bill");
                (void)bi.reset();
                post("CUSTOMER", customers[static_cast<size_t>(k)], "SALE", id, due, "0", at);
                post("INCOME", std::nullopt, "SALE", id, "0", due, at);
            }
            owing_amount.push_back(to_string(sum));
        }
        auto voucher = [&](const char* sql, const char* prefix, int count, const std::vector<std::string>& parties,
                           const char* party_type, const char* ref_type, bool party_debit) {
            auto st = prep(c, sql);
            for (int i = 0; i < count; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / count);
                std::string at = at_of(date, static_cast<size_t>(i));
                std::string amount = std::to_string(100 + rng() % 5000);
                char no[40];
                std::snprintf(no, sizeof no, "%s/2025-26/%06d", prefix, i + 1);
                const std::string& party = parties[rng() % parties.size()];
                (void)st.bind_all(id, s.branch, std::string(no), date, party, amount, at);
                must(st.run(), prefix);
                (void)st.reset();
                post(party_type, party, ref_type, id, party_debit ? amount : "0", party_debit ? "0" : amount, at);
                post("CASH", std::nullopt, ref_type, id, party_debit ? "0" : amount, party_debit ? amount : "0", at);
            }
        };
        voucher("INSERT INTO receipts (id, branch_id, receipt_no, receipt_date, customer_id, amount, payment_mode, "
                "payment_ref, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'CASH', 'UTR', "
                "'POSTED', ?7, ?7, 1)",
                "RCT", kReceipts, customers, "CUSTOMER", "RECEIPT", false);
        voucher("INSERT INTO payments (id, branch_id, payment_no, payment_date, supplier_id, amount, payment_mode, "
                "status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'CASH', 'POSTED', ?7, ?7, 1)",
                "PMT", kPayments, suppliers, "SUPPLIER", "PAYMENT", true);
        {
            auto st = prep(c, "INSERT INTO expenses (id, branch_id, voucher_no, expense_date, category, description, "
                              "amount, payment_mode, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, "
                              "'OFFICE', 'Stationery', ?5, 'CASH', 'POSTED', ?6, ?6, 1)");
            for (int i = 0; i < kExpenses; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / kExpenses);
                std::string at = at_of(date, static_cast<size_t>(i)), amount = std::to_string(100 + rng() % 900);
                (void)st.bind_all(id, s.branch, "EXP/2025-26/" + std::to_string(i + 1), date, amount, at);
                must(st.run(), "expense");
                (void)st.reset();
                post("CASH", std::nullopt, "EXPENSE", id, "0", amount, at);
                post("EXPENSE", std::nullopt, "EXPENSE", id, amount, "0", at);
            }
            auto jv = prep(c, "INSERT INTO journal_vouchers (id, branch_id, voucher_no, voucher_date, narration, "
                              "total_amount, status, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, 'Contra', "
                              "?5, 'POSTED', ?6, ?6, 1)");
            for (int i = 0; i < kJournals; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / kJournals);
                std::string at = at_of(date, static_cast<size_t>(i)), amount = std::to_string(1000 + rng() % 9000);
                (void)jv.bind_all(id, s.branch, "JV/2025-26/" + std::to_string(i + 1), date, amount, at);
                must(jv.run(), "journal");
                (void)jv.reset();
                post("BANK", std::nullopt, "JOURNAL", id, amount, "0", at);
                post("CASH", std::nullopt, "JOURNAL", id, "0", amount, at);
            }
            auto pc = prep(c, "INSERT INTO post_dated_cheques (id, branch_id, cheque_no, cheque_date, amount, "
                              "direction, party_type, party_id, status, created_at, updated_at, dirty) VALUES (?1, "
                              "?2, ?3, ?4, ?5, 'RECEIVED', 'CUSTOMER', ?6, ?7, ?8, ?8, 1)");
            static const char* statuses[] = {"PENDING", "BOUNCED", "CANCELLED"};
            for (int i = 0; i < kCheques; ++i) {
                std::string date = day_of_year_2026(i * 340 / kCheques);
                (void)pc.bind_all(tamro::new_id(), s.branch, std::to_string(500000 + i), date,
                                  std::to_string(500 + rng() % 5000), customers[rng() % customers.size()],
                                  statuses[i % 3], at_of(date, static_cast<size_t>(i)));
                must(pc.run(), "cheque");
                (void)pc.reset();
            }
        }
        cu = tamro::db::Stmt();
        su = tamro::db::Stmt();
        bi = tamro::db::Stmt();
        leg = tamro::db::Stmt();
        must(tamro::db::exec(c, "COMMIT"), "commit");
        must(tamro::db::exec(c, "ANALYZE"), "analyze");
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        build_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::fprintf(stderr, "accounts bench fixture: %d customers (%d with %d open bills), %d receipts in %.1f s\n",
                     kCustomers, kOwing, kOpenPerCustomer, kReceipts, build_seconds);
    }

    // The next customer with its 20 bills still open, and what they owe.
    std::pair<std::string, std::string> take_owing() {
        size_t i = next_owing++;
        if (i >= owing_amount.size()) std::abort();
        return {customers[i], owing_amount[i]};
    }
};

AccountsStore& accounts() {
    static AccountsStore* a = new AccountsStore();
    return *a;
}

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
        std::string no = "RCT/" + fy + "/" + std::string(n.size() < 5 ? 5 - n.size() : 0, '0') + n;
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
// prepared once by hand with its rows read into texts.
void BM_VoucherLists_MonthFirstPage(benchmark::State& state) {
    AccountsStore& a = accounts();
    struct List {
        const char* command;
        const char* name;
        const char* sql;
    };
    const List lists[] = {
        {"list_receipts", "receipts",
         "SELECT r.id, r.branch_id, r.receipt_no, r.receipt_date, r.customer_id, c.name, r.amount, r.payment_mode, "
         "r.payment_ref, r.notes, r.status, r.created_at, r.updated_at FROM receipts r LEFT JOIN customers c ON c.id "
         "= r.customer_id WHERE r.branch_id = ?1 AND r.deleted_at IS NULL AND r.receipt_date >= ?2 AND "
         "r.receipt_date <= ?3 ORDER BY r.receipt_date DESC, r.created_at DESC LIMIT 200 OFFSET 0"},
        {"list_expenses", "expenses",
         "SELECT id, branch_id, voucher_no, expense_date, category, description, amount, payment_mode, payment_ref, "
         "notes, status, created_at, updated_at FROM expenses WHERE branch_id = ?1 AND deleted_at IS NULL AND "
         "expense_date >= ?2 AND expense_date <= ?3 ORDER BY expense_date DESC, created_at DESC LIMIT 200 OFFSET 0"},
        {"list_pdcs", "pdcs",
         "SELECT p.id, p.branch_id, p.cheque_no, p.cheque_date, p.amount, p.direction, p.party_type, p.party_id, "
         "CASE p.party_type WHEN 'CUSTOMER' THEN c.name WHEN 'SUPPLIER' THEN s.name END, p.bank_name, "
         "p.deposit_bank_id, ba.name, p.status, p.cleared_at, p.bounce_reason, p.notes, p.receipt_id, p.payment_id, "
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
                std::vector<std::string> texts;
                while (*hand.step())
                    for (int col = 0; col < hand.columns(); ++col) texts.push_back(hand.text(col));
                (void)hand.reset();
                hand_us.push_back(us_since(t0));
                benchmark::DoNotOptimize(texts);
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

}  // namespace
