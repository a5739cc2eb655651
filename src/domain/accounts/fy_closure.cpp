// Financial-year closure: a stored snapshot of the year's statements.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "domain/accounts/fy_closure.h"
#include "domain/accounts/balance_sheet.h"
#include "domain/accounts/profit_and_loss.h"
#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/core/numbering.h"
#include "domain/masters/masters.h"
#include "util/ids.h"
#include "util/json_writer.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

namespace {

constexpr const char* kColumns =
    "SELECT id, branch_id, fy_label, closed_at, closed_by, snapshot_json, notes, created_at FROM fy_closures ";

Result<FyClosure> map_closure(const db::Stmt& s) {
    RowReader r(s);
    FyClosure c;
    c.id = r.text();
    c.branch_id = r.text();
    c.fy_label = r.text();
    c.closed_at = r.text();
    c.closed_by = r.opt_text();
    c.snapshot_json = r.text();
    c.notes = r.opt_text();
    c.created_at = r.text();
    TRY(r.status());
    return c;
}

// The first year of a label "YYYY-YY" whose second part is the next year's
// last two digits; none for any other text.
std::optional<int> label_year(std::string_view label) {
    if (label.size() != 7 || label[4] != '-') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6})
        if (label[i] < '0' || label[i] > '9') return std::nullopt;
    int year = std::stoi(std::string(label.substr(0, 4)));
    int next = std::stoi(std::string(label.substr(5, 2)));
    if (year >= 9999 || (year + 1) % 100 != next) return std::nullopt;
    return year;
}

std::string first_of_month(int year, uint32_t month) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02u-01", year, month);
    return buf;
}

// The same tree with the keys of every object in ascending order, so that
// the stored snapshot's text does not follow the order in which the
// statements' replies add their fields.
Json sorted(const Json& j) {
    if (j.is_array()) {
        Json out = Json::array();
        for (const Json& e : j) out.push_back(sorted(e));
        return out;
    }
    if (!j.is_object()) return j;
    std::vector<Json::const_iterator> fields;
    fields.reserve(j.size());
    for (auto it = j.begin(); it != j.end(); ++it) fields.push_back(it);
    std::sort(fields.begin(), fields.end(), [](const auto& a, const auto& b) { return a.key() < b.key(); });
    Json out;
    JsonObjectWriter w(out, fields.size());
    for (const auto& it : fields) w.add(it.key().c_str(), sorted(it.value()));
    return out;
}

}  // namespace

void to_json(Json& j, const FyClosure& c) {
    JsonObjectWriter(j, 8)
        .add("id", c.id)
        .add("branch_id", c.branch_id)
        .add("fy_label", c.fy_label)
        .add("closed_at", c.closed_at)
        .add("closed_by", c.closed_by)
        .add("snapshot_json", c.snapshot_json)
        .add("notes", c.notes)
        .add("created_at", c.created_at);
}

namespace {

// Whether anything the year's statements read (a bill, an expense, a
// movement of stock or money) is dated on or before `last_day`.
Result<bool> anything_recorded_by(sqlite3* conn, const std::string& branch, const std::string& last_day) {
    std::optional<int64_t> days = iso_date_to_days(last_day);
    std::optional<std::string> next = days ? days_to_iso_date(*days + 1) : std::nullopt;
    std::optional<std::string> end = next ? utc_start_of_local_date(*next) : std::nullopt;
    if (!end) return internal("no start for the day after " + last_day);
    // Every test seeks its index: the bills and expenses by their dates, the
    // two books by their time stamps (the money book once per kind of
    // account, the kinds found by skipping through its index).
    TRY_ASSIGN(int64_t found,
               db::query_i64(conn,
                             "WITH RECURSIVE kinds(k) AS ("
                             "  SELECT (SELECT MIN(party_type) FROM account_ledger WHERE branch_id = ?1)"
                             "  UNION ALL SELECT (SELECT MIN(party_type) FROM account_ledger WHERE branch_id = ?1 AND "
                             "    party_type > kinds.k) FROM kinds WHERE kinds.k IS NOT NULL) "
                             "SELECT EXISTS (SELECT 1 FROM bills WHERE branch_id = ?1 AND bill_date <= ?2) "
                             "OR EXISTS (SELECT 1 FROM expenses WHERE branch_id = ?1 AND expense_date <= ?2) "
                             "OR EXISTS (SELECT 1 FROM stock_ledger WHERE branch_id = ?1 AND at < ?3) "
                             "OR EXISTS (SELECT 1 FROM kinds WHERE kinds.k IS NOT NULL AND EXISTS (SELECT 1 FROM "
                             "  account_ledger a WHERE a.branch_id = ?1 AND a.party_type = kinds.k AND a.at < ?3))",
                             branch, last_day, *end));
    return found != 0;
}

// The first and the last day of the year a label names, for the branch's
// start month; none for a label that is not of the form 2025-26.
struct YearDays {
    std::string from, to;
};
std::optional<YearDays> year_days(std::string_view label, uint32_t month) {
    std::optional<int> year = label_year(label);
    if (!year) return std::nullopt;
    std::optional<int64_t> next_start = iso_date_to_days(first_of_month(*year + 1, month));
    std::optional<std::string> to = next_start ? days_to_iso_date(*next_start - 1) : std::nullopt;
    if (!to) return std::nullopt;
    return YearDays{first_of_month(*year, month), *to};
}

std::string dd_mm_yyyy(const std::string& iso) {
    return iso.substr(8, 2) + "/" + iso.substr(5, 2) + "/" + iso.substr(0, 4);
}

}  // namespace

