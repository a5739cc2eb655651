// Customers: the store's registered buyers (regular patients, credit
// customers, businesses buying against a GSTIN).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/masters/masters.h"
#include "util/json.h"

namespace tamro {

// One customer row as read back. opening_balance and credit_limit are never none, because writes
// store "0" in their place.
struct Customer {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> address;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> date_of_birth;
    std::string opening_balance;
    std::string credit_limit;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Customer& c);

// Fields a caller supplies to create or edit a customer. The name is the only one not optional,
// and blank text in any optional field is treated as absent.
struct CustomerInput {
    std::string name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> address;
    std::optional<std::string> gstin;
    std::optional<std::string> state_code;
    std::optional<std::string> date_of_birth;
    std::optional<std::string> opening_balance;
    std::optional<std::string> credit_limit;
    std::optional<std::string> notes;

    static constexpr const char* kName = "CustomerInput";
    // Pairs each key with its member; the keys are the same names the JSON output uses.
    static auto fields() {
        using C = CustomerInput;
        return std::make_tuple(field("name", &C::name), field("phone", &C::phone), field("email", &C::email),
                               field("address", &C::address), field("gstin", &C::gstin),
                               field("state_code", &C::state_code), field("date_of_birth", &C::date_of_birth),
                               field("opening_balance", &C::opening_balance),
                               field("credit_limit", &C::credit_limit), field("notes", &C::notes));
    }
};

// Runs the same checks as insert and update, without touching the database.
Status validate_customer_input(const CustomerInput& in);

// Live customers of the current branch in name order, filtered and paged as page says.
Result<std::vector<Customer>> query_customers(sqlite3* conn, const ListPage& page);
// The live customer of the store's branch with this id, or none.
Result<std::optional<Customer>> read_customer_by_id(sqlite3* conn, const std::string& id);
Result<Customer> insert_customer(sqlite3* conn, const CustomerInput& in);
// Replaces all editable fields of a live customer of this branch; NotFound otherwise.
Result<Customer> update_customer_row(sqlite3* conn, const std::string& id, const CustomerInput& in);
Status retire_customer(sqlite3* conn, const std::string& id);

}  // namespace tamro
