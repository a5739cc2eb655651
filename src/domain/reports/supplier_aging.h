// What the store still owes each supplier on posted goods received notes,
// by how far past due the notes are, after what the supplier's ledger shows
// as paid or returned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/error.h"
#include "util/json.h"

struct sqlite3;

namespace tamro {

struct SupplierAgingRow {
    std::string supplier_id;
    std::string supplier_name;
    std::optional<std::string> supplier_phone;
    std::optional<std::string> supplier_email;
    // Days past due: up to 30 (not yet due included), 31-60, 61-90, 91 and
    // over; each rounded to 2 places when written, the total the rounded sum
    // of the four unrounded buckets.
    std::string bucket_0_30, bucket_31_60, bucket_61_90, bucket_90_plus;
    std::string total_outstanding;
    int64_t grns_with_due = 0;  // notes aged, paid ones included
};

void to_json(Json& j, const SupplierAgingRow& r);

// Net payments and debit notes come off the oldest bucket first; suppliers
// with nothing left are not listed. Largest total first, equal totals by
// supplier id. `today` is the business date the days count from.
Result<std::vector<SupplierAgingRow>> supplier_aging(sqlite3* conn, const std::string& today);

}  // namespace tamro
