// Salesmen: counter staff a bill can name, and the commission report on what
// each of them sold. Unlike the other masters the list is not paged, the
// table has no `version`, and retiring an unknown id is no error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/masters/masters.h"
#include "util/date_range.h"
#include "util/json.h"

namespace tamro {

struct Salesman {
    std::string id;
    std::string branch_id;
    std::string name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::string commission_pct;
    bool is_active = true;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};
void to_json(Json& j, const Salesman& s);

struct SalesmanInput {
    std::string name;
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> commission_pct;  // decimal text, 0 to 100; absent or blank = "0"
    std::optional<bool> is_active;              // absent = active
    std::optional<std::string> notes;

    static constexpr const char* kName = "SalesmanInput";
    static auto fields() {
        using S = SalesmanInput;
        return std::make_tuple(field("name", &S::name), field("phone", &S::phone), field("email", &S::email),
                               field("commission_pct", &S::commission_pct), field("is_active", &S::is_active),
                               field("notes", &S::notes));
    }
};

struct SalesmanListQuery {
    std::optional<std::string> q;
    std::optional<bool> only_active;

    static constexpr const char* kName = "SalesmanListQuery";
    static auto fields() {
        return std::make_tuple(field("q", &SalesmanListQuery::q),
                               field("only_active", &SalesmanListQuery::only_active));
    }
};

struct SalesmanCommissionRow {
    std::string salesman_id;
    std::string salesman_name;
    std::string commission_pct;  // as stored
    int64_t bill_count = 0;
    std::string gross_sales;        // two decimals
    std::string commission_amount;  // two decimals
};
void to_json(Json& j, const SalesmanCommissionRow& r);

Status validate_salesman_input(const SalesmanInput& in);

Result<std::vector<Salesman>> query_salesmen(sqlite3* conn, const std::optional<SalesmanListQuery>& q);
// The live salesman of the store's branch with this id, or none.
Result<std::optional<Salesman>> read_salesman_by_id(sqlite3* conn, const std::string& id);
Result<Salesman> insert_salesman(sqlite3* conn, const SalesmanInput& in);
Result<Salesman> update_salesman_row(sqlite3* conn, const std::string& id, const SalesmanInput& in);
// Retiring an id with no live salesman changes nothing and is no error.
Status retire_salesman(sqlite3* conn, const std::string& id);

// Every live salesman of the branch with the posted sale bills naming him in
// the period, largest gross first. Money is summed and multiplied exactly.
Result<std::vector<SalesmanCommissionRow>> salesman_commission_report(sqlite3* conn,
                                                                      const std::optional<DateRange>& range);

}  // namespace tamro
