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

// The rules of the account book and of the vouchers posted to it:
//
//   * a row carries its amount on one side and the text "0" on the other,
//     each side a plain decimal of at least 0; one `at` per posting (and
//     created_at = at); only the fourteen reference types and seven party
//     types; party_id exactly on customer and supplier rows;
//   * a cancelled receipt, payment, expense or journal nets to zero per
//     party with its mirror; a posted one has no mirror;
//   * allocations above zero, within what the bill owed and within the
//     receipt's amount; none on a cancelled receipt;
//   * per customer, journals aside: the ledger balance = Σ credit_due of
//     its posted sale bills − Σ (amount − allocations) of its posted
//     receipts;
//   * a CLEARED cheque points to a voucher of its amount and party, any
//     other cheque to none.
inline std::string accounts_invariant_failures(sqlite3* conn) {
    static const CountCheck kChecks[] = {
        {"a ledger row without \"0\" on one side",
         "SELECT COUNT(*) FROM account_ledger WHERE debit <> '0' AND credit <> '0'"},
        {"a ledger amount that is not a plain decimal of at least 0",
         "SELECT COUNT(*) FROM account_ledger WHERE NOT (debit GLOB '[0-9]*' AND debit NOT GLOB '*[^0-9.]*' AND "
         "debit NOT GLOB '*.*.*' AND credit GLOB '[0-9]*' AND credit NOT GLOB '*[^0-9.]*' AND credit NOT GLOB "
         "'*.*.*')"},
        {"a posting with more than one time stamp",
         "SELECT COUNT(*) FROM (SELECT 1 FROM account_ledger GROUP BY branch_id, ref_type, ref_id HAVING "
         "COUNT(DISTINCT at) > 1 OR MAX(at <> created_at))"},
        {"a ledger row of an unknown reference or party type",
         "SELECT COUNT(*) FROM account_ledger WHERE ref_type NOT IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN', 'GRN', "
         "'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL', 'RECEIPT', 'RECEIPT_CANCEL', 'PAYMENT', 'PAYMENT_CANCEL', "
         "'EXPENSE', 'EXPENSE_CANCEL', 'JOURNAL', 'JOURNAL_CANCEL') OR party_type NOT IN ('CUSTOMER', 'SUPPLIER', "
         "'CASH', 'BANK', 'INCOME', 'PURCHASES', 'EXPENSE')"},
        {"a party_id on a row that is not a customer's or supplier's, or missing on one",
         "SELECT COUNT(*) FROM account_ledger WHERE (party_type IN ('CUSTOMER', 'SUPPLIER')) <> (party_id IS NOT "
         "NULL)"},
        {"a cancelled voucher that does not net to zero per party with its mirror",
         "SELECT COUNT(*) FROM (SELECT a.ref_id FROM account_ledger a JOIN (SELECT id FROM receipts WHERE status = "
         "'CANCELLED' UNION ALL SELECT id FROM payments WHERE status = 'CANCELLED' UNION ALL SELECT id FROM expenses "
         "WHERE status = 'CANCELLED' UNION ALL SELECT id FROM journal_vouchers WHERE status = 'CANCELLED') d ON d.id "
         "= a.ref_id WHERE a.ref_type IN ('RECEIPT', 'RECEIPT_CANCEL', 'PAYMENT', 'PAYMENT_CANCEL', 'EXPENSE', "
         "'EXPENSE_CANCEL', 'JOURNAL', 'JOURNAL_CANCEL') GROUP BY a.ref_id, a.party_type, a.party_id HAVING "
         "dec_cmp(dec_sum(a.debit), dec_sum(a.credit)) <> 0)"},
        {"a voucher whose legs do not match its status",
         "SELECT (SELECT COUNT(*) FROM receipts v WHERE (SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id "
         "AND a.ref_type = 'RECEIPT') <> 2 OR (SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND "
         "a.ref_type = 'RECEIPT_CANCEL') <> CASE v.status WHEN 'CANCELLED' THEN 2 ELSE 0 END) + (SELECT COUNT(*) "
         "FROM payments v WHERE (SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = "
         "'PAYMENT') <> 2 OR (SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = "
         "'PAYMENT_CANCEL') <> CASE v.status WHEN 'CANCELLED' THEN 2 ELSE 0 END) + (SELECT COUNT(*) FROM expenses v "
         "WHERE (SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = 'EXPENSE') <> 2 OR "
         "(SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = 'EXPENSE_CANCEL') <> CASE "
         "v.status WHEN 'CANCELLED' THEN 2 ELSE 0 END) + (SELECT COUNT(*) FROM journal_vouchers v WHERE (SELECT "
         "COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = 'JOURNAL') < 2 OR (SELECT COUNT(*) "
         "FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = 'JOURNAL_CANCEL') <> CASE v.status WHEN "
         "'CANCELLED' THEN (SELECT COUNT(*) FROM account_ledger a WHERE a.ref_id = v.id AND a.ref_type = 'JOURNAL') "
         "ELSE 0 END OR dec_cmp(v.total_amount, (SELECT dec_sum(debit) FROM account_ledger a WHERE a.ref_id = v.id "
         "AND a.ref_type = 'JOURNAL')) <> 0)"},
        {"an allocation not above zero, or on a cancelled receipt",
         "SELECT COUNT(*) FROM receipt_allocations ra JOIN receipts r ON r.id = ra.receipt_id WHERE "
         "dec_cmp(ra.amount, '0') <= 0 OR r.status <> 'POSTED'"},
        {"a receipt allocated beyond its amount",
         "SELECT COUNT(*) FROM receipts r WHERE dec_cmp((SELECT COALESCE(dec_sum(amount), '0') FROM "
         "receipt_allocations WHERE receipt_id = r.id), r.amount) > 0"},
        {"a bill allocated beyond what it owed",
         "SELECT COUNT(*) FROM bills b WHERE EXISTS (SELECT 1 FROM receipt_allocations WHERE bill_id = b.id) AND "
         "dec_cmp((SELECT dec_sum(amount) FROM receipt_allocations WHERE bill_id = b.id), (SELECT "
         "COALESCE(dec_sum(debit), '0') FROM account_ledger a WHERE a.ref_type = 'SALE' AND a.ref_id = b.id AND "
         "a.party_type = 'CUSTOMER')) > 0"},
        {"a customer whose ledger balance differs from its bills and receipts",
         "SELECT COUNT(*) FROM customers c WHERE dec_cmp(COALESCE((SELECT dec_sub(dec_sum(debit), dec_sum(credit)) "
         "FROM account_ledger a WHERE a.party_type = 'CUSTOMER' AND a.party_id = c.id AND a.ref_type NOT IN "
         "('JOURNAL', 'JOURNAL_CANCEL')), '0'), dec_sub(COALESCE((SELECT dec_sum(credit_due) FROM bills b WHERE "
         "b.customer_id = c.id AND b.bill_type = 'SALE' AND b.status = 'POSTED' AND b.deleted_at IS NULL), '0'), "
         "COALESCE((SELECT dec_sum(dec_sub(r.amount, COALESCE((SELECT dec_sum(ra.amount) FROM receipt_allocations "
         "ra WHERE ra.receipt_id = r.id), '0'))) FROM receipts r WHERE r.customer_id = c.id AND r.status = "
         "'POSTED'), '0'))) <> 0"},
        {"a CLEARED cheque without its voucher, or another cheque with one",
         "SELECT COUNT(*) FROM post_dated_cheques p WHERE CASE WHEN p.status = 'CLEARED' THEN NOT (CASE p.direction "
         "WHEN 'RECEIVED' THEN p.payment_id IS NULL AND EXISTS (SELECT 1 FROM receipts r WHERE r.id = p.receipt_id "
         "AND r.customer_id = p.party_id AND dec_cmp(r.amount, p.amount) = 0 AND r.payment_mode = 'CHEQUE') ELSE "
         "p.receipt_id IS NULL AND EXISTS (SELECT 1 FROM payments v WHERE v.id = p.payment_id AND v.supplier_id = "
         "p.party_id AND dec_cmp(v.amount, p.amount) = 0 AND v.payment_mode = 'CHEQUE') END) ELSE p.receipt_id IS "
         "NOT NULL OR p.payment_id IS NOT NULL END"},
    };
    return count_check_failures(conn, kChecks);
}

