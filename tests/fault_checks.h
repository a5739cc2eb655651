// Whole-store checks shared by the fault sweep and the crash sweep: run on a
// database file opened afresh, after a failed write or a killed process.
//
//   store_failures(conn)  integrity_check, both books (stock = ledger sums,
//                         every document's legs balance), the bill
//                         invariants, no half-written document, and
//                         gap-free numbers for every numbered document;
//   store_footprint(conn) every row count and counter a write command
//                         could change, as one comparable text.
#pragma once

#include <sqlite3.h>

#include <string>

#include "bill_fixture.h"
#include "db/sqlite.h"
#include "invariants.h"

namespace tamro::testing {

// Builds the checks as text, where each failure ends in "; " so that results from several checks
// can be appended together and an empty string means nothing was found. store_failures runs the
// SQLite integrity check first and returns at once if it reports anything, because every later
// check queries the same tables. After that it appends the stock, ledger-balance, account and bill
// checks from the included helpers, then the document checks defined here. store_footprint instead
// joins counts and states into one line, so two calls can be compared as plain strings.
inline std::string integrity_failures(sqlite3* conn) {
    auto s = db::query(conn, "PRAGMA integrity_check");
    if (!s.ok()) return "integrity_check: " + s.error().display() + "; ";
    std::string out;
    for (;;) {
        auto row = s->step();
        // A step error returns only that error and drops any problem rows collected so far.
        if (!row.ok()) return "integrity_check: " + row.error().display() + "; ";
        if (!*row) break;
        if (s->text(0) != "ok") out += "integrity_check: " + s->text(0) + "; ";
    }
    return out;
}

// Documents that are there only in part, and number series with a gap, a
// repeat or a number beyond the counter.
inline std::string document_failures(sqlite3* conn) {
    // Each query counts the rows that would show a document left only partly written, so every
    // count is zero in a sound store.
    static const CountCheck kChecks[] = {
        {"a bill without lines",
         "SELECT COUNT(*) FROM bills b WHERE NOT EXISTS (SELECT 1 FROM bill_lines l WHERE l.bill_id = b.id)"},
        {"a bill line without its bill",
         "SELECT COUNT(*) FROM bill_lines l WHERE NOT EXISTS (SELECT 1 FROM bills b WHERE b.id = l.bill_id)"},
        {"a bill without stock rows",
         "SELECT COUNT(*) FROM bills b WHERE NOT EXISTS (SELECT 1 FROM stock_ledger s WHERE s.ref_id = b.id)"},
        {"a bill with a total but no account legs",
         "SELECT COUNT(*) FROM bills b WHERE dec_cmp(b.grand_total, '0') > 0 AND NOT EXISTS (SELECT 1 FROM "
         "account_ledger a WHERE a.ref_id = b.id)"},
        {"a goods received note without lines or stock rows",
         "SELECT COUNT(*) FROM grns g WHERE NOT EXISTS (SELECT 1 FROM grn_lines l WHERE l.grn_id = g.id) OR NOT "
         "EXISTS (SELECT 1 FROM stock_ledger s WHERE s.ref_id = g.id)"},
        {"a goods received note line without its note",
         "SELECT COUNT(*) FROM grn_lines l WHERE NOT EXISTS (SELECT 1 FROM grns g WHERE g.id = l.grn_id)"},
        {"a purchase return without lines or stock rows",
         "SELECT COUNT(*) FROM purchase_returns p WHERE NOT EXISTS (SELECT 1 FROM purchase_return_lines l WHERE "
         "l.purchase_return_id = p.id) OR NOT EXISTS (SELECT 1 FROM stock_ledger s WHERE s.ref_id = p.id)"},
        {"a stock adjustment without lines or stock rows",
         "SELECT COUNT(*) FROM stock_adjustments a WHERE NOT EXISTS (SELECT 1 FROM stock_adjustment_lines l WHERE "
         "l.adjustment_id = a.id) OR NOT EXISTS (SELECT 1 FROM stock_ledger s WHERE s.ref_id = a.id)"},
        {"a stock row of no document",
         "SELECT COUNT(*) FROM stock_ledger s WHERE s.ref_type IN ('SALE', 'SALE_CANCEL', 'SALE_RETURN') AND NOT "
         "EXISTS (SELECT 1 FROM bills b WHERE b.id = s.ref_id)"},
        {"an account leg of no document",
         "SELECT COUNT(*) FROM account_ledger a WHERE a.ref_type IN ('SALE', 'SALE_CANCEL') AND NOT EXISTS (SELECT "
         "1 FROM bills b WHERE b.id = a.ref_id)"},
    };
    std::string out = count_check_failures(conn, kChecks);

    // Numbers: per series, exactly 1..current_value, each once.
    struct Series {
        const char* type;
        const char* numbers;  // SELECT of the series' document numbers
    };
    // Each SELECT must name its column no, because the number query below refers to that name.
    static const Series kSeries[] = {
        {"SALE", "SELECT bill_no AS no FROM bills WHERE bill_type = 'SALE'"},
        {"RETURN", "SELECT bill_no AS no FROM bills WHERE bill_type = 'RETURN'"},
        {"GRN", "SELECT grn_no AS no FROM grns"},
        {"PURCHASE_RETURN", "SELECT return_no AS no FROM purchase_returns"},
        {"STOCK_ADJUSTMENT", "SELECT adjustment_no AS no FROM stock_adjustments"},
        {"RECEIPT", "SELECT receipt_no AS no FROM receipts"},
        {"PAYMENT", "SELECT payment_no AS no FROM payments"},
        {"EXPENSE", "SELECT voucher_no AS no FROM expenses"},
        {"JOURNAL", "SELECT voucher_no AS no FROM journal_vouchers"},
        {"ASSET", "SELECT asset_no AS no FROM assets"},
    };
    for (const Series& s : kSeries) {
        // For each sequence row of this type, the query keeps the numbers that contain "/"
        // followed by the financial year from its third character on. The trailing digits of each
        // number are the key k: for 'SB/X/0007', rtrim leaves 'SB/X/', replace removes that prefix
        // and leaves '0007', and CAST gives 7. The row is counted as bad if the count, the
        // distinct count or the highest key differs from current_value, or if the lowest key is
        // not 1. With current_value 3 and keys 1, 2, 4 the highest key is 4, so the row is
        // flagged. With no numbers at all, COALESCE makes hi 0, so only a counter of 0 passes.
        std::string sql =
            std::string("SELECT COUNT(*) FROM invoice_sequences q WHERE q.document_type = '") + s.type +
            "' AND EXISTS (SELECT 1 FROM (SELECT COUNT(*) AS n, COUNT(DISTINCT k) AS d, COALESCE(MIN(k), 1) AS lo, "
            "COALESCE(MAX(k), 0) AS hi FROM (SELECT CAST(replace(no, rtrim(no, '0123456789'), '') AS INTEGER) AS k "
            "FROM (" + s.numbers + ") AS t WHERE no LIKE '%/' || substr(q.financial_year, 3) || '/%')) WHERE n <> "
            "q.current_value OR d <> n OR hi <> q.current_value OR (n > 0 AND lo <> 1))";
        auto n = db::query_i64(conn, sql);
        // A failing query is reported as that series' error, and its outside check is skipped.
        if (!n.ok()) {
            out += std::string(s.type) + " numbers: " + n.error().display() + "; ";
            continue;
        }
        if (*n != 0) out += std::string(s.type) + " numbers have a gap, a repeat or an excess; ";
        // A document outside every series.
        auto outside = db::query_i64(conn, std::string("SELECT COUNT(*) FROM (") + s.numbers +
                                               ") AS t WHERE NOT EXISTS (SELECT 1 FROM invoice_sequences q "
                                               "WHERE q.document_type = '" + s.type +
                                               "' AND t.no LIKE '%/' || substr(q.financial_year, 3) || '/%')");
        // This catches numbers whose year text matches no sequence row of the type, which the
        // per-row check above never counts.
        if (!outside.ok()) out += std::string(s.type) + " numbers: " + outside.error().display() + "; ";
        else if (*outside != 0) out += std::string(s.type) + " documents outside every number series; ";
    }
    return out;
}

// Everything: empty when the store is sound.
inline std::string store_failures(sqlite3* conn) {
    std::string out = integrity_failures(conn);
    // A damaged file would make the later queries report errors or misleading counts, so the
    // integrity result is returned on its own.
    if (!out.empty()) return out;
    out += stock_invariant_failures(conn);
    std::string legs = unbalanced_documents(conn);
    // The prefix is added only when some document is unbalanced, so a sound store still yields an
    // empty string.
    if (!legs.empty()) out += "unbalanced: " + legs;
    out += accounts_invariant_failures(conn);
    out += bill_invariant_failures(conn);
    out += document_failures(conn);
    return out;
}

inline std::string store_footprint(sqlite3* conn) {
    // A count that fails is written as "-" rather than left out, so the footprint keeps the same
    // shape.
    std::string out = book_footprint(conn);
    for (const char* t : {"branches", "users", "suppliers", "customers", "products", "refinery_schema_history"}) {
        auto n = db::query_i64(conn, std::string("SELECT COUNT(*) FROM ") + t);
        out += std::string(" ") + t + "=" + (n.ok() ? std::to_string(*n) : "-");
    }
    // Bills are sorted by type and number before being joined. group_concat gives NULL when there
    // are no bills, which becomes an empty value.
    auto st = db::query_opt_text(conn,
                                 "SELECT group_concat(b.bill_no || ':' || b.status || ':' || b.credit_due, ',') FROM "
                                 "(SELECT * FROM bills ORDER BY bill_type, bill_no) b");
    out += " bill_states=" + (st.ok() && *st ? **st : std::string());
    auto setup = db::query_opt_text(conn, "SELECT value FROM app_state WHERE key = 'setup_complete'");
    // A missing setup_complete key and a failed query both show as "-".
    out += " setup=" + (setup.ok() && *setup ? **setup : std::string("-"));
    return out;
}

}  // namespace tamro::testing
