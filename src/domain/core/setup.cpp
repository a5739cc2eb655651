/*
 * Reports whether first-run setup has happened, checks setup input, and performs the setup.
 * read_setup_status reads the app_state flag and the first live branch, treating every error as
 * unset. check_store_setup trims and validates the input, and complete_store_setup expects that
 * checked result. It inserts the branch, its admin user and the app_state entries in one
 * transaction, refusing once any live branch exists.
 */
#include "domain/core/setup.h"

#include "db/sqlite.h"
#include "util/text.h"
#include "domain/core/users.h"
#include "util/input_limits.h"
#include "util/ids.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"

namespace tamro {

SetupStatus read_setup_status(sqlite3* conn) {
    SetupStatus st;
    {
        // Each failure here (prepare, step, missing row, non-text value) leaves setup_complete
        // false.
        auto s = db::prepare(conn, "SELECT value FROM app_state WHERE key = 'setup_complete'");
        if (s.ok()) {
            auto row = s->step();
            // The flag counts only when stored as the text "1"; an integer 1 reads as not set.
            if (row.ok() && *row && sqlite3_column_type(s->get(), 0) == SQLITE_TEXT) {
                st.setup_complete = s->text(0) == "1";
            }
        }
    }
    // The branch is the earliest-created live one. Errors or no branch leave branch_id and
    // branch_name empty.
    auto s = db::prepare(conn, "SELECT id, name FROM branches WHERE deleted_at IS NULL ORDER BY created_at LIMIT 1");
    if (s.ok()) {
        auto row = s->step();
        if (row.ok() && *row) {
            st.branch_id = s->opt_text(0);
            st.branch_name = s->opt_text(1);
        }
    }
    return st;
}

Result<StoreSetupInput> check_store_setup(const StoreSetupInput& in) {
    StoreSetupInput out;
    out.name = trimmed(in.name);
    out.code = trimmed(in.code);
    // Optional texts that are blank after trimming become none, so the later checks only see real
    // values.
    out.owner_name = non_empty_trimmed(in.owner_name);
    out.address = non_empty_trimmed(in.address);
    out.phone = non_empty_trimmed(in.phone);
    out.email = non_empty_trimmed(in.email);
    out.gstin = non_empty_trimmed(in.gstin);
    out.state_code = non_empty_trimmed(in.state_code);
    out.drug_license_no = non_empty_trimmed(in.drug_license_no);
    out.drug_license_expiry = non_empty_trimmed(in.drug_license_expiry);
    out.admin_username = trimmed(in.admin_username);
    out.admin_full_name = trimmed(in.admin_full_name);
    out.admin_email = trimmed(in.admin_email);
    // The password is used exactly as typed, as sign-in uses it; only a
    // blank one means "no password".
    if (in.admin_password && !is_blank(*in.admin_password)) out.admin_password = in.admin_password;

    // The rules run in this order, and the first failure is the one returned. Required names and
    // the branch code come first, then lengths, GSTIN, state code and the admin fields.
    if (out.name.empty()) return validation("Store name is required");
    if (out.code.empty()) return validation("Branch code is required");
    TRY(check_length("Store name", out.name, kMaxNameChars));
    TRY(check_length("Branch code", out.code, kMaxNameChars));
    TRY(check_length("Address", out.address, kMaxAddressChars));
    // Only the GSTIN's length is tested here, not its characters.
    if (out.gstin && out.gstin->size() != 15) return validation("GSTIN must be exactly 15 characters");
    if (out.state_code && !is_state_code(*out.state_code)) return validation("State code must be 2 digits");
    if (out.admin_username.empty()) return validation("Admin username is required");
    if (out.admin_full_name.empty()) return validation("Admin full name is required");
    if (out.admin_email.empty()) return validation("Admin email is required");
    // The email needs an '@' and at least three characters, so "a@b" passes. It is lowercased only
    // after it passes.
    if (out.admin_email.find('@') == std::string::npos || out.admin_email.size() < 3)
        return validation("Admin email looks invalid");
    out.admin_email = to_lower(out.admin_email);
    return out;
}

Result<SetupStatus> complete_store_setup(sqlite3* conn, const StoreSetupInput& in) {
    TRY_ASSIGN(db::Tx tx, db::begin(conn));
    // The live-branch count runs inside the same transaction as the inserts. A second setup
    // therefore finds the first branch and is refused before writing anything.
    TRY_ASSIGN(int64_t live, db::query_i64(conn, "SELECT COUNT(*) FROM branches WHERE deleted_at IS NULL"));
    if (live > 0) return validation("Setup already completed for this database");

    const std::string now = now_timestamp();
    const std::string branch_id = new_id();
    const std::string user_id = new_id();
    // With no password, hash stays empty. Hashing happens before any insert, so its failure
    // returns with nothing written.
    std::optional<std::string> hash;
    if (in.admin_password) {
        TRY_ASSIGN(std::string h, hash_password(*in.admin_password));
        hash = std::move(h);
    }

    // The branch and the admin row are both written with version 1 and dirty 1, and with the same
    // now stamp.
    TRY(db::execute(conn,
                    "INSERT INTO branches (id, name, code, gstin, state_code, drug_license_no, drug_license_expiry, "
                    "address, phone, email, owner_name, created_at, updated_at, version, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, 1, 1)",
                    branch_id, in.name, in.code, in.gstin, in.state_code, in.drug_license_no, in.drug_license_expiry,
                    in.address, in.phone, in.email, in.owner_name, now, now));
    TRY(db::execute(conn,
                    "INSERT INTO users (id, branch_id, username, password_hash, full_name, email, role, is_active, "
                    "created_at, updated_at, version, dirty) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 'admin', 1, ?7, ?8, 1, 1)",
                    user_id, branch_id, in.admin_username, hash, in.admin_full_name, in.admin_email, now, now));
    TRY(db::execute(conn, "UPDATE app_state SET value = '1', updated_at = ? WHERE key = 'setup_complete'", now));
    // INSERT OR REPLACE sets current_user_id whether or not the key already exists, making the new
    // admin the current user.
    TRY(db::execute(conn, "INSERT OR REPLACE INTO app_state (key, value, updated_at) VALUES ('current_user_id', ?, ?)",
                    user_id, now));
    TRY(tx.commit());
    log::info("tamro_lib::commands::setup", "setup completed", {{"branch_id", branch_id}});
    // The status is built from the ids and name just written, without reading them back.
    return SetupStatus{true, branch_id, in.name};
}

}  // namespace tamro
