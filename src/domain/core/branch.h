// The store's branch: the first live row of `branches` by creation time,
// its settings and its policies.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

// No live branch: Validation "Setup not completed — no branch found".
Result<std::string> current_branch_id(sqlite3* conn);

// Same lookup; no live branch is the database's no-rows error.
Result<std::string> first_branch_id(sqlite3* conn);

struct Branch {
    std::string id;
    std::string name;
    std::string code;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> drug_license_no;
    std::optional<std::string> drug_license_expiry;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> owner_name;
    int64_t fy_start_month = 4;
    std::string invoice_prefix;
    std::string default_currency;
    bool enforce_schedule_h_strict = true;
    bool allow_negative_stock = false;
    std::string gst_rounding_scope;
};

void to_json(Json& j, const Branch& b);

// The branch row by id; no row, or a column of the wrong type, is a Db error.
Result<Branch> read_branch(sqlite3* conn, const std::string& id);

struct StoreInfoUpdate {
    std::string name;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> drug_license_no;
    std::optional<std::string> drug_license_expiry;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> owner_name;

    static constexpr const char* kName = "StoreInfoUpdate";
    static auto fields() {
        using S = StoreInfoUpdate;
        return std::make_tuple(field("name", &S::name), field("gstin", &S::gstin), field("state_code", &S::state_code),
                               field("drug_license_no", &S::drug_license_no),
                               field("drug_license_expiry", &S::drug_license_expiry), field("address", &S::address),
                               field("phone", &S::phone), field("email", &S::email),
                               field("owner_name", &S::owner_name));
    }
};

struct PolicyUpdate {
    bool enforce_schedule_h_strict = true;
    bool allow_negative_stock = false;
    std::string gst_rounding_scope;
    int64_t fy_start_month = 4;
    std::string invoice_prefix;

    static constexpr const char* kName = "PolicyUpdate";
    static auto fields() {
        using P = PolicyUpdate;
        return std::make_tuple(field("enforce_schedule_h_strict", &P::enforce_schedule_h_strict),
                               field("allow_negative_stock", &P::allow_negative_stock),
                               field("gst_rounding_scope", &P::gst_rounding_scope),
                               field("fy_start_month", &P::fy_start_month),
                               field("invoice_prefix", &P::invoice_prefix));
    }
};

// Checks and normalises the input (texts trimmed, blanks to none) without
// touching the database; the first failing rule is the error.
Result<StoreInfoUpdate> check_store_info(const StoreInfoUpdate& in);
Result<PolicyUpdate> check_policy(const PolicyUpdate& in);

// The writes of checked input to the branch `id`, then the row read back.
Result<Branch> write_store_info(sqlite3* conn, const std::string& id, const StoreInfoUpdate& in);
Result<Branch> write_policy(sqlite3* conn, const std::string& id, const PolicyUpdate& in);

}  // namespace tamro
