// Party statements: the running account of one customer or supplier.
#include "domain/accounts/party_statement.h"

#include <algorithm>

#include "domain/core/branch.h"
#include "util/date_range.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

Result<std::string> lookup_ref_no(db::Stmt& lookup, const std::string& ref_id) {
    TRY(lookup.reset());
    TRY(lookup.bind(1, ref_id));
    TRY_ASSIGN(bool row, lookup.step());
    if (!row) return db_error(db::kNoRows);
    if (lookup.is_null(0)) return db_error("Invalid column type Null at index: 0");
    return lookup.text(0);
}

std::optional<std::string> RefNoLookups::find(std::string_view ref_type, const std::optional<std::string>& ref_id) {
    static constexpr const char* kSql[] = {
        "SELECT bill_no FROM bills WHERE id = ?1",
        "SELECT grn_no FROM grns WHERE id = ?1",
        "SELECT receipt_no FROM receipts WHERE id = ?1",
        "SELECT payment_no FROM payments WHERE id = ?1",
    };
    if (!ref_id) return std::nullopt;
    int k;
    if (ref_type == "SALE" || ref_type == "SALE_RETURN") k = 0;
    else if (ref_type == "GRN") k = 1;
    else if (ref_type == "RECEIPT" || ref_type == "RECEIPT_CANCEL") k = 2;
    else if (ref_type == "PAYMENT" || ref_type == "PAYMENT_CANCEL") k = 3;
    else return std::nullopt;
    if (!stmts_[k]) {
        auto s = db::prepare(conn_, kSql[k]);
        if (!s.ok()) return std::nullopt;
        stmts_[k] = std::move(*s);
    }
    auto no = lookup_ref_no(*stmts_[k], *ref_id);
    if (!no.ok()) return std::nullopt;
    return std::move(*no);
}

namespace {

// The account's rows of the branch: party_type, and party_id for a party.
std::string account_filter(const LedgerAccount& a) {
    return a.party_id ? "branch_id = ?1 AND party_type = ?2 AND party_id = ?3" : "branch_id = ?1 AND party_type = ?2";
}

Status bind_account(db::Stmt& s, const LedgerAccount& a, int& next) {
    TRY(s.bind_all(a.branch, a.party_type));
    next = 3;
    if (a.party_id) TRY(s.bind(next++, *a.party_id));
    return {};
}

Result<Decimal> movement(const LedgerAccount& a, Decimal debit, Decimal credit) {
    return a.debit_grows ? sub(debit, credit) : sub(credit, debit);
}

}  // namespace

Result<Decimal> brought_forward(sqlite3* conn, const LedgerAccount& account, const std::string& start) {
    int next;
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit)) FROM "
                                             "account_ledger WHERE " +
                                                 account_filter(account) + " AND at < ?" +
                                                 std::to_string(account.party_id ? 4 : 3)));
    TRY(bind_account(s, account, next));
    TRY(s.bind(next, start));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return Decimal{};
    TRY_ASSIGN(Decimal d, rescale(parse_decimal_or_zero(s.view(0)), 4));
    TRY_ASSIGN(Decimal c, rescale(parse_decimal_or_zero(s.view(1)), 4));
    return movement(account, d, c);
}

Status run_ledger(sqlite3* conn, const LedgerAccount& account, const std::optional<std::string>& start,
                  const std::optional<std::string>& end, RefNoLookups& numbers, LedgerRun& run) {
    std::string sql = "SELECT at, ref_type, ref_id, debit, credit, notes FROM account_ledger WHERE " +
                      account_filter(account);
    int next = account.party_id ? 4 : 3;
    if (start) sql += " AND at >= ?" + std::to_string(next++);
    if (end) sql += " AND at < ?" + std::to_string(next++);
    sql += " ORDER BY at, created_at";
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql));
    TRY(bind_account(s, account, next));
    if (start) TRY(s.bind(next++, *start));
    if (end) TRY(s.bind(next++, *end));

    // All rows first: the number lookups then run with the scan finished.
    struct Raw {
        std::string at, ref_type;
        std::optional<std::string> ref_id, notes;
        Decimal debit, credit;
    };
    std::vector<Raw> rows;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        rows.push_back({s.text(0), s.text(1), s.opt_text(2), s.opt_text(5), parse_decimal_or_zero(s.view(3)),
                        parse_decimal_or_zero(s.view(4))});
    }
    run.entries.reserve(run.entries.size() + rows.size());
    LocalDayOf day_of;
    for (Raw& r : rows) {
        TRY_ASSIGN(Decimal m, movement(account, r.debit, r.credit));
        TRY_ASSIGN(run.balance, add(run.balance, m));
        TRY_ASSIGN(run.total_debit, add(run.total_debit, r.debit));
        TRY_ASSIGN(run.total_credit, add(run.total_credit, r.credit));
        PartyStatementEntry e;
        e.date = day_of(r.at);
        e.ref_no = numbers.find(r.ref_type, r.ref_id);
        e.at = std::move(r.at);
        e.ref_type = std::move(r.ref_type);
        e.ref_id = std::move(r.ref_id);
        e.debit = decimal_to_string_2dp(r.debit);
        e.credit = decimal_to_string_2dp(r.credit);
        e.running_balance = decimal_to_string_2dp(run.balance);
        e.notes = std::move(r.notes);
        run.entries.push_back(std::move(e));
    }
    return {};
}

