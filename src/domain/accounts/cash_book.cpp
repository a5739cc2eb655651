// The cash book and the bank book.
#include "domain/accounts/cash_book.h"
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

Json text_or_null(const db::Stmt& s, int col) {
    if (s.is_null(col)) return nullptr;
    return Json(s.view(col));
}

}  // namespace

Result<Json> build_cash_book(sqlite3* conn, const CashBookQuery& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string party_type = ascii_upper(trimmed(query.party_type));
    if (party_type != "CASH" && party_type != "BANK") return validation("party_type must be CASH or BANK");
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(DateRange{query.from_date, query.to_date}));
    UtcBounds span = utc_bounds_of_local_dates(days.from, days.to);

    // The balance brought forward, at four places.
    Decimal balance;
    if (span.start) {
        TRY_ASSIGN(AccountMovement before, account_movement_before(conn, branch, party_type, *span.start));
        TRY_ASSIGN(Decimal in, rescale(before.debit, 4));
        TRY_ASSIGN(Decimal out, rescale(before.credit, 4));
        TRY_ASSIGN(balance, sub(in, out));
    }
    const std::string opening = decimal_to_string_2dp(balance);

    std::string sql = kRows;
    if (span.start) sql += " AND l.at >= ?3";
    if (span.end) sql += span.start ? " AND l.at < ?4" : " AND l.at < ?3";
    sql += " ORDER BY l.at, l.created_at";
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql));
    TRY(s.bind_all(branch, party_type));
    int next = 3;
    if (span.start) TRY(s.bind(next++, *span.start));
    if (span.end) TRY(s.bind(next++, *span.end));

    Json entries = Json::array();
    auto& list = entries.get_ref<Json::array_t&>();
    Decimal total_in, total_out;
    LocalDayOf day_of;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        Decimal debit = parse_decimal_or_zero(s.view(3)), credit = parse_decimal_or_zero(s.view(4));
        TRY_ASSIGN(balance, add(balance, debit));
        TRY_ASSIGN(balance, sub(balance, credit));
        TRY_ASSIGN(total_in, add(total_in, debit));
        TRY_ASSIGN(total_out, add(total_out, credit));
        const std::string_view at = s.view(0);
        // A row without a document has no number to look for.
        Json ref_no = s.is_null(2) ? Json(nullptr) : text_or_null(s, 6);
        Json& e = list.emplace_back();
        JsonObjectWriter(e, 9)
            .add("at", at)
            .add("date", day_of(at))
            .add("ref_type", s.view(1))
            .add("ref_id", text_or_null(s, 2))
            .add("ref_no", std::move(ref_no))
            .add("debit", decimal_to_string_2dp(debit))
            .add("credit", decimal_to_string_2dp(credit))
            .add("running_balance", decimal_to_string_2dp(balance))
            .add("notes", text_or_null(s, 5));
    }

    Json book;
    JsonObjectWriter(book, 8)
        .add("party_type", std::move(party_type))
        .add("from_date", std::move(days.from))
        .add("to_date", std::move(days.to))
        .add("opening_balance", opening)
        .add("total_in", decimal_to_string_2dp(total_in))
        .add("total_out", decimal_to_string_2dp(total_out))
        .add("closing_balance", decimal_to_string_2dp(balance))
        .add("entries", std::move(entries));
    return book;
}

}  // namespace tamro
