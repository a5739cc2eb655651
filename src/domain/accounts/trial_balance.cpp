// Trial balance: every account's balance as at the end of a business day.
#include "domain/accounts/statements.h"
#include "domain/core/branch.h"
#include "util/decimal.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

// The two columns with their unrounded running totals.
struct Columns {
    std::vector<TrialBalanceRow>& rows;
    Decimal debit, credit;
    bool any_debit = false, any_credit = false;

    // A balance > 0 on the debit side, < 0 (as its magnitude) on the credit
    // side; zero gives no row.
    Status put(std::string type, std::optional<std::string> id, std::string name, Decimal balance) {
        if (is_zero(balance)) return {};
        TrialBalanceRow r{std::move(type), std::move(id), std::move(name), "0", "0"};
        if (sign(balance) > 0) {
            r.debit = to_string_fixed(balance, 2);
            TRY_ASSIGN(debit, add(debit, balance));
            any_debit = true;
        } else {
            r.credit = to_string_fixed(abs(balance), 2);
            TRY_ASSIGN(credit, add(credit, abs(balance)));
            any_credit = true;
        }
        rows.push_back(std::move(r));
        return {};
    }
};

Result<Decimal> at4(std::string_view sum) { return rescale(parse_decimal_or_zero(sum), 4); }

// " AND at < ?2" when the day is bounded.
std::string until(const std::optional<std::string>& end, std::string_view col = "at") {
    return end ? " AND " + std::string(col) + " < ?2" : "";
}

Status party_rows(sqlite3* conn, Columns& cols, const std::string& branch, const std::optional<std::string>& end,
                  bool customer) {
    const std::string type = customer ? "CUSTOMER" : "SUPPLIER";
    const std::string table = customer ? "customers" : "suppliers";
    std::string sql = "SELECT p.id, p.name, p.opening_balance, l.d, l.c FROM " + table +
                      " p LEFT JOIN (SELECT party_id, dec_sum(dec_or_zero(debit)) AS d, dec_sum(dec_or_zero(credit)) "
                      "AS c FROM account_ledger WHERE branch_id = ?1 AND party_type = '" +
                      type + "'" + until(end) + " GROUP BY party_id) l ON l.party_id = p.id WHERE p.branch_id = ?1 " +
                      "ORDER BY p.name, p.id";
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, sql));
    TRY(s.bind(1, branch));
    if (end) TRY(s.bind(2, *end));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        Decimal opening = parse_decimal_or_zero(s.view(2));
        TRY_ASSIGN(Decimal d, at4(s.view(3)));
        TRY_ASSIGN(Decimal c, at4(s.view(4)));
        TRY_ASSIGN(Decimal moved, customer ? sub(d, c) : sub(c, d));
        TRY_ASSIGN(Decimal balance, add(opening, moved));
        // A supplier's balance is what the store owes: a credit.
        TRY(cols.put(type, s.text(0), s.text(1), customer ? balance : -balance));
    }
    return {};
}

}  // namespace

