/*
 * Stores and reads the supplier records of the store's current branch in SQLite. Every write first
 * turns a SupplierInput into StoredSupplier values with stored_values and runs check on them, so
 * validate_supplier_input, insert_supplier and update_supplier_row share the same trimming and
 * rules. Every query and write is limited to current_branch_id and skips rows with deleted_at set.
 * Inserts and updates set dirty to 1, and updates also bump version. Both read the row back
 * through query_supplier_by_id, so the caller gets exactly what was stored.
 */
#include "domain/masters/suppliers.h"

#include "domain/core/branch.h"
#include "util/input_limits.h"
#include "util/decimal.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {

void to_json(Json& j, const Supplier& s) {
    // The 15 is the number of add calls below; keep them in step when a field is added.
    JsonObjectWriter(j, 15)
        .add("id", s.id)
        .add("branch_id", s.branch_id)
        .add("name", s.name)
        .add("gstin", s.gstin)
        .add("state_code", s.state_code)
        .add("address", s.address)
        .add("phone", s.phone)
        .add("email", s.email)
        .add("drug_license_no", s.drug_license_no)
        .add("drug_license_expiry", s.drug_license_expiry)
        .add("opening_balance", s.opening_balance)
        .add("payment_terms_days", s.payment_terms_days)
        .add("notes", s.notes)
        .add("created_at", s.created_at)
        .add("updated_at", s.updated_at);
}

// The column order here is the order map_supplier reads in and the order of Supplier's members.
// The trailing space lets callers append a WHERE clause directly.
static constexpr const char* kSupplierColumns =
    "SELECT id, branch_id, name, gstin, state_code, address, phone, email, drug_license_no, drug_license_expiry, "
    "opening_balance, payment_terms_days, notes, created_at, updated_at FROM suppliers ";

static Result<Supplier> map_supplier(const db::Stmt& s) {
    RowReader r(s);
    // Braced initialisation evaluates its elements left to right, so each reader call takes the
    // next column in the order of kSupplierColumns.
    Supplier x{r.text(),     r.text(),     r.text(),     r.opt_text(), r.opt_text(),
               r.opt_text(), r.opt_text(), r.opt_text(), r.opt_text(), r.opt_text(),
               r.text(),     r.i64(),      r.opt_text(), r.text(),     r.text()};
    // A column read failure collected by the reader surfaces here, so no half-filled supplier is
    // returned.
    TRY(r.status());
    return x;
}

// The values as stored: required text trimmed, optional texts through
// non_empty_trimmed, defaults for what is absent.
struct StoredSupplier {
    std::string name;
    std::optional<std::string> gstin, state_code, address, phone, email, drug_license_no, drug_license_expiry;
    std::string opening_balance;
    // Separates an absent or blank opening balance, stored as "0" without parsing, from one the
    // caller typed, which must parse as a decimal.
    bool opening_balance_given = false;
    int64_t payment_terms_days = 0;
    std::optional<std::string> notes;
};

static StoredSupplier stored_values(const SupplierInput& in) {
    StoredSupplier v;
    v.name = trimmed(in.name);
    v.gstin = non_empty_trimmed(in.gstin);
    v.state_code = non_empty_trimmed(in.state_code);
    v.address = non_empty_trimmed(in.address);
    v.phone = non_empty_trimmed(in.phone);
    v.email = non_empty_trimmed(in.email);
    v.drug_license_no = non_empty_trimmed(in.drug_license_no);
    v.drug_license_expiry = non_empty_trimmed(in.drug_license_expiry);
    // Example: "  1500.50 " is stored as "1500.50" and then checked. When non_empty_trimmed gives
    // none, "0" is stored and check skips parsing.
    auto ob = non_empty_trimmed(in.opening_balance);
    v.opening_balance_given = ob.has_value();
    v.opening_balance = ob.value_or("0");
    v.payment_terms_days = in.payment_terms_days.value_or(0);
    v.notes = non_empty_trimmed(in.notes);
    return v;
}

