/*
 * Keeps the branch's salesmen and reports the commission on their sales. Input is first normalized
 * by stored_values (trimmed, blanks to none, the rate defaulting to "0", active by default), and
 * that same normalized form is both checked and written, so validation and storage agree. Reads
 * and writes are limited to the current branch's live rows, and writes mark rows dirty without any
 * version. The commission report joins posted sale bills to each salesman, computes each
 * commission in exact decimals and orders the rows by gross sales.
 */
#include "domain/masters/salesmen.h"

#include <algorithm>

#include "domain/core/branch.h"
#include "util/input_limits.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const Salesman& s) {
    // Ten keys, matching the count given.
    JsonObjectWriter(j, 10)
        .add("id", s.id)
        .add("branch_id", s.branch_id)
        .add("name", s.name)
        .add("phone", s.phone)
        .add("email", s.email)
        .add("commission_pct", s.commission_pct)
        .add("is_active", s.is_active)
        .add("notes", s.notes)
        .add("created_at", s.created_at)
        .add("updated_at", s.updated_at);
}

void to_json(Json& j, const SalesmanCommissionRow& r) {
    JsonObjectWriter(j, 6)
        .add("salesman_id", r.salesman_id)
        .add("salesman_name", r.salesman_name)
        .add("commission_pct", r.commission_pct)
        .add("bill_count", r.bill_count)
        .add("gross_sales", r.gross_sales)
        .add("commission_amount", r.commission_amount);
}

static constexpr const char* kSalesmanColumns =
    "SELECT id, branch_id, name, phone, email, commission_pct, is_active, notes, created_at, updated_at "
    "FROM salesmen ";

static Result<Salesman> map_salesman(const db::Stmt& s) {
    RowReader r(s);
    // Columns are read in select order into the braced initializer, which evaluates left to right;
    // commission_pct stays text as stored and is_active is read as a flag.
    Salesman x{r.text(), r.text(), r.text(), r.opt_text(), r.opt_text(), r.text(), r.flag(), r.opt_text(),
               r.text(), r.text()};
    TRY(r.status());
    return x;
}

struct StoredSalesman {
    std::string name;
    std::optional<std::string> phone, email;
    std::string commission_pct;
    bool is_active = true;
    std::optional<std::string> notes;
};

static StoredSalesman stored_values(const SalesmanInput& in) {
    // A blank or absent rate becomes "0", so both "" and "  " store zero commission.
    return StoredSalesman{trimmed(in.name),
                          non_empty_trimmed(in.phone),
                          non_empty_trimmed(in.email),
                          non_empty_trimmed(in.commission_pct).value_or("0"),
                          in.is_active.value_or(true),
                          non_empty_trimmed(in.notes)};
}

// The rate must be a plain decimal from 0 to 100: a rate that is not a
// number would otherwise be stored and silently pay no commission.
static Status check(const StoredSalesman& v) {
    if (v.name.empty()) return validation("Name is required");
    TRY(check_length("Name", v.name, kMaxNameChars));
    TRY(check_length("Phone", v.phone, kMaxNameChars));
    TRY(check_length("Email", v.email, kMaxNameChars));
    TRY(check_length("Notes", v.notes, kMaxNotesChars));
    // Example: "12.5" parses and passes, "abc" fails the parse, and "100.01" parses but exceeds
    // 100. Both bounds are inclusive, so "0" and "100" pass.
    auto pct = parse_decimal(v.commission_pct);
    if (!pct.ok()) return validation("Commission % must be a number");
    if (*pct < from_int(0) || *pct > from_int(100)) return validation("Commission % must be 0–100");
    return {};
}

Status validate_salesman_input(const SalesmanInput& in) { return check(stored_values(in)); }

Result<std::vector<Salesman>> query_salesmen(sqlite3* conn, const std::optional<SalesmanListQuery>& q) {
    // With no query at all there is no text filter, and inactive salesmen are listed too.
    std::optional<std::string> pattern = q ? like_pattern(q->q) : std::nullopt;
    bool only_active = q && q->only_active.value_or(false);
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // ?3 carries only_active as 0 or 1, and with 0 the is_active test is skipped. There is no
    // LIMIT, so every matching salesman is returned.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kSalesmanColumns) +
                                                "WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR "
                                                "name LIKE ?2 OR phone LIKE ?2) AND (?3 = 0 OR is_active = 1) "
                                                "ORDER BY name COLLATE NOCASE",
                                            branch, pattern, only_active));
    return collect_rows<Salesman>(s, map_salesman);
}

Result<std::optional<Salesman>> read_salesman_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn, std::string(kSalesmanColumns) +
                                          "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                id, branch));
    return first_row<Salesman>(s, map_salesman);
}

// Another live salesman of the branch has the name: said so, kind Db kept.
static AppError name_taken_or(AppError e, const std::string& name) {
    if (is_unique_violation(e, "uq_salesmen_name")) return db_error("A salesman named '" + name + "' already exists");
    return e;
}

