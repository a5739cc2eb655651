/*
 * Keeps the current branch's doctor records in SQLite and writes them as JSON, following the same
 * path as customer records. Input is trimmed into StoredDoctor, checked, written with one
 * branch-limited INSERT or UPDATE and read back through read_doctor_by_id. kDoctorColumns fixes
 * the column order that map_doctor reads by position, so the two change together. Retired rows are
 * never listed, read, updated or retired again here.
 */
#include "domain/masters/doctors.h"

#include "domain/core/branch.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/time.h"

namespace tamro {

// Writes the nine Doctor fields; 9 is the number of add calls.
void to_json(Json& j, const Doctor& d) {
    JsonObjectWriter(j, 9)
        .add("id", d.id)
        .add("branch_id", d.branch_id)
        .add("name", d.name)
        .add("registration_no", d.registration_no)
        .add("hospital_or_clinic", d.hospital_or_clinic)
        .add("phone", d.phone)
        .add("notes", d.notes)
        .add("created_at", d.created_at)
        .add("updated_at", d.updated_at);
}

static constexpr const char* kDoctorColumns =
    "SELECT id, branch_id, name, registration_no, hospital_or_clinic, phone, notes, created_at, updated_at "
    "FROM doctors ";

// Nine positional reads in kDoctorColumns order, with opt_text for the four nullable columns;
// status reports any read that failed.
static Result<Doctor> map_doctor(const db::Stmt& s) {
    RowReader r(s);
    Doctor x{r.text(),     r.text(),     r.text(), r.opt_text(), r.opt_text(),
             r.opt_text(), r.opt_text(), r.text(), r.text()};
    TRY(r.status());
    return x;
}

// Trimmed input ready to bind; each optional is none for a blank entry and becomes NULL.
struct StoredDoctor {
    std::string name;
    std::optional<std::string> registration_no, hospital_or_clinic, phone, notes;
};

static StoredDoctor stored_values(const DoctorInput& in) {
    return StoredDoctor{trimmed(in.name), non_empty_trimmed(in.registration_no),
                        non_empty_trimmed(in.hospital_or_clinic), non_empty_trimmed(in.phone),
                        non_empty_trimmed(in.notes)};
}

// Only the name is required. Registration number and clinic are checked for length only; the phone
// is checked for its characters after its length.
static Status check(const StoredDoctor& v) {
    if (v.name.empty()) return validation("Doctor name is required");
    TRY(check_length("Doctor name", v.name, kMaxNameChars));
    TRY(check_length("Registration no.", v.registration_no, kMaxNameChars));
    TRY(check_length("Hospital or clinic", v.hospital_or_clinic, kMaxNameChars));
    TRY(check_length("Phone", v.phone, kMaxNameChars));
    TRY(check_length("Notes", v.notes, kMaxNotesChars));
    if (v.phone && !is_phone_text(*v.phone)) return validation("Phone has invalid characters");
    return {};
}

Status validate_doctor_input(const DoctorInput& in) { return check(stored_values(in)); }

// The search pattern matches the name ignoring case, or the registration number or phone. With no
// pattern, every live doctor of the branch qualifies. Rows come in name order before the page's
// limit and offset apply.
Result<std::vector<Doctor>> query_doctors(sqlite3* conn, const ListPage& page) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s, db::query_cached(conn,
                                            std::string(kDoctorColumns) +
                                                "WHERE branch_id = ?1 AND deleted_at IS NULL AND (?2 IS NULL OR "
                                                "name LIKE ?2 COLLATE NOCASE OR registration_no LIKE ?2 OR "
                                                "phone LIKE ?2) ORDER BY name COLLATE NOCASE LIMIT ?3 OFFSET ?4",
                                            branch, page.pattern, page.limit, page.offset));
    return collect_rows<Doctor>(s, map_doctor);
}

Result<std::optional<Doctor>> read_doctor_by_id(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(db::Stmt s,
               db::query_cached(conn, std::string(kDoctorColumns) +
                                          "WHERE id = ?1 AND branch_id = ?2 AND deleted_at IS NULL",
                                id, branch));
    return first_row<Doctor>(s, map_doctor);
}

// ?8 supplies both time stamps, so created_at equals updated_at on a new row; version and dirty
// start at 1.
Result<Doctor> insert_doctor(sqlite3* conn, const DoctorInput& in) {
    StoredDoctor v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    std::string id = new_id();
    TRY(db::execute(conn,
                    "INSERT INTO doctors (id, branch_id, name, registration_no, hospital_or_clinic, phone, notes, "
                    "created_at, updated_at, version, dirty) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, 1, 1)",
                    id, branch, v.name, v.registration_no, v.hospital_or_clinic, v.phone, v.notes,
                    now_timestamp()));
    return read_back(read_doctor_by_id(conn, id), "doctor vanished after insert");
}

// Overwrites every editable field, so a blank field clears the stored value; version rises by one
// and the row is marked dirty.
Result<Doctor> update_doctor_row(sqlite3* conn, const std::string& id, const DoctorInput& in) {
    StoredDoctor v = stored_values(in);
    TRY(check(v));
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(int64_t changed,
               db::execute(conn,
                           "UPDATE doctors SET name = ?1, registration_no = ?2, hospital_or_clinic = ?3, phone = ?4, "
                           "notes = ?5, updated_at = ?6, version = version + 1, dirty = 1 WHERE id = ?7 AND "
                           "branch_id = ?8 AND deleted_at IS NULL",
                           v.name, v.registration_no, v.hospital_or_clinic, v.phone, v.notes, now_timestamp(), id,
                           branch));
    // No changed row means the id is unknown, belongs to another branch, or is retired.
    if (changed == 0) return record_not_found("Doctor", id);
    return read_back(read_doctor_by_id(conn, id), "doctor vanished after update");
}

// Retires through retire_row, which also raises version; an id with no live doctor in this branch
// gives NotFound.
Status retire_doctor(sqlite3* conn, const std::string& id) {
    TRY_ASSIGN(std::string branch, current_branch_id(conn));
    TRY_ASSIGN(bool retired, retire_row(conn, "doctors", id, branch, now_timestamp()));
    if (!retired) return record_not_found("Doctor", id);
    return {};
}

}  // namespace tamro
