/*
 * Records fridge temperature readings for the current branch and lists them back.
 * insert_cold_chain_log checks and trims the input, judges the alarm, writes one row and then
 * re-reads it through the shared kColumns select and map_log, so the caller gets the row as
 * stored. query_cold_chain_logs uses the same select with optional filters; both take the branch
 * from current_branch_id.
 */
#include "domain/stock/cold_chain.h"

#include <algorithm>

#include "db/sqlite.h"
#include "domain/core/branch.h"
#include "domain/masters/masters.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/input_limits.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const ColdChainLog& l) {
    JsonObjectWriter(j, 9)
        .add("id", l.id)
        .add("branch_id", l.branch_id)
        .add("fridge_label", l.fridge_label)
        .add("temperature_c", l.temperature_c)
        .add("recorded_at", l.recorded_at)
        .add("recorded_by", l.recorded_by)
        .add("is_alarm", l.is_alarm)
        .add("notes", l.notes)
        .add("created_at", l.created_at);
}

// Ends in a space so a WHERE clause can be appended straight on; its column order is the order
// map_log reads.
static constexpr const char* kColumns =
    "SELECT id, branch_id, fridge_label, temperature_c, recorded_at, recorded_by, is_alarm, notes, created_at "
    "FROM cold_chain_logs ";

static Result<ColdChainLog> map_log(const db::Stmt& s) {
    RowReader r(s);
    // The readers take no column index, so the order of these calls must match kColumns and the
    // ColdChainLog fields.
    ColdChainLog l{r.text(), r.text(), r.text(), r.text(), r.text(), r.opt_text(), r.flag(), r.opt_text(), r.text()};
    TRY(r.status());
    return l;
}

Result<ColdChainLog> insert_cold_chain_log(sqlite3* conn, const ColdChainLogInput& in) {
    std::string label = trimmed(in.fridge_label);
    if (label.empty()) return validation("Fridge label is required");
    TRY(check_length("Fridge label", label, kMaxNameChars));
    TRY(check_length("Recorded by", in.recorded_by, kMaxNameChars));
    TRY(check_length("Notes", in.notes, kMaxNotesChars));
    auto temp = parse_decimal(trim_ws(in.temperature_c));
    if (!temp.ok()) return validation("Temperature must be a number (e.g. 4.5)");
    // The safe range is judged on the reading as typed, before rounding:
    // 8.004 is an alarm although it is kept as 8.00.
    bool alarm = *temp < from_int(2) || *temp > from_int(8);
    // Kept as text with two decimals, e.g. a typed 4.567 is stored as 4.57.
    std::string stored = to_string(round_dp(*temp, 2));
    std::string now = now_timestamp();
    // A blank or missing recorded_at falls back to the insert time.
    std::string recorded_at = non_empty_trimmed(in.recorded_at).value_or(now);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    TRY(db::execute(conn,
                    "INSERT INTO cold_chain_logs (id, branch_id, fridge_label, temperature_c, recorded_at, "
                    "recorded_by, is_alarm, notes, created_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1)",
                    id, branch, label, stored, recorded_at, non_empty_trimmed(in.recorded_by), alarm,
                    non_empty_trimmed(in.notes), now));
    // Reads back the row just written; if it is not found the insert reports a kNoRows db error.
    TRY_ASSIGN(db::Stmt s, db::query(conn, std::string(kColumns) + "WHERE id = ?1", id));
    TRY_ASSIGN(bool row, s.step());
    if (!row) return db_error(db::kNoRows);
    return map_log(s);
}

Result<std::vector<ColdChainLog>> query_cold_chain_logs(sqlite3* conn, const std::optional<ColdChainListQuery>& query) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    ColdChainListQuery q = query.value_or(ColdChainListQuery{});
    // No limit gives 500; a given one is clamped, e.g. 0 becomes 1 and 10000 becomes 5000.
    int64_t limit = q.limit ? std::clamp<int64_t>(*q.limit, 1, 5000) : 500;
    // A null parameter turns its filter off, so blank inputs filter nothing; the date bounds
    // compare only the first ten characters of recorded_at, so to_date keeps readings later on
    // that same day.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         std::string(kColumns) +
                             "WHERE branch_id = ?1 AND (?2 IS NULL OR fridge_label = ?2) AND (?3 IS NULL OR "
                             "substr(recorded_at, 1, 10) >= ?3) AND (?4 IS NULL OR substr(recorded_at, 1, 10) <= ?4) "
                             "AND (?5 = 0 OR is_alarm = 1) ORDER BY recorded_at DESC LIMIT ?6",
                         branch, non_empty_trimmed(q.fridge_label), non_empty_trimmed(q.from_date),
                         non_empty_trimmed(q.to_date), q.only_alarms.value_or(false), limit));
    return collect_rows<ColdChainLog>(s, map_log);
}

}  // namespace tamro
