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

// Each account's debits and credits before `end` (all when none): the
// months kept before the cut (or the kept totals less the months after it,
// whichever reads fewer rows), corrected by the rows of the cut's month.
Result<AccountSums> account_sums(sqlite3* conn, const std::string& branch, const std::optional<std::string>& end) {
    AccountSums sums;
    constexpr const char* kTotals = "SELECT party_type, party_key, debit, credit FROM temp.ledger_probe_totals "
                                    "WHERE branch_id = ?1";
    if (!end) {
        TRY_ASSIGN(db::Stmt s, db::query(conn, kTotals, branch));
        TRY(fold_rows(s, sums, 1));
        return sums;
    }
    const MonthCut cut = month_cut(*end);
    const char* before = cut.whole ? " <= ?2" : " < ?2";
    const char* after = cut.whole ? " > ?2" : " >= ?2";
    constexpr const char* kMonths = "FROM temp.ledger_probe_months WHERE branch_id = ?1 AND month";
    TRY_ASSIGN(int64_t early, db::query_i64(conn, std::string("SELECT COUNT(*) ") + kMonths + before, branch,
                                            cut.month));
    TRY_ASSIGN(int64_t late, db::query_i64(conn, std::string("SELECT COUNT(*) ") + kMonths + after, branch,
                                           cut.month));
    TRY_ASSIGN(int64_t accounts,
               db::query_i64(conn, "SELECT COUNT(*) FROM temp.ledger_probe_totals WHERE branch_id = ?1", branch));
    const std::string months = std::string("SELECT party_type, party_key, debit, credit ") + kMonths;
    if (early <= accounts + late) {
        TRY_ASSIGN(db::Stmt s, db::query(conn, months + before, branch, cut.month));
        TRY(fold_rows(s, sums, 1));
    } else {
        TRY_ASSIGN(db::Stmt t, db::query(conn, kTotals, branch));
        TRY(fold_rows(t, sums, 1));
        TRY_ASSIGN(db::Stmt s, db::query(conn, months + after, branch, cut.month));
        TRY(fold_rows(s, sums, -1));
    }
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT party_type, COALESCE(party_id, ''), debit, credit FROM "
                                             "main.account_ledger WHERE branch_id = ?1" +
                                                 cut_rows_filter(cut, false)));
    TRY(s.bind(1, branch));
    TRY(s.bind(3, *end));
    TRY(s.bind(4, cut.whole ? cut.above : cut.month));
    TRY(fold_rows(s, sums, cut.whole ? -1 : 1));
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

// ---- what the connection keeps of the book ------------------------------------
//
// Every posting writes the whole of one document's legs (one ref_type and
// ref_id) at one instant, balanced by the ledger service, and ledger rows
// are never changed. So one scan of the book the first time a connection
// asks finds the documents worth a look and each account's totals, and
// afterwards only the rows added since (rowid above the mark) are read.
// Temporary tables of the connection hold what the scans find: the
// documents that do not balance, and those whose legs carry more than one
// instant (a cut between them can leave part of a document inside a
// period), as a balanced document of one instant is never kept; each
// account's exact sums with its count of rows; and the same per account and
// month of `at`, from which the sums before any instant are a few kept rows
// plus part of one month's ledger rows.

constexpr const char* kProbedTypes =
    "('RECEIPT', 'RECEIPT_CANCEL', 'PAYMENT', 'PAYMENT_CANCEL', 'JOURNAL', 'JOURNAL_CANCEL', 'SALE', "
    "'SALE_CANCEL', 'SALE_RETURN', 'GRN', 'PURCHASE_RETURN', 'PURCHASE_RETURN_CANCEL', 'EXPENSE', "
    "'EXPENSE_CANCEL')";

// Each account's exact sums and count of rows per month.
constexpr const char* kMonthTotals =
    "SELECT branch_id, party_type, COALESCE(party_id, ''), substr(at, 1, 7), dec_sum(dec_or_zero(debit)), "
    "dec_sum(dec_or_zero(credit)), COUNT(*) FROM main.account_ledger WHERE 1";
