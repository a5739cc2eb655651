// Party statements: the running account of one customer or supplier.
#include "domain/accounts/statements.h"
#include "domain/core/branch.h"
#include "util/date_range.h"
#include "util/decimal.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// An exact sum from SQL at the four places the statements carry.
Result<Decimal> sum_at4(std::string_view text) { return rescale(parse_decimal_or_zero(text), 4); }

// The party's movement over one row or a sum: debit - credit for a
// customer, credit - debit for a supplier.
Result<Decimal> movement(Decimal debit, Decimal credit, bool customer) {
    return customer ? sub(debit, credit) : sub(credit, debit);
}

}  // namespace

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

Result<PartyStatement> build_party_statement(sqlite3* conn, std::string_view party_type, std::string_view table,
                                             const LedgerQuery& query, bool customer) {
    const std::string label = customer ? "Customer" : "Supplier";
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    PartyStatement out;
    out.party_id = trimmed(query.party_id);
    if (out.party_id.empty()) return validation(label + " is required");
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT name, phone, email FROM " + std::string(table) +
                                             " WHERE id = ?1 AND branch_id = ?2",
                                         out.party_id, branch));
        TRY_ASSIGN(bool row, s.step());
        if (!row) return not_found(label + " not found");
        out.party_name = s.text(0);
        out.party_phone = s.opt_text(1);
        out.party_email = s.opt_text(2);
    }
    TRY_ASSIGN(DateBounds days, checked_date_range_bounds(DateRange{query.from_date, query.to_date}));
    out.from_date = days.from;
    out.to_date = days.to;
    UtcBounds span = utc_bounds_of_local_dates(days.from, days.to);

    Decimal balance;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT opening_balance FROM " + std::string(table) + " WHERE id = ?1",
                                         out.party_id));
        TRY_ASSIGN(bool row, s.step());
        if (row) balance = parse_decimal_or_zero(s.view(0));
    }
    if (span.start) {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit)) FROM "
                                         "account_ledger WHERE branch_id = ?1 AND party_type = ?2 AND party_id = ?3 "
                                         "AND at < ?4",
                                         branch, party_type, out.party_id, *span.start));
        TRY_ASSIGN(bool row, s.step());
        if (row) {
            TRY_ASSIGN(Decimal d, sum_at4(s.view(0)));
            TRY_ASSIGN(Decimal c, sum_at4(s.view(1)));
            TRY_ASSIGN(Decimal m, movement(d, c, customer));
            TRY_ASSIGN(balance, add(balance, m));
        }
    }
    out.opening_balance = decimal_to_string_2dp(balance);

    std::string sql =
        "SELECT at, ref_type, ref_id, debit, credit, notes FROM account_ledger WHERE branch_id = ?1 AND "
        "party_type = ?2 AND party_id = ?3";
    int next = 4;
    if (span.start) sql += " AND at >= ?" + std::to_string(next++);
    if (span.end) sql += " AND at < ?" + std::to_string(next++);
    sql += " ORDER BY at, created_at";
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql));
    TRY(s.bind_all(branch, party_type, out.party_id));
    next = 4;
    if (span.start) TRY(s.bind(next++, *span.start));
    if (span.end) TRY(s.bind(next++, *span.end));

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

    RefNoLookups numbers(conn);
    Decimal total_debit, total_credit;
    out.entries.reserve(rows.size());
    for (Raw& r : rows) {
        TRY_ASSIGN(Decimal m, movement(r.debit, r.credit, customer));
        TRY_ASSIGN(balance, add(balance, m));
        TRY_ASSIGN(total_debit, add(total_debit, r.debit));
        TRY_ASSIGN(total_credit, add(total_credit, r.credit));
        PartyStatementEntry e;
        e.date = local_date_of(r.at);
        e.ref_no = numbers.find(r.ref_type, r.ref_id);
        e.at = std::move(r.at);
        e.ref_type = std::move(r.ref_type);
        e.ref_id = std::move(r.ref_id);
        e.debit = decimal_to_string_2dp(r.debit);
        e.credit = decimal_to_string_2dp(r.credit);
        e.running_balance = decimal_to_string_2dp(balance);
        e.notes = std::move(r.notes);
        out.entries.push_back(std::move(e));
    }
    out.closing_balance = decimal_to_string_2dp(balance);
    out.total_debit = decimal_to_string_2dp(total_debit);
    out.total_credit = decimal_to_string_2dp(total_credit);
    return out;
}

void write_party_statement_json(Json& j, const PartyStatement& s) {
    Json entries = Json::array();
    entries.get_ref<Json::array_t&>().reserve(s.entries.size());
    for (const PartyStatementEntry& e : s.entries) {
        Json row;
        JsonObjectWriter(row, 9)
            .add("at", e.at)
            .add("date", e.date)
            .add("ref_type", e.ref_type)
            .add("ref_id", e.ref_id)
            .add("ref_no", e.ref_no)
            .add("debit", e.debit)
            .add("credit", e.credit)
            .add("running_balance", e.running_balance)
            .add("notes", e.notes);
        entries.push_back(std::move(row));
    }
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
        .add("entries", std::move(entries));
}

}  // namespace tamro
