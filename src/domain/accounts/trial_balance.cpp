// Trial balance: every account's balance as at the end of a business day.
#include <unordered_map>

#include "domain/accounts/trial_balance.h"
#include "db/sqlite.h"
#include "util/text_hash.h"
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

// " AND at < ?2" when the day is bounded.
std::string until(const std::optional<std::string>& end, std::string_view col = "at") {
    return end ? " AND " + std::string(col) + " < ?2" : "";
}

// Debits and credits of one account (party type, and id for a party).
struct Sums {
    Decimal debit, credit;
};
using AccountSums = std::unordered_map<std::string, Sums, TextHash, std::equal_to<>>;
// The account's key, in a buffer reused from call to call.
std::string_view account_key(std::string_view type, std::string_view id) {
    thread_local std::string k;
    k.assign(type);
    k += '\x1f';
    k += id;
    return k;
}
Sums& sums_of(AccountSums& sums, std::string_view type, std::string_view id) {
    std::string_view k = account_key(type, id);
    auto it = sums.find(k);
    if (it == sums.end()) it = sums.emplace(std::string(k), Sums{}).first;
    return it->second;
}

// Folds rows of (party_type, party_id, debit, credit) into the sums, added
// (`sign` 1) or taken off (-1).
Status fold_rows(db::Stmt& s, AccountSums& sums, int sign) {
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) return {};
        Sums& a = sums_of(sums, s.view(0), s.view(1));
        Decimal d = parse_decimal_or_zero(s.view(2)), c = parse_decimal_or_zero(s.view(3));
        TRY_ASSIGN(a.debit, sign > 0 ? add(a.debit, d) : sub(a.debit, d));
        TRY_ASSIGN(a.credit, sign > 0 ? add(a.credit, c) : sub(a.credit, c));
    }
}

// Where a cut at the instant `end` falls among the kept months: its month
// (the first seven characters of a stamp, so that text order is month
// order), the text just above every stamp of that month, and whether the
// month is taken whole less its rows from `end` on (an end in the month's
// second half) or left out and its rows before `end` added.
struct MonthCut {
    std::string month, above;
    bool whole = false;
};
MonthCut month_cut(const std::string& end) {
    MonthCut c;
    c.month = end.substr(0, 7);
    c.above = c.month;
    if (!c.above.empty()) ++c.above.back();
    c.whole = end.size() >= 10 && end.compare(8, 2, "16") >= 0;
    return c;
}

// The ledger rows of the cut's month on the far side of `end` from the
// kept months summed: from `end` on when the month is whole, before it
// otherwise; of the seven accounts' types, or only `party_type`'s.
std::string cut_rows_filter(const MonthCut& cut, bool one_type) {
    std::string sql = one_type ? " AND party_type = ?2"
                               : " AND party_type IN ('CUSTOMER', 'SUPPLIER', 'CASH', 'BANK', 'INCOME', "
                                 "'PURCHASES', 'EXPENSE')";
    return sql + (cut.whole ? " AND at >= ?3 AND at < ?4" : " AND at >= ?4 AND at < ?3");
}

// The text just above every stamp of `month` (its first seven characters).
std::string month_above(std::string month) {
    if (!month.empty()) ++month.back();
    return month;
}

// Adds the kept monthly sums the statement `months` selects (columns
// party_type, party_key, month, debit, credit, odd, and whether both sums
// are still integers) to `sums`. A month kept in units is read as it is; a
// month holding an amount the units could not carry (or whose sums left
// the integers) is summed again from its ledger rows, exactly.
Status fold_kept_months(sqlite3* conn, db::Stmt& months, const std::string& branch, AccountSums& sums) {
    std::optional<db::Stmt> again;
    for (;;) {
        TRY_ASSIGN(bool row, months.step());
        if (!row) return {};
        Sums& a = sums_of(sums, months.view(0), months.view(1));
        Decimal d, c;
        if (months.i64(5) == 0 && months.i64(6) != 0) {
            d = Decimal{months.i64(3), 4};
            c = Decimal{months.i64(4), 4};
        } else {
            if (!again) {
                TRY_ASSIGN(again, db::prepare(conn, "SELECT dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit)) "
                                                    "FROM main.account_ledger WHERE branch_id = ?1 AND party_type = "
                                                    "?2 AND COALESCE(party_id, '') = ?3 AND at >= ?4 AND at < ?5"));
            }
            TRY(again->reset());
            TRY(again->bind_all(branch, months.text(0), months.text(1), months.text(2), month_above(months.text(2))));
            TRY_ASSIGN(bool got, again->step());
            if (got) {
                d = parse_decimal_or_zero(again->view(0));
                c = parse_decimal_or_zero(again->view(1));
            }
        }
        TRY_ASSIGN(a.debit, add(a.debit, d));
        TRY_ASSIGN(a.credit, add(a.credit, c));
    }
}

