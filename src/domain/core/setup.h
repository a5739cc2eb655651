// The store's set-up state: whether first-run setup has happened, and the
// store's branch; and the first-run setup itself.
#pragma once

#include <optional>
#include <string>
#include <tuple>

#include <sqlite3.h>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct SetupStatus {
    bool setup_complete = false;
    std::optional<std::string> branch_id;
    std::optional<std::string> branch_name;
};

inline void to_json(Json& j, const SetupStatus& s) {
    JsonObjectWriter(j, 3)
        .add("setup_complete", s.setup_complete)
        .add("branch_id", s.branch_id)
        .add("branch_name", s.branch_name);
}

// Never fails: an unreadable flag or branch reads as "not set up".
SetupStatus read_setup_status(sqlite3* conn);

struct StoreSetupInput {
    std::string name;
    std::string code;
    std::optional<std::string> owner_name;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> drug_license_no;
    std::optional<std::string> drug_license_expiry;
    std::string admin_username;
    std::string admin_full_name;
    std::string admin_email;
    std::optional<std::string> admin_password;

    static constexpr const char* kName = "StoreSetupInput";
    static auto fields() {
        using S = StoreSetupInput;
        return std::make_tuple(
            field("name", &S::name), field("code", &S::code), field("owner_name", &S::owner_name),
            field("address", &S::address), field("phone", &S::phone), field("email", &S::email),
            field("gstin", &S::gstin), field("state_code", &S::state_code),
            field("drug_license_no", &S::drug_license_no), field("drug_license_expiry", &S::drug_license_expiry),
            field("admin_username", &S::admin_username), field("admin_full_name", &S::admin_full_name),
            field("admin_email", &S::admin_email), field("admin_password", &S::admin_password));
    }
};

// Trims every text (optional blanks become none) and applies the setup's
// rules in order; the first failure is the error. The password is never
// trimmed: one that is blank after trimming becomes none (no password).
Result<StoreSetupInput> check_store_setup(const StoreSetupInput& in);

// Creates the branch, its administrator and the setup flags in one
// transaction on the locked connection. Refused once a live branch exists.
Result<SetupStatus> complete_store_setup(sqlite3* conn, const StoreSetupInput& checked);

}  // namespace tamro