Result<Salesman> insert_salesman(sqlite3* conn, const SalesmanInput& in) {
    StoredSalesman v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    // ?9 fills both created_at and updated_at with one timestamp.
    auto inserted = db::execute(conn,
                                "INSERT INTO salesmen (id, branch_id, name, phone, email, commission_pct, is_active, "
                                "notes, created_at, updated_at, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
                                "?9, 1)",
                                id, branch, v.name, v.phone, v.email, v.commission_pct, v.is_active, v.notes,
                                now_timestamp());
    if (!inserted.ok()) return name_taken_or(std::move(inserted).error(), v.name);
    return read_back(read_salesman_by_id(conn, id), "Salesman vanished");
}

Result<Salesman> update_salesman_row(sqlite3* conn, const std::string& id, const SalesmanInput& in) {
    StoredSalesman v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Unlike racks and schemes, no version column is advanced here.
    auto changed = db::execute(conn,
                               "UPDATE salesmen SET name = ?1, phone = ?2, email = ?3, commission_pct = ?4, "
                               "is_active = ?5, notes = ?6, updated_at = ?7, dirty = 1 WHERE id = ?8 AND "
                               "branch_id = ?9 AND deleted_at IS NULL",
                               v.name, v.phone, v.email, v.commission_pct, v.is_active, v.notes, now_timestamp(), id,
                               branch);
    if (!changed.ok()) return name_taken_or(std::move(changed).error(), v.name);
    // A zero count means no live salesman of this branch has the id.
    if (*changed == 0) return not_found("Salesman not found");
    return read_back(read_salesman_by_id(conn, id), "Salesman vanished");
}

Status retire_salesman(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Versioned::No is passed because the salesmen table has no version to advance.
    TRY_ASSIGN(bool retired, retire_row(conn, "salesmen", id, branch, now_timestamp(), Versioned::No));
    if (!retired) return record_not_found("Salesman", id);
    return {};
}

Result<std::vector<SalesmanCommissionRow>> salesman_commission_report(sqlite3* conn,
                                                                      const std::optional<DateRange>& range) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // A null bound leaves that side of the period open; both bounds are inclusive.
    auto [from, to] = date_range_bounds(range);
    // The bill conditions sit in the ON clause rather than in WHERE, so a salesman with no bills
    // in the period still gets a row, with COUNT(b.id) of 0.
    TRY_ASSIGN(db::Stmt s,
               db::query(conn,
                         "SELECT s.id, s.name, s.commission_pct, COUNT(b.id), dec_sum(b.grand_total) "
                         "FROM salesmen s LEFT JOIN bills b ON b.salesman_id = s.id AND b.branch_id = s.branch_id "
                         "AND b.deleted_at IS NULL AND b.status = 'POSTED' AND b.bill_type = 'SALE' "
                         "AND (?2 IS NULL OR b.bill_date >= ?2) AND (?3 IS NULL OR b.bill_date <= ?3) "
                         "WHERE s.branch_id = ?1 AND s.deleted_at IS NULL "
                         "GROUP BY s.id, s.name, s.commission_pct ORDER BY s.name COLLATE NOCASE",
                         branch, from, to));

    // The gross is kept as a Decimal beside its text, so the sort compares amounts rather than
    // strings, where "9.00" would sort above "10.00".
    struct Line {
        SalesmanCommissionRow row;
        Decimal gross;
    };
    std::vector<Line> lines;
    const Decimal hundred = from_int(100);
    for (;;) {
        TRY_ASSIGN(bool more, s.step());
        if (!more) break;
        Line l;
        l.row.salesman_id = s.text(0);
        l.row.salesman_name = s.text(1);
        l.row.commission_pct = s.text(2);
        l.row.bill_count = s.i64(3);
        TRY_ASSIGN(l.gross, parse_decimal(s.text(4)));
        // A stored rate that is not a number (rows written before rates were
        // checked) pays nothing.
        auto rate = parse_decimal(l.row.commission_pct);
        Decimal commission;
        if (rate.ok()) {
            // Commission is the rate times the gross, divided by 100 to two places. For example, a
            // rate of "2.5" on a gross of 1000.00 gives 2500 / 100 = 25.00.
            TRY_ASSIGN(Decimal product, mul(*rate, l.gross));
            TRY_ASSIGN(commission, div(product, hundred, 2));
        }
        l.row.gross_sales = to_string_fixed(l.gross, 2);
        l.row.commission_amount = to_string_fixed(commission, 2);
        lines.push_back(std::move(l));
    }
    // The statement already ordered the rows by name, and the stable sort keeps that order among
    // salesmen with equal gross.
    std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.gross > b.gross; });
    std::vector<SalesmanCommissionRow> out;
    out.reserve(lines.size());
    for (auto& l : lines) out.push_back(std::move(l.row));
    return out;
}

}  // namespace tamro
