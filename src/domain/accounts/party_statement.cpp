// Party statements: the running account of one customer or supplier.
#include "domain/accounts/party_statement.h"

#include <algorithm>

#include "domain/accounts/trial_balance.h"
#include "domain/core/branch.h"
#include "util/date_range.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// What a statement shows before its rows: the party, the period and the
// balance brought into it; and where its rows are read from.
struct StatementHead {
    std::string party_name;
    std::optional<std::string> party_phone, party_email, from_date, to_date;
    LedgerAccount account;
    UtcBounds span;
    Decimal opening;
};

Result<StatementHead> statement_head(sqlite3* conn, std::string_view party_type, std::string_view table,
                                     const LedgerQuery& query, bool customer) {
    const std::string label = customer ? "Customer" : "Supplier";
    StatementHead h;
    LedgerAccount& account = h.account;
    TRY_ASSIGN(account.branch, current_branch_id(conn));
    account.party_type = party_type;
    account.debit_grows = customer;
    const std::string party_id = trimmed(query.party_id);
    account.party_id = party_id;
    if (party_id.empty()) return validation(label + " is required");
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT name, phone, email FROM " + std::string(table) +
                                             " WHERE id = ?1 AND branch_id = ?2",
                                         party_id, account.branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found(label + " not found");
        h.party_name = s.text(0);
        h.party_phone = s.opt_text(1);
        h.party_email = s.opt_text(2);
    }
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(DateRange{query.from_date, query.to_date}));
    h.from_date = days.from;
    h.to_date = days.to;
    h.span = utc_bounds_of_local_dates(days.from, days.to);
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT opening_balance FROM " + std::string(table) + " WHERE id = ?1",
                                         party_id));
        TRY_ASSIGN(bool row, s.step());
        if (row) h.opening = parse_decimal_or_zero(s.view(0));
    }
    if (h.span.start) {
        // What the party's rows before the period moved, at four places.
        TRY_ASSIGN(AccountMovement before,
                   account_movement_before(conn, account.branch, account.party_type, *h.span.start, party_id));
        TRY_ASSIGN(Decimal d, rescale(before.debit, 4));
        TRY_ASSIGN(Decimal c, rescale(before.credit, 4));
        TRY_ASSIGN(Decimal moved, customer ? sub(d, c) : sub(c, d));
        TRY_ASSIGN(h.opening, add(h.opening, moved));
    }
    return h;
}

void write_optional(JsonWriter& w, const std::optional<std::string>& s) {
    if (s) w.string(*s);
    else w.null();
}

}  // namespace

size_t ledger_rows_at_most(sqlite3* conn, const LedgerAccount& account, const UtcBounds& span) {
    auto s = db::query(conn,
                       "SELECT COALESCE(SUM(rows), 0) FROM account_month_sums WHERE branch_id = ?1 AND party_type "
                       "= ?2 AND party_key = ?3 AND month >= ?4 AND month <= ?5",
                       account.branch, account.party_type, account.party_id.value_or(""),
                       span.start ? span.start->substr(0, 7) : std::string(),
                       span.end ? span.end->substr(0, 7) : std::string("9999"));
    if (!s.ok()) return 0;
    auto row = s->step();
    if (!row.ok() || !*row) return 0;
    const int64_t n = s->i64(0);
    return n > 0 ? static_cast<size_t>(n) : 0;
}

std::string ledger_reply_room(size_t rows) {
    // About what one written entry takes: ids, stamps, numbers, amounts and
    // a short note; the head and the transports' line end get the rest.
    constexpr size_t kEntryBytes = 240, kHeadRoom = 1024, kMostRows = size_t{1} << 22;
    std::string text;
    text.reserve(std::min(rows, kMostRows) * kEntryBytes + kHeadRoom);
    return text;
}

