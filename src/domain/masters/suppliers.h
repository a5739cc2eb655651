// Suppliers: the wholesalers and distributors the store buys from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/masters/masters.h"
#include "util/json.h"

namespace tamro {

// One supplier row as read. Its members follow the column order map_supplier reads, so adding a
// field means changing both.
struct Supplier {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> drug_license_no;
    std::optional<std::string> drug_license_expiry;
    std::string opening_balance;
    int64_t payment_terms_days = 0;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Supplier& s);

// fields() pairs each JSON key with its member; the optional members may be left out of the input.
struct SupplierInput {
    std::string name;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> address;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> drug_license_no;
    std::optional<std::string> drug_license_expiry;
    // Kept as text, not a number: blank or absent stores "0", and anything else must parse as a
    // decimal.
    std::optional<std::string> opening_balance;
    // Absent means 0; values from 0 through 365 are accepted.
    std::optional<int64_t> payment_terms_days;
    std::optional<std::string> notes;

    static constexpr const char* kName = "SupplierInput";
    static auto fields() {
        using S = SupplierInput;
        return std::make_tuple(field("name", &S::name), field("gstin", &S::gstin), field("state_code", &S::state_code),
                               field("address", &S::address), field("phone", &S::phone), field("email", &S::email),
                               field("drug_license_no", &S::drug_license_no),
                               field("drug_license_expiry", &S::drug_license_expiry),
                               field("opening_balance", &S::opening_balance),
                               field("payment_terms_days", &S::payment_terms_days), field("notes", &S::notes));
    }
};

// A byte limit, checked before the character limit on the same name.
inline constexpr size_t kSupplierNameMaxBytes = 120;

// Runs the same trimming and checks as insert and update, without touching the database.
Status validate_supplier_input(const SupplierInput& in);

// Returns the live suppliers of the current branch sorted by name, one page at a time, optionally
// filtered by the page's search pattern.
Result<std::vector<Supplier>> query_supplier_rows(sqlite3* conn, const ListPage& page);
// The live supplier of the store's branch with this id, or none.
Result<std::optional<Supplier>> query_supplier_by_id(sqlite3* conn, const std::string& id);
// Returns the stored row as read back, with its new id.
Result<Supplier> insert_supplier(sqlite3* conn, const SupplierInput& in);
// Gives NotFound when no live supplier of this branch has the id.
Result<Supplier> update_supplier_row(sqlite3* conn, const std::string& id, const SupplierInput& in);
// Gives NotFound when no live supplier of this branch was retired.
Status retire_supplier(sqlite3* conn, const std::string& id);

}  // namespace tamro
