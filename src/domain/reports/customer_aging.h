// What each customer still owes on posted bills, by how old the bills are.
#pragma once

#include <string>

#include "util/error.h"
#include "util/json_writer.h"

struct sqlite3;

namespace tamro {

// [{"customer_id", "customer_name", "customer_phone", "customer_email",
// "bucket_0_30", "bucket_31_60", "bucket_61_90", "bucket_90_plus",
// "total_outstanding", "bills_with_due"}, ...]: per customer, the exact sums
// of the bills' credit due by age in days (up to 30, 31-60, 61-90, 91 and
// over; a bill dated after today, or with an unreadable date, is 0 days old).
// Largest total first; equal totals by customer id. `today` is the business
// date ("%Y-%m-%d") the ages count from.
Result<JsonText> customer_aging(sqlite3* conn, const std::string& today);

}  // namespace tamro
