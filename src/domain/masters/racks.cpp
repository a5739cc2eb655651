/*
 * Stores and reads the branch's racks, and every read and write first resolves the current branch
 * and confines its statement to that branch's live rows (deleted_at IS NULL). Inserts and updates
 * run validate_rack_input before touching the database, write trimmed text, mark the row dirty and
 * advance its version. They then read the row back through read_rack_by_id, so callers get exactly
 * what is stored. A duplicate code reported by the uq_racks_code index becomes a validation
 * message, and retiring goes through retire_row and reports an unknown id as not found.
 */
#include "domain/masters/racks.h"

#include "domain/core/branch.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const Rack& r) {
    // The count passed matches the seven keys added below; keep the two in step when a field is
    // added.
    JsonObjectWriter(j, 7)
        .add("id", r.id)
        .add("branch_id", r.branch_id)
        .add("code", r.code)
        .add("label", r.label)
        .add("description", r.description)
        .add("created_at", r.created_at)
        .add("updated_at", r.updated_at);
}

static constexpr const char* kRackColumns =
    "SELECT id, branch_id, code, label, description, created_at, updated_at FROM racks ";

static Result<Rack> map_rack(const db::Stmt& s) {
    RowReader r(s);
    // RowReader hands out columns in select order, and a braced initializer evaluates left to
    // right, so the order here must match both kRackColumns and the fields of Rack; description is
    // the only nullable column.
    Rack x{r.text(), r.text(), r.text(), r.text(), r.opt_text(), r.text(), r.text()};
    // Read failures are gathered by the reader and surface once, after all seven columns have been
    // taken.
    TRY(r.status());
    return x;
}

Status validate_rack_input(const RackInput& in) {
    std::string_view code = trim_ws(in.code);
    if (code.empty()) return validation("Rack code is required");
    // The code length is counted in bytes of the trimmed text, while the label and description go
    // through check_length with their own limits.
    if (code.size() > kRackCodeMaxBytes) return validation("Rack code is too long (max 20)");
    if (is_blank(in.label)) return validation("Rack label is required");
    TRY(check_length("Rack label", in.label, kMaxNameChars));
    TRY(check_length("Description", in.description, kMaxNotesChars));
    return {};
}

// A duplicate live code becomes the user's message; other failures pass on.
static AppError map_rack_write_error(AppError e, const std::string& code) {
    // The message quotes the trimmed code, the same value that was written and compared by the
    // index.
    if (is_unique_violation(e, "uq_racks_code")) return validation("Rack code '" + code + "' already exists");
    return e;
}

Result<std::vector<Rack>> query_racks(sqlite3* conn, const ListPage& page) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // A null pattern disables the text filter; otherwise either the code or the label may match,
    // ignoring case, and the page bounds come from page.limit and page.offset.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kRackColumns) +
                                                "WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR "
                                                "code LIKE ?2 COLLATE NOCASE OR label LIKE ?2 COLLATE NOCASE) "
                                                "ORDER BY code COLLATE NOCASE LIMIT ?3 OFFSET ?4",
                                            branch, page.pattern, page.limit, page.offset));
    return collect_rows<Rack>(s, map_rack);
}

Result<std::optional<Rack>> read_rack_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn, std::string(kRackColumns) +
                                          "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                id, branch));
    return first_row<Rack>(s, map_rack);
}

Result<Rack> insert_rack(sqlite3* conn, const RackInput& in) {
    TRY(validate_rack_input(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    std::string now = now_timestamp();
    // The trimmed code is both stored and quoted in a duplicate message, so "A1 " and "A1"
    // collide.
    std::string code = trimmed(in.code);
    // created_at and updated_at share ?6, so a new rack has both equal; version and dirty both
    // start at 1.
    auto r = db::execute(conn,
                         "INSERT INTO racks (id, branch_id, code, label, description, created_at, updated_at, "
                         "version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, 1, 1)",
                         id, branch, code, trimmed(in.label), non_empty_trimmed(in.description), now);
    if (!r.ok()) return map_rack_write_error(std::move(r).error(), code);
    return read_back(read_rack_by_id(conn, id), "rack vanished after insert");
}

Result<Rack> update_rack_row(sqlite3* conn, const std::string& id, const RackInput& in) {
    TRY(validate_rack_input(in));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string now = now_timestamp();
    std::string code = trimmed(in.code);
    auto r = db::execute(conn,
                         "UPDATE racks SET code = ?1, label = ?2, description = ?3, updated_at = ?4, "
                         "version = version + 1, dirty = 1 WHERE id = ?5 AND branch_id = ?6 AND deleted_at IS NULL",
                         code, trimmed(in.label), non_empty_trimmed(in.description), now, id, branch);
    if (!r.ok()) return map_rack_write_error(std::move(r).error(), code);
    // Zero changed rows means no live rack of this branch has the id. Validation runs first, so
    // bad input for an unknown id reports the input error.
    if (r.value() == 0) return record_not_found("Rack", id);
    return read_back(read_rack_by_id(conn, id), "rack vanished after update");
}

Status retire_rack(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(bool retired, retire_row(conn, "racks", id, branch, now_timestamp()));
    if (!retired) return record_not_found("Rack", id);
    return {};
}

}  // namespace tamro
