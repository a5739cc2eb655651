// The invariants of the two books, as checks any test can run after every
// step of a scenario (successful or refused):
//
//   * stock on hand of every batch = the sum of its stock_ledger rows, and
//     the kept per-batch balance (stock_balances) agrees with that sum and
//     with its batch and product;
//   * every posted document's account legs balance: per (ref_type, ref_id),
//     the debits equal the credits, exactly;
//   * a refused command leaves no row behind, its document number included:
//     compare book_footprint() before and after.
//
// Use from a test fixture that owns the connection:
//
//     EXPECT_BOOKS_SOUND(conn());
//     std::string before = book_footprint(conn());
//     ... a command that must be refused ...
//     EXPECT_EQ(book_footprint(conn()), before);
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "db/sqlite.h"
#include "domain/stock/stock.h"

namespace tamro::testing {

// A check that counts the rows breaking one rule.
struct CountCheck {
    const char* what;
    const char* sql;  // counts the offending rows
};

// One text per check that counts any row (or fails); empty when all hold.
template <size_t N>
std::string count_check_failures(sqlite3* conn, const CountCheck (&checks)[N]) {
    std::string out;
    for (const CountCheck& c : checks) {
        auto n = db::query_i64(conn, c.sql);
        if (!n.ok()) {
            out += std::string(c.what) + ": " + n.error().display() + "; ";
            continue;
        }
        if (*n != 0) out += std::string(c.what) + " (" + std::to_string(*n) + "); ";
    }
    return out;
}

// One text per check; empty when the books are sound.
inline std::string stock_invariant_failures(sqlite3* conn) {
    std::string out;
    auto ledger_vs_balance = db::query_i64(conn,
                                           "SELECT COUNT(*) FROM batches b LEFT JOIN stock_balances sb ON sb.batch_id "
                                           "= b.id WHERE COALESCE(sb.qty, -9223372036854775807) <> (SELECT "
                                           "COALESCE(SUM(qty_delta), 0) FROM stock_ledger sl WHERE sl.batch_id = b.id)");
    if (!ledger_vs_balance.ok()) return ledger_vs_balance.error().display();
    if (*ledger_vs_balance != 0)
        out += std::to_string(*ledger_vs_balance) + " batch(es) whose kept stock differs from the ledger's sum; ";
    auto mism = stock_balance_mismatches(conn);
    if (!mism.ok()) return mism.error().display();
    if (*mism != 0) out += std::to_string(*mism) + " stock_balances or product_stock row(s) out of step; ";
    auto orphans = db::query_i64(conn,
                                 "SELECT COUNT(*) FROM stock_ledger sl LEFT JOIN batches b ON b.id = sl.batch_id "
                                 "WHERE b.id IS NULL OR b.product_id IS NOT sl.product_id OR b.branch_id IS NOT "
                                 "sl.branch_id");
    if (!orphans.ok()) return orphans.error().display();
    if (*orphans != 0) out += std::to_string(*orphans) + " stock row(s) whose batch, product or branch disagree; ";
    return out;
}

// The documents whose account legs do not balance, as "REF_TYPE id" texts.
inline std::string unbalanced_documents(sqlite3* conn) {
    auto s = db::query(conn,
                       "SELECT ref_type || ' ' || COALESCE(ref_id, '') || ' debits ' || dec_sum(debit) || ' credits ' "
                       "|| dec_sum(credit) FROM account_ledger GROUP BY branch_id, ref_type, ref_id HAVING "
                       "dec_cmp(dec_sum(debit), dec_sum(credit)) <> 0");
    if (!s.ok()) return s.error().display();
    std::string out;
    for (;;) {
        auto row = s->step();
        if (!row.ok()) return row.error().display();
        if (!*row) break;
        out += s->text(0) + "; ";
    }
    return out;
}

// Every row count and counter a command could change, as one comparable
// text. Tables that do not exist in this schema are skipped.
inline std::string book_footprint(sqlite3* conn) {
    static const char* const kTables[] = {
        "batches",          "stock_ledger",         "account_ledger",          "audit_log",
        "grns",             "grn_lines",            "purchase_orders",         "purchase_order_lines",
        "purchase_returns", "purchase_return_lines", "stock_adjustments",      "stock_adjustment_lines",
        "bills",            "bill_lines",           "compliance_warnings",     "estimates",
        "estimate_lines",   "delivery_challans",    "delivery_challan_lines",  "cold_chain_logs",
        "receipts",         "receipt_allocations",  nullptr,
    };
    std::string out;
    for (const char* const* t = kTables; *t; ++t) {
        auto n = db::query_i64(conn, std::string("SELECT COUNT(*) FROM ") + *t);
        out += std::string(*t) + "=" + (n.ok() ? std::to_string(*n) : "-") + " ";
    }
    auto seq = db::query_opt_text(conn,
                                  "SELECT group_concat(document_type || ':' || financial_year || ':' || current_value, "
                                  "',') FROM (SELECT * FROM invoice_sequences ORDER BY document_type, financial_year)");
    out += "seq=" + (seq.ok() && *seq ? **seq : std::string());
    auto po = db::query_opt_text(conn,
                                 "SELECT group_concat(status || ':' || updated_at, ',') FROM (SELECT status, updated_at "
                                 "FROM purchase_orders ORDER BY id)");
    out += " po=" + (po.ok() && *po ? **po : std::string());
    auto pol = db::query_opt_text(conn,
                                  "SELECT group_concat(received_qty, ',') FROM (SELECT received_qty FROM "
                                  "purchase_order_lines ORDER BY id)");
    out += " pol=" + (pol.ok() && *pol ? **pol : std::string());
    return out;
}

}  // namespace tamro::testing

// Both books sound: stock = ledger sums (and the kept balance), every
// document's legs balance.
#define EXPECT_BOOKS_SOUND(conn)                                                        \
    do {                                                                                \
        EXPECT_EQ(::tamro::testing::stock_invariant_failures(conn), "") << "stock book"; \
        EXPECT_EQ(::tamro::testing::unbalanced_documents(conn), "") << "account book";   \
    } while (0)