Status write_ledger_entries(db::Stmt& rows, bool debit_grows, std::string& out, LedgerTotals& run) {
    JsonWriter r(out);
    r.begin_array();
    LocalDayOf day_of;
    for (;;) {
        TRY_ASSIGN(bool row, rows.step());
        if (!row) break;
        const std::string_view at = rows.view(0);
        const Decimal debit = parse_decimal_or_zero(rows.view(3)), credit = parse_decimal_or_zero(rows.view(4));
        TRY_ASSIGN(Decimal m, debit_grows ? sub(debit, credit) : sub(credit, debit));
        TRY_ASSIGN(run.balance, add(run.balance, m));
        TRY_ASSIGN(run.total_debit, add(run.total_debit, debit));
        TRY_ASSIGN(run.total_credit, add(run.total_credit, credit));
        r.begin_object().written_key(R"("at":)").string(at);
        r.written_key(R"("date":)").string(day_of(at));
        r.written_key(R"("ref_type":)").string(rows.view(1));
        r.written_key(R"("ref_id":)");
        if (rows.is_null(2)) r.null();
        else r.string(rows.view(2));
        // A row without a document has no number to look for.
        r.written_key(R"("ref_no":)");
        if (rows.is_null(2) || rows.is_null(6)) r.null();
        else r.string(rows.view(6));
        r.written_key(R"("debit":)").string(decimal_to_string_2dp(debit));
        r.written_key(R"("credit":)").string(decimal_to_string_2dp(credit));
        r.written_key(R"("running_balance":)").string(decimal_to_string_2dp(run.balance));
        r.written_key(R"("notes":)");
        if (rows.is_null(5)) r.null();
        else r.string(rows.view(5));
        r.end_object();
    }
    r.end_array();
    return {};
}

namespace {

// The party's rows in [start, end) in ledger order, each with its
// document's number: sales and returns by the bill, GRNs, receipts and
// payments and purchase returns (and their cancellations) by their own;
// other rows have none.
constexpr const char* kStatementRows =
    "SELECT l.at, l.ref_type, l.ref_id, l.debit, l.credit, l.notes, CASE "
    "WHEN l.ref_type IN ('SALE', 'SALE_RETURN') THEN (SELECT bill_no FROM bills WHERE id = l.ref_id) "
    "WHEN l.ref_type = 'GRN' THEN (SELECT grn_no FROM grns WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('RECEIPT', 'RECEIPT_CANCEL') THEN (SELECT receipt_no FROM receipts WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') THEN (SELECT payment_no FROM payments WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL') THEN "
    "(SELECT return_no FROM purchase_returns WHERE id = l.ref_id) "
    "END FROM account_ledger l WHERE l.branch_id = ?1 AND l.party_type = ?2 AND l.party_id = ?3";

}  // namespace

Result<JsonText> party_statement_text(sqlite3* conn, std::string_view party_type, std::string_view table,
                                      const LedgerQuery& query, bool customer) {
    TRY_ASSIGN(StatementHead h, statement_head(conn, party_type, table, query, customer));
    const LedgerAccount& account = h.account;
    std::string sql = kStatementRows;
    int next = 4;
    if (h.span.start) sql += " AND l.at >= ?" + std::to_string(next++);
    if (h.span.end) sql += " AND l.at < ?" + std::to_string(next++);
    sql += " ORDER BY l.at, l.created_at";
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql));
    TRY(s.bind_all(account.branch, account.party_type, *account.party_id));
    next = 4;
    if (h.span.start) TRY(s.bind(next++, *h.span.start));
    if (h.span.end) TRY(s.bind(next++, *h.span.end));

    // The rows are written as they are read; the totals, which come before
    // them in the reply, are known only at the end, so the head then goes in
    // front of them, within the room sized up front.
    std::string text = ledger_reply_room(ledger_rows_at_most(conn, account, h.span));
    LedgerTotals run;
    run.balance = h.opening;
    TRY(write_ledger_entries(s, account.debit_grows, text, run));

    std::string head;
    JsonWriter w(head);
    w.begin_object().key("party_id").string(*account.party_id).key("party_name").string(h.party_name);
    w.key("party_phone");
    write_optional(w, h.party_phone);
    w.key("party_email");
    write_optional(w, h.party_email);
    w.key("from_date");
    write_optional(w, h.from_date);
    w.key("to_date");
    write_optional(w, h.to_date);
    w.key("opening_balance").string(decimal_to_string_2dp(h.opening));
    w.key("closing_balance").string(decimal_to_string_2dp(run.balance));
    w.key("total_debit").string(decimal_to_string_2dp(run.total_debit));
    w.key("total_credit").string(decimal_to_string_2dp(run.total_credit));
    w.key("entries");
    text.insert(0, head);
    text += '}';
    return JsonText{std::move(text)};
}

}  // namespace tamro