// Each account's exact sums and count of rows.
constexpr const char* kTotals =
    "SELECT branch_id, party_type, COALESCE(party_id, ''), dec_sum(dec_or_zero(debit)), "
    "dec_sum(dec_or_zero(credit)), COUNT(*) FROM main.account_ledger WHERE 1";

// Debits less credits of the rows summed, a cent or more either way.
constexpr const char* kOffBalance =
    "(dec_cmp(dec_sub(dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit))), '0.01') >= 0 OR "
    "dec_cmp(dec_sub(dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit))), '-0.01') <= 0)";

// The whole book's exact sums per account and month into the kept record,
// added up here from the rows read by type and then time (the order of the
// statements' index, so no sort of the whole book): a type's months come
// one after another, and only one month's accounts are open at a time.
Status fill_month_totals(sqlite3* conn) {
    TRY_ASSIGN(db::Stmt put, db::prepare(conn, "INSERT INTO temp.ledger_probe_months (branch_id, party_type, "
                                               "party_key, month, debit, credit, rows) VALUES (?1, ?2, ?3, ?4, ?5, "
                                               "?6, ?7)"));
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT branch_id, party_type, at, COALESCE(party_id, ''), debit, "
                                             "credit FROM main.account_ledger ORDER BY branch_id, party_type, at"));
    struct Open {
        Decimal debit, credit;
        int64_t rows = 0;
    };
    std::unordered_map<std::string, Open, TextHash, std::equal_to<>> open;  // by party key
    std::string branch, type, month;
    auto close = [&]() -> Status {
        for (const auto& [key, o] : open) {
            TRY(put.reset());
            TRY(put.bind_all(branch, type, key, month, to_string(o.debit), to_string(o.credit), o.rows));
            TRY(put.run());
        }
        open.clear();
        return {};
    };
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        const std::string_view b = s.view(0), t = s.view(1), m = s.view(2).substr(0, 7), key = s.view(3);
        if (m != month || t != type || b != branch) {
            TRY(close());
            branch.assign(b);
            type.assign(t);
            month.assign(m);
        }
        auto it = open.find(key);
        if (it == open.end()) it = open.emplace(std::string(key), Open{}).first;
        Open& o = it->second;
        TRY_ASSIGN(o.debit, add(o.debit, parse_decimal_or_zero(s.view(4))));
        TRY_ASSIGN(o.credit, add(o.credit, parse_decimal_or_zero(s.view(5))));
        ++o.rows;
    }
    return close();
}

}  // namespace