// The sums the store keeps beside the account ledger against the ledger's
// own rows, recomputed:
//
//   * every amount read as units (account_ledger_units) is exactly its
//     text's value;
//   * account_month_sums holds one row per account and month with rows,
//     each with the rows' count, the sums of the amounts read as units, the
//     count of those that were not, and (when all were) sums equal to the
//     exact decimal sums of the texts;
//   * account_documents_to_check holds exactly the documents whose legs
//     differ by a cent or more, carry more than one `at` or hold an amount
//     not read as units, once each, with their first and last `at`.
inline std::string kept_account_sums_failures(sqlite3* conn) {
    static const CountCheck kChecks[] = {
        {"a ledger amount read as units that differs from its text",
         "SELECT COUNT(*) FROM account_ledger_units u JOIN account_ledger l ON l.rowid = u.row_id WHERE "
         "(u.debit_units IS NOT NULL AND dec_cmp(dec_mul(u.debit_units, '0.0001'), l.debit) <> 0) OR "
         "(u.credit_units IS NOT NULL AND dec_cmp(dec_mul(u.credit_units, '0.0001'), l.credit) <> 0)"},
        {"a kept month that differs from its ledger rows, or is missing",
         "WITH r AS (SELECT u.branch_id b, u.party_type t, u.party_key k, substr(u.at, 1, 7) m, COUNT(*) n, "
         "SUM(COALESCE(u.debit_units, 0)) du, SUM(COALESCE(u.credit_units, 0)) cu, SUM((u.debit_units IS NULL) + "
         "(u.credit_units IS NULL)) o, dec_sum(dec_or_zero(l.debit)) d, dec_sum(dec_or_zero(l.credit)) c FROM "
         "account_ledger_units u JOIN account_ledger l ON l.rowid = u.row_id GROUP BY 1, 2, 3, 4) "
         "SELECT COUNT(*) FROM r LEFT JOIN account_month_sums s ON s.branch_id = r.b AND s.party_type = r.t AND "
         "s.party_key = r.k AND s.month = r.m WHERE s.rows IS NOT r.n OR s.debit IS NOT r.du OR s.credit IS NOT "
         "r.cu OR s.odd IS NOT r.o OR (r.o = 0 AND (dec_cmp(dec_mul(s.debit, '0.0001'), r.d) <> 0 OR "
         "dec_cmp(dec_mul(s.credit, '0.0001'), r.c) <> 0))"},
        {"a kept month without ledger rows",
         "SELECT COUNT(*) FROM account_month_sums s WHERE NOT EXISTS (SELECT 1 FROM account_ledger l WHERE "
         "l.branch_id = s.branch_id AND l.party_type = s.party_type AND COALESCE(l.party_id, '') = s.party_key AND "
         "substr(l.at, 1, 7) = s.month)"},
        {"a document to check that is missing or differs from its rows",
         "WITH r AS (SELECT branch_id b, ref_type t, ref_id i, MIN(at) f, MAX(at) l, SUM(COALESCE(debit_units, 0)) "
         "- SUM(COALESCE(credit_units, 0)) net, SUM((debit_units IS NULL) + (credit_units IS NULL)) o FROM "
         "account_ledger_units GROUP BY 1, 2, 3) SELECT COUNT(*) FROM r WHERE (r.f <> r.l OR r.net NOT BETWEEN -99 "
         "AND 99 OR r.o > 0) <> EXISTS (SELECT 1 FROM account_documents_to_check d WHERE d.branch_id = r.b AND "
         "d.ref_type = r.t AND d.ref_id IS r.i AND d.first_at = r.f AND d.last_at = r.l AND d.net = r.net AND "
         "d.odd = r.o)"},
        {"a document to check without ledger rows, or kept twice",
         "SELECT (SELECT COUNT(*) FROM account_documents_to_check d WHERE NOT EXISTS (SELECT 1 FROM account_ledger "
         "l WHERE l.branch_id = d.branch_id AND l.ref_type = d.ref_type AND l.ref_id IS d.ref_id)) + (SELECT "
         "COUNT(*) FROM (SELECT 1 FROM account_documents_to_check GROUP BY branch_id, ref_type, ref_id HAVING "
         "COUNT(*) > 1))"},
    };
    return count_check_failures(conn, kChecks);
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
        "receipts",         "receipt_allocations",  "payments",                "expenses",
        "journal_vouchers", "post_dated_cheques",   "bank_accounts",           "assets",
        nullptr,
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
                                 "SELECT group_concat(status, ',') FROM (SELECT status, updated_at "
                                 "FROM purchase_orders ORDER BY id)");
    out += " po=" + (po.ok() && *po ? **po : std::string());
    auto pol = db::query_opt_text(conn,
                                  "SELECT group_concat(received_qty, ',') FROM (SELECT received_qty FROM "
                                  "purchase_order_lines ORDER BY id)");
    out += " pol=" + (pol.ok() && *pol ? **pol : std::string());
    // Status changes of the vouchers, cheques and assets that add no row.
    std::string states;
    for (const char* sql : {
             "SELECT group_concat(status, ',') FROM (SELECT * FROM receipts ORDER BY id)",
             "SELECT group_concat(status, ',') FROM (SELECT * FROM payments ORDER BY id)",
             "SELECT group_concat(status, ',') FROM (SELECT * FROM expenses ORDER BY id)",
             "SELECT group_concat(status, ',') FROM (SELECT * FROM journal_vouchers ORDER BY id)",
             "SELECT group_concat(status, ',') FROM (SELECT * FROM post_dated_cheques ORDER BY id)",
             "SELECT group_concat(is_active || ':' || (disposed_at IS NULL), ',') FROM (SELECT * FROM assets "
             "ORDER BY id)",
         }) {
        auto v = db::query_opt_text(conn, sql);
        states += (v.ok() && *v ? **v : std::string()) + "|";
    }
    out += " vouchers=" + states;
    return out;
}

}  // namespace tamro::testing

// Both books sound: stock = ledger sums (and the kept balance), every
// document's legs balance, the kept account sums agree with the ledger.
#define EXPECT_BOOKS_SOUND(conn)                                                        \
    do {                                                                                \
        EXPECT_EQ(::tamro::testing::stock_invariant_failures(conn), "") << "stock book"; \
        EXPECT_EQ(::tamro::testing::unbalanced_documents(conn), "") << "account book";   \
        EXPECT_EQ(::tamro::testing::accounts_invariant_failures(conn), "") << "accounts";  \
        EXPECT_EQ(::tamro::testing::kept_account_sums_failures(conn), "") << "kept sums";  \
    } while (0)
