// The cash book and the bank book.
#include "domain/accounts/cash_book.h"
#include "domain/accounts/party_statement.h"
#include "domain/accounts/trial_balance.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "util/date_range.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// The account's rows in [start, end) in ledger order, each with its
// document's number: sales, returns and cancelled bills by the bill, GRNs,
// receipts, payments and expenses (and their cancellations) by their own.
constexpr const char* kRows =
    "SELECT l.at, l.ref_type, l.ref_id, l.debit, l.credit, l.notes, CASE "
    "WHEN l.ref_type IN ('SALE', 'SALE_RETURN', 'SALE_CANCEL') THEN (SELECT bill_no FROM bills WHERE id = l.ref_id) "
    "WHEN l.ref_type = 'GRN' THEN (SELECT grn_no FROM grns WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('RECEIPT', 'RECEIPT_CANCEL') THEN (SELECT receipt_no FROM receipts WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') THEN (SELECT payment_no FROM payments WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('EXPENSE', 'EXPENSE_CANCEL') THEN (SELECT voucher_no FROM expenses WHERE id = l.ref_id) "
    "END FROM account_ledger l WHERE l.branch_id = ?1 AND l.party_type = ?2";

}  // namespace

Result<JsonText> cash_book_text(sqlite3* conn, const CashBookQuery& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string party_type = ascii_upper(trimmed(query.party_type));
    if (party_type != "CASH" && party_type != "BANK") return validation("party_type must be CASH or BANK");
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(DateRange{query.from_date, query.to_date}));
    UtcBounds span = utc_bounds_of_local_dates(days.from, days.to);

    // The balance brought forward, at four places.
    LedgerTotals run;
    if (span.start) {
        TRY_ASSIGN(AccountMovement before, account_movement_before(conn, branch, party_type, *span.start));
        TRY_ASSIGN(Decimal in, rescale(before.debit, 4));
        TRY_ASSIGN(Decimal out, rescale(before.credit, 4));
        TRY_ASSIGN(run.balance, sub(in, out));
    }
    const std::string opening = decimal_to_string_2dp(run.balance);

    std::string sql = kRows;
    if (span.start) sql += " AND l.at >= ?3";
    if (span.end) sql += span.start ? " AND l.at < ?4" : " AND l.at < ?3";
    sql += " ORDER BY l.at, l.created_at";
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql));
    TRY(s.bind_all(branch, party_type));
    int next = 3;
    if (span.start) TRY(s.bind(next++, *span.start));
    if (span.end) TRY(s.bind(next++, *span.end));

    // The rows are written as they are read (a book of all dates runs to
    // hundreds of thousands); the totals before them follow at the end.
    const LedgerAccount account{branch, party_type, std::nullopt, true};
    std::string text = ledger_reply_room(ledger_rows_at_most(conn, account, span));
    TRY(write_ledger_entries(s, true, text, run));

    std::string head;
    JsonWriter w(head);
    w.begin_object().key("party_type").string(party_type);
    w.key("from_date");
    if (days.from) w.string(*days.from);
    else w.null();
    w.key("to_date");
    if (days.to) w.string(*days.to);
    else w.null();
    w.key("opening_balance").string(opening);
    w.key("total_in").string(decimal_to_string_2dp(run.total_debit));
    w.key("total_out").string(decimal_to_string_2dp(run.total_credit));
    w.key("closing_balance").string(decimal_to_string_2dp(run.balance));
    w.key("entries");
    text.insert(0, head);
    text += '}';
    return JsonText{std::move(text)};
}

}  // namespace tamro