Result<FyClosure> close_financial_year(sqlite3* conn, const FyClosureInput& input, std::string_view today) {
    std::string label = trimmed(input.fy_label);
    if (label.empty()) return validation("FY label is required (e.g. 2025-26)");
    if (!label_year(label)) return validation("FY label must look like 2025-26");
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id(), now = now_timestamp();

    std::optional<YearDays> days = year_days(label, branch_fy_start_month(conn, branch));
    if (!days) return internal("no last day for FY " + label);
    const std::string& from = days->from;
    const std::optional<std::string> to = days->to;
    // A year is closed once it is over, from the day after its last day: a
    // snapshot taken on that day would miss the rest of its sales, and the
    // label stays taken.
    if (days->to >= today) return validation(label + " ends on " + dd_mm_yyyy(days->to) + "; close it after that day");
    // A year that ended before the store's first entry has nothing to keep,
    // and closing it would take its label for good.
    TRY_ASSIGN(bool recorded, anything_recorded_by(conn, branch, days->to));
    if (!recorded)
        return validation("Nothing was recorded in " + label + " or before it (it ended on " + dd_mm_yyyy(days->to) +
                          "): there is nothing to close");

    TRY_ASSIGN(BalanceSheet bs, build_balance_sheet(conn, BalanceSheetQuery{to}));
    TRY_ASSIGN(ProfitAndLoss pl, build_profit_and_loss(conn, DateRange{from, to}));
    Json bs_json, pl_json;
    to_json(bs_json, bs);
    to_json(pl_json, pl);
    Json snapshot;
    JsonObjectWriter(snapshot, 3)
        .add("balance_sheet", sorted(bs_json))
        .add("fy_label", label)
        .add("profit_and_loss", sorted(pl_json));

    auto inserted = db::execute(conn,
                                "INSERT INTO fy_closures (id, branch_id, fy_label, closed_at, snapshot_json, notes, "
                                "created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?4, 1)",
                                id, branch, label, now, json_text(snapshot), non_empty_trimmed(input.notes));
    if (!inserted.ok()) {
        // The one closure a year may have is already there.
        if (is_unique_violation(inserted.error(), "uq_fy_closures_label"))
            return validation("FY " + label + " is already closed");
        return std::move(inserted).error();
    }
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kColumns) + "WHERE id = ?1", id));
    TRY_ASSIGN(std::optional<FyClosure> row, first_row<FyClosure>(s, map_closure));
    if (!row) return db_error(db::kNoRows);
    return std::move(*row);
}

Result<std::vector<std::string>> closable_fy_labels(sqlite3* conn, std::string_view today) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    const uint32_t month = branch_fy_start_month(conn, branch);
    TRY_ASSIGN(db::Stmt s, db::query(conn, "SELECT fy_label FROM fy_closures WHERE branch_id = ?1", branch));
    std::vector<std::string> closed;
    for (;;) {
        TRY_ASSIGN(bool row, s.step());
        if (!row) break;
        closed.push_back(s.text(0));
    }
    std::vector<std::string> out;
    // From the year running today backwards, while anything is recorded by
    // the year's end; a century at most, whatever dates a damaged row holds.
    const int running = std::stoi(fy_label_for(today, month).substr(0, 4));
    for (int year = running; year > 0 && year > running - 100; --year) {
        char label[16];
        std::snprintf(label, sizeof label, "%04d-%02d", year, (year + 1) % 100);
        std::optional<YearDays> days = year_days(label, month);
        if (!days) break;
        if (days->to >= today) continue;
        TRY_ASSIGN(bool recorded, anything_recorded_by(conn, branch, days->to));
        if (!recorded) break;
        if (std::find(closed.begin(), closed.end(), label) == closed.end()) out.push_back(label);
    }
    return out;
}

Result<std::vector<FyClosure>> list_fy_closure_rows(sqlite3* conn) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kColumns) + "WHERE branch_id = ?1 ORDER BY fy_label DESC", branch));
    return collect_rows<FyClosure>(s, map_closure);
}

}  // namespace tamro