constexpr const char* kKeptMonths =
    "SELECT party_type, party_key, month, debit, credit, odd, typeof(debit) = 'integer' AND typeof(credit) = "
    "'integer' FROM main.account_month_sums WHERE branch_id = ?1";

// Each account's debits and credits before `end` (all when none): the
// kept months before the cut, corrected by the rows of the cut's month.
Result<AccountSums> account_sums(sqlite3* conn, const std::string& branch, const std::optional<std::string>& end) {
    AccountSums sums;
    if (!end) {
        TRY_ASSIGN(db::Stmt s, db::query(conn, kKeptMonths, branch));
        TRY(fold_kept_months(conn, s, branch, sums));
        return sums;
    }
    const MonthCut cut = month_cut(*end);
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kKeptMonths) + (cut.whole ? " AND month <= ?2" : " AND month < ?2"),
                                     branch, cut.month));
    TRY(fold_kept_months(conn, s, branch, sums));
    TRY_ASSIGN(db::Stmt rows, db::prepare(conn, "SELECT party_type, COALESCE(party_id, ''), debit, credit FROM "
                                                "main.account_ledger WHERE branch_id = ?1" +
                                                    cut_rows_filter(cut, false)));
    TRY(rows.bind(1, branch));
    TRY(rows.bind(3, *end));
    TRY(rows.bind(4, cut.whole ? cut.above : cut.month));
    TRY(fold_rows(rows, sums, cut.whole ? -1 : 1));
    return sums;
}

// Debits less credits of an account, each side at four places.
Result<Decimal> net_of(const AccountSums& sums, std::string_view type, std::string_view id) {
    auto it = sums.find(account_key(type, id));
    if (it == sums.end()) return Decimal{};
    TRY_ASSIGN(Decimal d, rescale(it->second.debit, 4));
    TRY_ASSIGN(Decimal c, rescale(it->second.credit, 4));
    return sub(d, c);
}

Status party_rows(sqlite3* conn, Columns& cols, const std::string& branch, const AccountSums& sums, bool customer) {
    const std::string type = customer ? "CUSTOMER" : "SUPPLIER";
    const std::string table = customer ? "customers" : "suppliers";
    TRY_ASSIGN(db::Stmt s, db::query(conn,
                                     "SELECT id, name, opening_balance FROM " + table +
                                         " WHERE branch_id = ?1 ORDER BY name, id",
                                     branch));
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        Decimal opening = parse_decimal_or_zero(s.view(2));
        TRY_ASSIGN(Decimal moved, net_of(sums, type, s.view(0)));
        // A supplier's balance is what the store owes: a credit.
        TRY_ASSIGN(Decimal balance, customer ? add(opening, moved) : sub(opening, moved));
        TRY(cols.put(type, s.text(0), s.text(1), customer ? balance : -balance));
    }
    return {};
}

// The document types whose legs the report checks.
constexpr const char* kProbedTypes =
    "('RECEIPT', 'RECEIPT_CANCEL', 'PAYMENT', 'PAYMENT_CANCEL', 'JOURNAL', 'JOURNAL_CANCEL', 'SALE', "
    "'SALE_CANCEL', 'SALE_RETURN', 'GRN', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL', 'EXPENSE', "
    "'EXPENSE_CANCEL')";

// Debits less credits of the rows summed, a cent or more either way.
constexpr const char* kOffBalance =
    "(dec_cmp(dec_sub(dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit))), '0.01') >= 0 OR "
    "dec_cmp(dec_sub(dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit))), '-0.01') <= 0)";

}  // namespace

