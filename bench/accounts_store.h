// The accounts benchmarks' store: the sales store of sales_store.h (250,000
// products, 100,000 bills, 2,000,000 stock rows) plus 20,000 customers,
// 3,000 of them with 20 open credit bills each, 300 suppliers and a year of
// 31,000 receipts, 5,000 payments, 3,000 expenses, 700 journal vouchers and
// 2,000 post-dated cheques, with their ledger rows, loaded by direct
// prepared inserts. Built once per process, after the sales store.
#pragma once

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sales_store.h"
#include "util/decimal.h"

namespace tamro::bench::accounts {

using namespace tamro::bench::sales;
using tamro::bench::Clock;

// Only the first kOwing of the kCustomers customers get open credit bills, kOpenPerCustomer each,
// so 3,000 × 20 = 60,000 open bills; take_owing hands those customers out and aborts once all
// kOwing are used.
constexpr int kCustomers = 20000;
constexpr int kOwing = 3000;
constexpr int kOpenPerCustomer = 20;
constexpr int kSuppliers = 300;
// Each voucher kind spreads its rows over days 0 to 339 of the year by i × 340 / count, so with
// kPayments = 5000 payment 2,500 falls on day 170.
constexpr int kReceipts = 31000, kPayments = 5000, kExpenses = 3000, kJournals = 700, kCheques = 2000;

// The i-th instant of a day: within its working hours, spread by i.
inline std::string at_of(const std::string& date, size_t i) {
    // For i = 25 the hour is 3 + 25 % 12 = 4, the minute (25 / 12) % 60 = 2 and the second 25,
    // giving "<date>T04:02:25.000Z"; hours stay between 03 and 14.
    char at[40];
    std::snprintf(at, sizeof at, "%sT%02zu:%02zu:%02zu.000Z", date.c_str(), 3 + i % 12, (i / 12) % 60, i % 60);
    return std::string(at);
}

// Writes account-ledger rows of one branch through one prepared statement.
struct LegWriter {
    // Prepared once and reused for every leg; user_id is NULL, notes is 'bench' and created_at
    // repeats the leg's instant (?9).
    tamro::db::Stmt leg;
    std::string branch;
    LegWriter(sqlite3* c, std::string branch_id)
        : leg(prep(c, "INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, "
                      "credit, at, user_id, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                      "NULL, 'bench', ?9, 1)")),
          branch(std::move(branch_id)) {}
    // Each call takes a fresh id, runs the insert, aborts through must on failure, and resets the
    // statement so the next call can bind again.
    void operator()(const char* party, const std::optional<std::string>& party_id, const char* ref_type,
                    const std::string& ref, const std::string& debit, const std::string& credit,
                    const std::string& at) {
        (void)leg.bind_all(tamro::new_id(), branch, party, party_id, ref_type, ref, debit, credit, at);
        must(leg.run(), "leg");
        (void)leg.reset();
    }
};

// Holds the sales store by reference and adds the accounts tables to the same connection.
struct AccountsStore {
    SalesStore& s;
    std::vector<std::string> customers, suppliers;
    // Indexed like customers: entry k is the decimal text of the sum of customer k's 20 dues, the
    // amount that settles all of them.
    std::vector<std::string> owing_amount;  // per owing customer (the first kOwing), the sum of its dues
    // Cursor into the owing customers, so no customer is settled twice.
    size_t next_owing = 0;
    double build_seconds = 0;

