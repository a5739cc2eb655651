// What each customer still owes on posted bills, by how old the bills are.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"

struct sqlite3;

namespace tamro {

struct CustomerAgingRow {
    std::string customer_id;
    std::string customer_name;
    std::optional<std::string> customer_phone;
    std::optional<std::string> customer_email;
    // Exact sums of the bills' credit due by age in days: up to 30, 31-60,
    // 61-90, 91 and over. A bill dated after today, or with an unreadable
    // date, is 0 days old.
    std::string bucket_0_30, bucket_31_60, bucket_61_90, bucket_90_plus;
    std::string total_outstanding;
    int64_t bills_with_due = 0;
};

void to_json(Json& j, const CustomerAgingRow& r);

// Largest total first; equal totals by customer id. `today` is the business
// date ("%Y-%m-%d") the ages count from.
Result<std::vector<CustomerAgingRow>> customer_aging(sqlite3* conn, const std::string& today);

}  // namespace tamro