namespace {

// Makes the connection's temporary tables, and the triggers that make a
// change to a ledger row by hand forget every mark.
Status make_kept_record(sqlite3* conn) {
    TRY(db::exec(conn, "CREATE TEMP TABLE IF NOT EXISTS ledger_probe_mark (part TEXT PRIMARY KEY, last_rowid "
                       "INTEGER NOT NULL)"));
    TRY(db::exec(conn, "CREATE TEMP TABLE IF NOT EXISTS ledger_probe_documents (branch_id TEXT NOT NULL, ref_type "
                       "TEXT NOT NULL, ref_id TEXT, first_at TEXT NOT NULL, last_at TEXT NOT NULL, off_balance "
                       "INTEGER NOT NULL)"));
    TRY(db::exec(conn, "CREATE INDEX IF NOT EXISTS temp.ledger_probe_documents_ref ON ledger_probe_documents("
                       "branch_id, ref_type, ref_id)"));
    TRY(db::exec(conn, "CREATE TEMP TABLE IF NOT EXISTS ledger_probe_totals (branch_id TEXT NOT NULL, party_type "
                       "TEXT NOT NULL, party_key TEXT NOT NULL, debit TEXT NOT NULL, credit TEXT NOT NULL, rows "
                       "INTEGER NOT NULL, PRIMARY KEY (branch_id, party_type, party_key))"));
    TRY(db::exec(conn, "CREATE TEMP TABLE IF NOT EXISTS ledger_probe_months (branch_id TEXT NOT NULL, party_type "
                       "TEXT NOT NULL, party_key TEXT NOT NULL, month TEXT NOT NULL, debit TEXT NOT NULL, credit "
                       "TEXT NOT NULL, rows INTEGER NOT NULL, PRIMARY KEY (branch_id, party_type, party_key, "
                       "month))"));
    TRY(db::exec(conn, "CREATE INDEX IF NOT EXISTS temp.ledger_probe_months_month ON ledger_probe_months("
                       "branch_id, month)"));
    // Rows are only ever added; should one be changed or removed all the
    // same (a repair by hand), what is kept is read afresh.
    for (const char* change : {"UPDATE OF branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at",
                               "DELETE"}) {
        TRY(db::exec(conn, std::string("CREATE TEMP TRIGGER IF NOT EXISTS ledger_probe_") +
                               (change[0] == 'U' ? "changed" : "removed") + " AFTER " + change +
                               " ON main.account_ledger BEGIN DELETE FROM ledger_probe_mark; END"));
    }
    return {};
}

// Brings one part of the record up to date under its own mark: `afresh`
// the first time (or after the book shrank), else `since` with the rowid
// of the last row it saw.
template <class Afresh, class Since>
Status bring_up_to_date(sqlite3* conn, const char* part, Afresh afresh, Since since) {
    TRY(make_kept_record(conn));
    TRY_ASSIGN(db::Stmt m, db::query(conn, "SELECT last_rowid FROM temp.ledger_probe_mark WHERE part = ?1",
                                     std::string(part)));
    TRY_ASSIGN(bool marked, m.step());
    const int64_t mark = marked ? m.i64(0) : -1;
    m = db::Stmt();
    TRY_ASSIGN(int64_t top, db::query_i64(conn, "SELECT COALESCE(MAX(rowid), 0) FROM main.account_ledger"));
    if (top == mark) return {};
    if (mark < 0 || top < mark) TRY(afresh());
    else TRY(since(mark));
    TRY(db::execute(conn, "INSERT OR REPLACE INTO temp.ledger_probe_mark (part, last_rowid) VALUES (?1, ?2)",
                    std::string(part), top));
    return {};
}

}  // namespace

Status refresh_ledger_sums(sqlite3* conn) {
    return bring_up_to_date(
        conn, "sums",
        [&]() -> Status {
            TRY(db::exec(conn, "DELETE FROM temp.ledger_probe_months"));
            TRY(fill_month_totals(conn));
            TRY(db::exec(conn, "DELETE FROM temp.ledger_probe_totals"));
            return db::exec(conn, "INSERT INTO temp.ledger_probe_totals SELECT branch_id, party_type, party_key, "
                                  "dec_sum(debit), dec_sum(credit), SUM(rows) FROM temp.ledger_probe_months GROUP "
                                  "BY 1, 2, 3");
        },
        [&](int64_t mark) -> Status {
            TRY(db::execute(conn,
                            std::string("INSERT INTO temp.ledger_probe_months ") + kMonthTotals +
                                " AND rowid > ?1 GROUP BY 1, 2, 3, 4 ON CONFLICT (branch_id, party_type, party_key, "
                                "month) DO UPDATE SET debit = dec_add(debit, excluded.debit), credit = "
                                "dec_add(credit, excluded.credit), rows = rows + excluded.rows",
                            mark));
            TRY(db::execute(conn,
                               std::string("INSERT INTO temp.ledger_probe_totals ") + kTotals +
                                   " AND rowid > ?1 GROUP BY 1, 2, 3 ON CONFLICT (branch_id, party_type, party_key) "
                                   "DO UPDATE SET debit = dec_add(debit, excluded.debit), credit = dec_add(credit, "
                                   "excluded.credit), rows = rows + excluded.rows",
                               mark));
            return {};
        });
}