namespace {

// What a statement shows before its rows: the party, the period and the
// balance brought into it; and where its rows are read from.
struct StatementHead {
    PartyStatement head;  // entries and closing figures left empty
    LedgerAccount account;
    UtcBounds span;
    Decimal opening;
};

Result<StatementHead> statement_head(sqlite3* conn, std::string_view party_type, std::string_view table,
                                     const LedgerQuery& query, bool customer) {
    const std::string label = customer ? "Customer" : "Supplier";
    StatementHead h;
    PartyStatement& out = h.head;
    LedgerAccount& account = h.account;
    TRY_ASSIGN(account.branch, current_branch_id(conn));
    account.party_type = party_type;
    account.debit_grows = customer;
    out.party_id = trimmed(query.party_id);
    account.party_id = out.party_id;
    if (out.party_id.empty()) return validation(label + " is required");
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT name, phone, email FROM " + std::string(table) +
                                             " WHERE id = ?1 AND branch_id = ?2",
                                         out.party_id, account.branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found(label + " not found");
        out.party_name = s.text(0);
        out.party_phone = s.opt_text(1);
        out.party_email = s.opt_text(2);
    }
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(DateRange{query.from_date, query.to_date}));
    out.from_date = days.from;
    out.to_date = days.to;
    h.span = utc_bounds_of_local_dates(days.from, days.to);
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT opening_balance FROM " + std::string(table) + " WHERE id = ?1",
                                         out.party_id));
        TRY_ASSIGN(bool row, s.step());
        if (row) h.opening = parse_decimal_or_zero(s.view(0));
    }
    if (h.span.start) {
        TRY_ASSIGN(Decimal before, brought_forward(conn, account, *h.span.start));
        TRY_ASSIGN(h.opening, add(h.opening, before));
    }
    out.opening_balance = decimal_to_string_2dp(h.opening);
    return h;
}

void write_optional(JsonWriter& w, const std::optional<std::string>& s) {
    if (s) w.string(*s);
    else w.null();
}

}  // namespace

Result<PartyStatement> build_party_statement(sqlite3* conn, std::string_view party_type, std::string_view table,
                                             const LedgerQuery& query, bool customer) {
    TRY_ASSIGN(StatementHead h, statement_head(conn, party_type, table, query, customer));
    PartyStatement out = std::move(h.head);
    LedgerRun run;
    run.balance = h.opening;
    RefNoLookups numbers(conn);
    TRY(run_ledger(conn, h.account, h.span.start, h.span.end, numbers, run));
    out.closing_balance = decimal_to_string_2dp(run.balance);
    out.total_debit = decimal_to_string_2dp(run.total_debit);
    out.total_credit = decimal_to_string_2dp(run.total_credit);
    out.entries = std::move(run.entries);
    return out;
}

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
// payments (and their cancellations) by their own; other rows have none.
constexpr const char* kStatementRows =
    "SELECT l.at, l.ref_type, l.ref_id, l.debit, l.credit, l.notes, CASE "
    "WHEN l.ref_type IN ('SALE', 'SALE_RETURN') THEN (SELECT bill_no FROM bills WHERE id = l.ref_id) "
    "WHEN l.ref_type = 'GRN' THEN (SELECT grn_no FROM grns WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('RECEIPT', 'RECEIPT_CANCEL') THEN (SELECT receipt_no FROM receipts WHERE id = l.ref_id) "
    "WHEN l.ref_type IN ('PAYMENT', 'PAYMENT_CANCEL') THEN (SELECT payment_no FROM payments WHERE id = l.ref_id) "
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
    const Decimal& balance = run.balance;
    const Decimal& total_debit = run.total_debit;
    const Decimal& total_credit = run.total_credit;

    const PartyStatement& p = h.head;
    std::string head;
    JsonWriter w(head);
    w.begin_object().key("party_id").string(p.party_id).key("party_name").string(p.party_name);
    w.key("party_phone");
    write_optional(w, p.party_phone);
    w.key("party_email");
    write_optional(w, p.party_email);
    w.key("from_date");
    write_optional(w, p.from_date);
    w.key("to_date");
    write_optional(w, p.to_date);
    w.key("opening_balance").string(p.opening_balance);
    w.key("closing_balance").string(decimal_to_string_2dp(balance));
    w.key("total_debit").string(decimal_to_string_2dp(total_debit));
    w.key("total_credit").string(decimal_to_string_2dp(total_credit));
    w.key("entries");
    text.insert(0, head);
    text += '}';
    return JsonText{std::move(text)};
}

void to_json(Json& j, const PartyStatementEntry& e) {
    JsonObjectWriter(j, 9)
        .add("at", e.at)
        .add("date", e.date)
        .add("ref_type", e.ref_type)
        .add("ref_id", e.ref_id)
        .add("ref_no", e.ref_no)
        .add("debit", e.debit)
        .add("credit", e.credit)
        .add("running_balance", e.running_balance)
        .add("notes", e.notes);
}

void write_party_statement_json(Json& j, const PartyStatement& s) {
    JsonObjectWriter(j, 11)
        .add("party_id", s.party_id)
        .add("party_name", s.party_name)
        .add("party_phone", s.party_phone)
        .add("party_email", s.party_email)
        .add("from_date", s.from_date)
        .add("to_date", s.to_date)
        .add("opening_balance", s.opening_balance)
        .add("closing_balance", s.closing_balance)
        .add("total_debit", s.total_debit)
        .add("total_credit", s.total_credit)
        .add("entries", s.entries);
}

}  // namespace tamro