Result<TrialBalance> build_trial_balance(sqlite3* conn, const std::optional<TrialBalanceQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TrialBalance tb;
    tb.as_on = non_empty_trimmed(query ? query->as_on : std::nullopt);
    if (tb.as_on && !is_iso_date(*tb.as_on)) return validation("As on date must be a date written YYYY-MM-DD");
    std::optional<std::string> end = utc_bounds_of_local_dates(std::nullopt, tb.as_on).end;

    Columns cols{tb.rows};
    TRY(party_rows(conn, cols, branch, end, true));
    TRY(party_rows(conn, cols, branch, end, false));

    struct Nominal {
        const char* type;
        const char* name;
        Decimal balance;
    };
    Nominal nominal[] = {{"CASH", "CASH on hand", {}},
                         {"BANK", "BANK on hand", {}},
                         {"INCOME", "Sales income", {}},
                         {"PURCHASES", "Purchases", {}},
                         {"EXPENSE", "Direct & indirect expenses", {}}};
    {
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT party_type, dec_sum(dec_or_zero(debit)), "
                                                 "dec_sum(dec_or_zero(credit)) FROM account_ledger WHERE branch_id = "
                                                 "?1 AND party_type IN ('CASH', 'BANK', 'INCOME', 'PURCHASES', "
                                                 "'EXPENSE')" + until(end) + " GROUP BY party_type"));
        TRY(s.bind(1, branch));
        if (end) TRY(s.bind(2, *end));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            for (Nominal& n : nominal) {
                if (s.view(0) != n.type) continue;
                TRY_ASSIGN(Decimal d, at4(s.view(1)));
                TRY_ASSIGN(Decimal c, at4(s.view(2)));
                TRY_ASSIGN(n.balance, sub(d, c));
            }
        }
    }
    for (const Nominal& n : nominal) TRY(cols.put(n.type, std::nullopt, n.name, n.balance));

    TRY_ASSIGN(Decimal diff, sub(cols.debit, cols.credit));
    if (compare(abs(diff), Decimal{1, 2}) >= 0) {
        TrialBalanceRow r{"DERIVED", std::nullopt, "", "0", "0"};
        if (sign(diff) > 0) {
            r.party_name = "Opening balances & capital (derived)";
            r.credit = to_string_fixed(diff, 2);
            TRY_ASSIGN(cols.credit, add(cols.credit, diff));
            cols.any_credit = true;
        } else {
            r.party_name = "Opening balances & drawings (derived)";
            r.debit = to_string_fixed(abs(diff), 2);
            TRY_ASSIGN(cols.debit, add(cols.debit, abs(diff)));
            cols.any_debit = true;
        }
        tb.rows.push_back(std::move(r));
    }
    tb.total_debit = cols.any_debit ? to_string_fixed(cols.debit, 2) : "0";
    tb.total_credit = cols.any_credit ? to_string_fixed(cols.credit, 2) : "0";
    TRY_ASSIGN(Decimal gap, sub(round_dp(cols.debit, 2), round_dp(cols.credit, 2)));
    tb.is_balanced = compare(abs(gap), Decimal{1, 2}) < 0;

    {
        // Every posting writes its own document's legs, so a document whose
        // debits and credits differ by a cent or more is a fault of the book.
        TRY_ASSIGN(db::Stmt s,
                   db::prepare(conn, "SELECT ref_type, ref_id FROM account_ledger WHERE branch_id = ?1 AND ref_type IN "
                                     "('RECEIPT', 'RECEIPT_CANCEL', 'PAYMENT', 'PAYMENT_CANCEL', 'JOURNAL', "
                                     "'JOURNAL_CANCEL', 'SALE', 'SALE_CANCEL', 'SALE_RETURN', 'GRN', "
                                     "'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL', 'EXPENSE', 'EXPENSE_CANCEL')" +
                                         until(end) +
                                         " GROUP BY ref_type, ref_id HAVING dec_cmp(dec_sub(dec_sum(dec_or_zero(debit)), "
                                         "dec_sum(dec_or_zero(credit))), '0.01') >= 0 OR dec_cmp(dec_sub(dec_sum("
                                         "dec_or_zero(debit)), dec_sum(dec_or_zero(credit))), '-0.01') <= 0 LIMIT 20"));
        TRY(s.bind(1, branch));
        if (end) TRY(s.bind(2, *end));
        for (;;) {
            TRY_ASSIGN(bool row, s.step());
            if (!row) break;
            tb.inconsistent_vouchers.push_back(s.text(0) + " " + s.text(1));
        }
    }
    tb.vouchers_consistent = tb.inconsistent_vouchers.empty();
    return tb;
}

void to_json(Json& j, const TrialBalance& t) {
    Json rows = Json::array();
    for (const TrialBalanceRow& r : t.rows) {
        Json row;
        JsonObjectWriter(row, 5)
            .add("party_type", r.party_type)
            .add("party_id", r.party_id)
            .add("party_name", r.party_name)
            .add("debit", r.debit)
            .add("credit", r.credit);
        rows.push_back(std::move(row));
    }
    JsonObjectWriter(j, 7)
        .add("as_on", t.as_on)
        .add("rows", std::move(rows))
        .add("total_debit", t.total_debit)
        .add("total_credit", t.total_credit)
        .add("is_balanced", t.is_balanced)
        .add("vouchers_consistent", t.vouchers_consistent)
        .add("inconsistent_vouchers", t.inconsistent_vouchers);
}

}  // namespace tamro