// Returns only the first failing rule, so the order of the checks decides which message the caller
// sees.
static Status check(const StoredSupplier& v) {
    if (v.name.empty()) return validation("Supplier name is required");
    // The byte limit applies before the character limit, so a name of many multi-byte characters
    // can fail here while still within kMaxNameChars.
    if (v.name.size() > kSupplierNameMaxBytes) return validation("Supplier name is too long");
    TRY(check_length("Supplier name", v.name, kMaxNameChars));
    TRY(check_length("Address", v.address, kMaxAddressChars));
    TRY(check_length("Phone", v.phone, kMaxNameChars));
    TRY(check_length("Email", v.email, kMaxNameChars));
    TRY(check_length("Drug licence no.", v.drug_license_no, kMaxNameChars));
    TRY(check_length("Notes", v.notes, kMaxNotesChars));
    // size() counts bytes, so any trimmed 15-byte GSTIN passes whatever its characters are.
    if (v.gstin && v.gstin->size() != 15) return validation("GSTIN must be exactly 15 characters");
    if (v.state_code && !is_state_code(*v.state_code)) return validation("State code must be 2 digits");
    if (v.phone && !is_phone_text(*v.phone)) return validation("Phone has invalid characters");
    if (v.email && (v.email->find('@') == std::string::npos || v.email->size() < 5))
        return validation("Email looks invalid");
    if (v.opening_balance_given && !parse_decimal(v.opening_balance).ok())
        return validation("Opening balance is not a valid number");
    // Both ends are allowed: 0 and 365 pass, while 366 or any negative value fails.
    if (v.payment_terms_days < 0 || v.payment_terms_days > 365)
        return validation("Payment terms must be between 0 and 365 days");
    return {};
}

Status validate_supplier_input(const SupplierInput& in) { return check(stored_values(in)); }

Result<std::vector<Supplier>> query_supplier_rows(sqlite3* conn, const ListPage& page) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // When ?2 is bound to a null pattern, the search is turned off. Otherwise the same pattern is
    // matched against name (case-insensitively), phone and gstin. LIMIT and OFFSET then page the
    // name-sorted list.
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kSupplierColumns) +
                                                "WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR "
                                                "name LIKE ?2 COLLATE NOCASE OR phone LIKE ?2 OR gstin LIKE ?2) "
                                                "ORDER BY name COLLATE NOCASE LIMIT ?3 OFFSET ?4",
                                            branch, page.pattern, page.limit, page.offset));
    return collect_rows<Supplier>(s, map_supplier);
}

Result<std::optional<Supplier>> query_supplier_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn, std::string(kSupplierColumns) +
                                          "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                id, branch));
    // Gives none when no live row of this branch has the id, which includes a retired one.
    return first_row<Supplier>(s, map_supplier);
}

Result<Supplier> insert_supplier(sqlite3* conn, const SupplierInput& in) {
    StoredSupplier v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    // ?14 is bound once and fills both created_at and updated_at, so a new row starts with equal
    // timestamps, version 1 and dirty 1.
    TRY(db::execute(conn,
                    "INSERT INTO suppliers (id, branch_id, name, gstin, state_code, address, phone, email, "
                    "drug_license_no, drug_license_expiry, opening_balance, payment_terms_days, notes, created_at, "
                    "updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, "
                    "?14, ?14, 1, 1)",
                    id, branch, v.name, v.gstin, v.state_code, v.address, v.phone, v.email, v.drug_license_no,
                    v.drug_license_expiry, v.opening_balance, v.payment_terms_days, v.notes, now_timestamp()));
    // Reading back returns the stored, trimmed values. The message is used only if the row is not
    // found right after the insert.
    return read_back(query_supplier_by_id(conn, id), "supplier vanished after insert");
}

Result<Supplier> update_supplier_row(sqlite3* conn, const std::string& id, const SupplierInput& in) {
    StoredSupplier v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // Because of the branch and deleted_at conditions, an id from another branch or a retired
    // supplier changes no row.
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE suppliers SET name = ?1, gstin = ?2, state_code = ?3, address = ?4, phone = ?5, "
                           "email = ?6, drug_license_no = ?7, drug_license_expiry = ?8, opening_balance = ?9, "
                           "payment_terms_days = ?10, notes = ?11, updated_at = ?12, version = version + 1, "
                           "dirty = 1 WHERE id = ?13 AND branch_id = ?14 AND deleted_at IS NULL",
                           v.name, v.gstin, v.state_code, v.address, v.phone, v.email, v.drug_license_no,
                           v.drug_license_expiry, v.opening_balance, v.payment_terms_days, v.notes, now_timestamp(),
                           id, branch));
    // Zero changed rows is reported as not found rather than as a silent success.
    if (changed == 0) return record_not_found("Supplier", id);
    return read_back(query_supplier_by_id(conn, id), "supplier vanished after update");
}

Status retire_supplier(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    // retire_row reports whether a live row of this branch was marked; false means there was none
    // to retire.
    TRY_ASSIGN(bool retired, retire_row(conn, "suppliers", id, branch, now_timestamp()));
    if (!retired) return record_not_found("Supplier", id);
    return {};
}

}  // namespace tamro