    // store() builds the sales store first; everything below is loaded inside one transaction,
    // committed only at the end.
    AccountsStore() : s(store()) {
        auto t0 = Clock::now();
        sqlite3* c = s.conn();
        std::string now = tamro::now_timestamp();
        must(tamro::db::exec(c, "BEGIN"), "begin");
        // A fixed seed makes the dues, dates, amounts and party picks the same sequence on every
        // build.
        std::mt19937_64 rng(23);
        auto cu = prep(c, "INSERT INTO customers (id, branch_id, name, phone, created_at, updated_at) VALUES (?1, ?2, "
                          "?3, ?4, ?5, ?5)");
        // Phone numbers are "97" followed by 10000000 + i, e.g. customer 5 gets "9710000005", so
        // all are distinct.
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
        // Every seeded credit bill has subtotal, taxable amount, grand total and credit_due all
        // equal to its due and nothing received, so it is wholly open.
        auto bi = prep(c, "INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_id, "
                          "is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, "
                          "igst_amount, round_off, grand_total, payment_mode, payment_received, payment_change, "
                          "credit_due, status, created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, "
                          "'SALE', ?5, 0, ?6, '0', ?6, '0', '0', '0', '0', ?6, 'CREDIT', '0', '0', ?6, 'POSTED', ?7, "
                          "?7, 1, 1)");
        LegWriter post(c, s.branch);
        // n runs across all owing customers' bills: customer k's bill b has n = k × 20 + b, giving
        // each a distinct number (n + 1, six digits) and a distinct instant.
        size_t n = 0;
        for (int k = 0; k < kOwing; ++k) {
            tamro::Decimal sum;
            for (int b = 0; b < kOpenPerCustomer; ++b, ++n) {
                std::string id = tamro::new_id(), date = day_of_year_2026(static_cast<int>(rng() % 340));
                // The whole part is 50 to 2,049 and the fraction 10 to 99, so it always has two
                // digits, e.g. "1234.57".
                std::string due = std::to_string(50 + rng() % 2000) + "." + std::to_string(10 + rng() % 90);
                sum = *tamro::add(sum, *tamro::parse_decimal(due));
                std::string at = at_of(date, n);
                char no[40];
                std::snprintf(no, sizeof no, "CR/2025-26/%06zu", n + 1);
                (void)bi.bind_all(id, s.branch, std::string(no), date, customers[static_cast<size_t>(k)], due, at);
                must(bi.run(), "credit bill");
                (void)bi.reset();
                // Each bill gets two legs of equal amount: the customer debited and income
                // credited.
                post("CUSTOMER", customers[static_cast<size_t>(k)], "SALE", id, due, "0", at);
                post("INCOME", std::nullopt, "SALE", id, "0", due, at);
            }
            owing_amount.push_back(to_string(sum));
        }
        // Shared by receipts and payments; sql must bind id, branch, number, date, party, amount
        // and instant as ?1 to ?7. party_debit chooses the sides: false (receipts) credits the
        // party and debits cash, true (payments) does the reverse.
        auto voucher = [&](const char* sql, const char* prefix, int count, const std::vector<std::string>& parties,
                           const char* party_type, const char* ref_type, bool party_debit) {
            auto st = prep(c, sql);
            for (int i = 0; i < count; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / count);
                std::string at = at_of(date, static_cast<size_t>(i));
                // Whole amounts from 100 to 5,099.
                std::string amount = std::to_string(100 + rng() % 5000);
                char no[40];
                std::snprintf(no, sizeof no, "%s/2025-26/%06d", prefix, i + 1);
                // Parties are picked at random, so a customer may have many receipts or none.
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
            // Expenses post cash credited and the expense account debited by the same amount.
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
            // Journal vouchers move their amount from cash (credit) to bank (debit).
            for (int i = 0; i < kJournals; ++i) {
                std::string id = tamro::new_id(), date = day_of_year_2026(i * 340 / kJournals);
                std::string at = at_of(date, static_cast<size_t>(i)), amount = std::to_string(1000 + rng() % 9000);
                (void)jv.bind_all(id, s.branch, "JV/2025-26/" + std::to_string(i + 1), date, amount, at);
                must(jv.run(), "journal");
                (void)jv.reset();
                post("BANK", std::nullopt, "JOURNAL", id, amount, "0", at);
                post("CASH", std::nullopt, "JOURNAL", id, "0", amount, at);
            }
            // Cheques get no ledger rows; all are received from customers.
            auto pc = prep(c, "INSERT INTO post_dated_cheques (id, branch_id, cheque_no, cheque_date, amount, "
                              "direction, party_type, party_id, status, created_at, updated_at, dirty) VALUES (?1, "
                              "?2, ?3, ?4, ?5, 'RECEIVED', 'CUSTOMER', ?6, ?7, ?8, ?8, 1)");
            static const char* statuses[] = {"PENDING", "BOUNCED", "CANCELLED"};
            // Statuses cycle by i % 3 and cheque numbers are 500000 + i, so each is distinct.
            for (int i = 0; i < kCheques; ++i) {
                std::string date = day_of_year_2026(i * 340 / kCheques);
                (void)pc.bind_all(tamro::new_id(), s.branch, std::to_string(500000 + i), date,
                                  std::to_string(500 + rng() % 5000), customers[rng() % customers.size()],
                                  statuses[i % 3], at_of(date, static_cast<size_t>(i)));
                must(pc.run(), "cheque");
                (void)pc.reset();
            }
        }
        // The load's prepared statements are released before COMMIT, ANALYZE and the checkpoint;
        // the other statements were locals of the closed block.
        cu = tamro::db::Stmt();
        su = tamro::db::Stmt();
        bi = tamro::db::Stmt();
        post.leg = tamro::db::Stmt();
        must(tamro::db::exec(c, "COMMIT"), "commit");
        // Gathers the planner's statistics over the rows just loaded, so the benchmarked queries
        // are planned on the full data.
        must(tamro::db::exec(c, "ANALYZE"), "analyze");
        // Copies the write-ahead log into the database and truncates it, so the benchmarks start
        // with an empty log.
        must(tamro::db::exec(c, "PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
        build_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        std::fprintf(stderr, "accounts bench fixture: %d customers (%d with %d open bills), %d receipts in %.1f s\n",
                     kCustomers, kOwing, kOpenPerCustomer, kReceipts, build_seconds);
    }

    // The next customer with its 20 bills still open, and what they owe.
    std::pair<std::string, std::string> take_owing() {
        // The receipt benchmark takes 1 + 10 × 2 × 140 = 2,801 of the 3,000; any call past kOwing
        // aborts.
        size_t i = next_owing++;
        if (i >= owing_amount.size()) std::abort();
        return {customers[i], owing_amount[i]};
    }
};

// Built on the first call only and never destroyed; later calls return the same store with its
// cursor where it was left.
inline AccountsStore& accounts() {
    static AccountsStore* a = new AccountsStore();
    return *a;
}

}  // namespace tamro::bench::accounts