Result<AccountMovement> account_movement_before(sqlite3* conn, const std::string& branch,
                                                const std::string& party_type, const std::string& end,
                                                const std::optional<std::string>& party_id) {
    const MonthCut cut = month_cut(end);
    const std::string key = party_id.value_or("");
    AccountMovement kept, cut_rows;
    {
        AccountSums sums;
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         std::string(kKeptMonths) + " AND party_type = ?2 AND party_key = ?4 AND month" +
                                             (cut.whole ? " <= ?3" : " < ?3"),
                                         branch, party_type, cut.month, key));
        TRY(fold_kept_months(conn, s, branch, sums));
        auto it = sums.find(account_key(party_type, key));
        if (it != sums.end()) kept = {it->second.debit, it->second.credit};
    }
    {
        // A party's rows are sought by its id; the other accounts have none.
        TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit)) "
                                                 "FROM main.account_ledger WHERE branch_id = ?1" +
                                                     cut_rows_filter(cut, true) +
                                                     (party_id ? " AND party_id = ?5" : "")));
        TRY(s.bind_all(branch, party_type, end, cut.whole ? cut.above : cut.month));
        if (party_id) TRY(s.bind(5, *party_id));
        TRY_ASSIGN(bool row, s.step());
        if (row) cut_rows = {parse_decimal_or_zero(s.view(0)), parse_decimal_or_zero(s.view(1))};
    }
    if (cut.whole) {
        TRY_ASSIGN(kept.debit, sub(kept.debit, cut_rows.debit));
        TRY_ASSIGN(kept.credit, sub(kept.credit, cut_rows.credit));
    } else {
        TRY_ASSIGN(kept.debit, add(kept.debit, cut_rows.debit));
        TRY_ASSIGN(kept.credit, add(kept.credit, cut_rows.credit));
    }
    return kept;
}

namespace {

// Up to 20 documents of the branch, with rows before `end` (all when none),
// whose debits and credits before it differ by a cent or more: "TYPE id",
// in type then id order. The store keeps the documents worth a look (those
// whose legs do not balance, carry more than one instant or hold an amount
// it could not sum); a document cut by the end, or holding such an amount,
// is summed again from its rows. A document without an id cannot be named
// and fails the report.
Result<std::vector<std::string>> unbalanced_documents(sqlite3* conn, const std::string& branch,
                                                      const std::optional<std::string>& end) {
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT ref_type, ref_id, last_at, net NOT BETWEEN -99 AND 99, odd FROM "
                                             "main.account_documents_to_check WHERE branch_id = ?1 AND ref_type IN " +
                                                 std::string(kProbedTypes) + until(end, "first_at") +
                                                 " ORDER BY ref_type, ref_id"));
    TRY(s.bind(1, branch));
    if (end) TRY(s.bind(2, *end));
    std::optional<db::Stmt> part;  // the rows of a document summed again
    std::vector<std::string> out;
    while (out.size() < 20) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        bool off = s.i64(3) != 0;
        const bool cut = end && s.view(2) >= *end;
        if (cut || s.i64(4) != 0) {
            if (!part) {
                TRY_ASSIGN(part, db::prepare(conn, "SELECT " + std::string(kOffBalance) + " FROM main.account_ledger "
                                                   "WHERE branch_id = ?1 AND ref_type = ?2 AND ref_id IS ?3 AND (?4 IS NULL OR at < ?4)"));
            }
            TRY(part->reset());
            TRY(part->bind_all(branch, s.text(0), s.opt_text(1), cut ? end : std::nullopt));
            TRY_ASSIGN(bool got, part->step());
            off = got && part->i64(0) != 0;
        }
        if (!off) continue;
        if (s.is_null(1)) return db_error("Invalid column type Null at index: 1");
        out.push_back(s.text(0) + " " + s.text(1));
    }
    return out;
}

}  // namespace

Result<TrialBalance> build_trial_balance(sqlite3* conn, const std::optional<TrialBalanceQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TrialBalance tb;
    tb.as_on = non_empty_trimmed(query ? query->as_on : std::nullopt);
    if (tb.as_on && !is_iso_date(*tb.as_on)) return validation("As on date must be a date written YYYY-MM-DD");
    std::optional<std::string> end = utc_bounds_of_local_dates(std::nullopt, tb.as_on).end;

    TRY_ASSIGN(AccountSums sums, account_sums(conn, branch, end));
    Columns cols{tb.rows};
    TRY(party_rows(conn, cols, branch, sums, true));
    TRY(party_rows(conn, cols, branch, sums, false));

    struct Nominal {
        const char* type;
        const char* name;
        Decimal balance;
    };
    Nominal nominal[] = {{"CASH", "Cash in hand", {}},
                         {"BANK", "Bank balance", {}},
                         {"INCOME", "Sales income", {}},
                         {"PURCHASES", "Purchases", {}},
                         {"EXPENSE", "Direct & indirect expenses", {}}};
    for (Nominal& n : nominal) {
        TRY_ASSIGN(n.balance, net_of(sums, n.type, ""));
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

    TRY_ASSIGN(tb.inconsistent_vouchers, unbalanced_documents(conn, branch, end));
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