Status refresh_ledger_probe(sqlite3* conn) {
    TRY(refresh_ledger_sums(conn));
    const std::string documents = std::string("SELECT branch_id, ref_type, ref_id, MIN(at), MAX(at), ") +
                                  kOffBalance + " FROM main.account_ledger WHERE ref_type IN " + kProbedTypes;
    const std::string keep = " GROUP BY branch_id, ref_type, ref_id HAVING MIN(at) <> MAX(at) OR " +
                             std::string(kOffBalance);
    return bring_up_to_date(
        conn, "documents",
        [&]() -> Status {
            TRY(db::exec(conn, "DELETE FROM temp.ledger_probe_documents"));
            return db::exec(conn, "INSERT INTO temp.ledger_probe_documents " + documents + keep);
        },
        [&](int64_t mark) -> Status {
            const std::string touched = "SELECT DISTINCT branch_id AS tb, ref_type AS tt, ref_id AS ti FROM "
                                        "main.account_ledger WHERE "
                                        "rowid > ?1 AND ref_type IN " + std::string(kProbedTypes);
            TRY(db::execute(conn,
                            "DELETE FROM temp.ledger_probe_documents WHERE (branch_id, ref_type, COALESCE(ref_id, "
                            "x'00')) IN (SELECT tb, tt, COALESCE(ti, x'00') FROM (" + touched + "))",
                            mark));
            TRY(db::execute(conn,
                               "INSERT INTO temp.ledger_probe_documents SELECT branch_id, ref_type, ref_id, MIN(at), "
                               "MAX(at), " + std::string(kOffBalance) + " FROM (" + touched +
                                   ") JOIN main.account_ledger l ON l.branch_id = tb AND l.ref_type = tt AND l.ref_id "
                                   "IS ti" + keep,
                               mark));
            return {};
        });
}

Result<AccountMovement> account_movement_before(sqlite3* conn, const std::string& branch,
                                                const std::string& party_type, const std::string& end) {
    const MonthCut cut = month_cut(end);
    AccountMovement kept, cut_rows;
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         std::string("SELECT dec_sum(debit), dec_sum(credit) FROM "
                                                     "temp.ledger_probe_months WHERE branch_id = ?1 AND party_type = "
                                                     "?2 AND party_key = '' AND month") +
                                             (cut.whole ? " <= ?3" : " < ?3"),
                                         branch, party_type, cut.month));
        TRY_ASSIGN(bool row, s.step());
        if (row) kept = {parse_decimal_or_zero(s.view(0)), parse_decimal_or_zero(s.view(1))};
    }
    {
        TRY_ASSIGN(db::Stmt s, db::query(conn,
                                         "SELECT dec_sum(dec_or_zero(debit)), dec_sum(dec_or_zero(credit)) FROM "
                                         "main.account_ledger WHERE branch_id = ?1" +
                                             cut_rows_filter(cut, true),
                                         branch, party_type, end, cut.whole ? cut.above : cut.month));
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
// from the record brought up to date by refresh_ledger_probe,
// whose debits and credits before it differ by a cent or more: "TYPE id",
// in type then id order. A document without an id cannot be named and
// fails the report.
Result<std::vector<std::string>> unbalanced_documents(sqlite3* conn, const std::string& branch,
                                                      const std::optional<std::string>& end) {
    TRY_ASSIGN(db::Stmt s, db::prepare(conn, "SELECT ref_type, ref_id, last_at, off_balance FROM "
                                             "temp.ledger_probe_documents WHERE branch_id = ?1" +
                                                 until(end, "first_at") + " ORDER BY ref_type, ref_id"));
    TRY(s.bind(1, branch));
    if (end) TRY(s.bind(2, *end));
    std::optional<db::Stmt> part;  // the rows of a document cut by the end
    std::vector<std::string> out;
    while (out.size() < 20) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        bool off = s.i64(3) != 0;
        if (end && s.view(2) >= *end) {
            if (!part) {
                TRY_ASSIGN(part, db::prepare(conn, "SELECT " + std::string(kOffBalance) + " FROM main.account_ledger "
                                                   "WHERE branch_id = ?1 AND ref_type = ?2 AND ref_id IS ?3 AND at < ?4"));
            }
            TRY(part->reset());
            TRY(part->bind_all(branch, s.text(0), s.opt_text(1), *end));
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

    TRY(refresh_ledger_probe(conn));
    TRY_ASSIGN(AccountSums sums, account_sums(conn, branch, end));
    Columns cols{tb.rows};
    TRY(party_rows(conn, cols, branch, sums, true));
    TRY(party_rows(conn, cols, branch, sums, false));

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
