// Bulk repricing of stored batches: set, or change by a percentage, the MRP
// and purchase rate of every batch of the chosen products, in one
// transaction. The product rows themselves are not touched.
#pragma once

#include <optional>
#include <string>

#include "util/record.h"
#include "db/sqlite.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct BulkUpdateMrpRateInput {
    std::optional<std::string> product_id;    // when present, the only filter used
    std::optional<std::string> manufacturer;  // ASCII case-insensitive
    std::optional<std::string> schedule;      // exact
    std::optional<double> mrp_pct_change;     // 10 raises by ten per cent; 0 = no change
    std::optional<double> ptr_pct_change;
    std::optional<std::string> set_mrp;  // decimal text; wins over mrp_pct_change
    std::optional<std::string> set_ptr;
    std::optional<bool> only_in_stock;  // absent = true

    static constexpr const char* kName = "BulkUpdateMrpRateInput";
    static auto fields() {
        using B = BulkUpdateMrpRateInput;
        return std::make_tuple(field("product_id", &B::product_id), field("manufacturer", &B::manufacturer),
                               field("schedule", &B::schedule), field("mrp_pct_change", &B::mrp_pct_change),
                               field("ptr_pct_change", &B::ptr_pct_change), field("set_mrp", &B::set_mrp),
                               field("set_ptr", &B::set_ptr), field("only_in_stock", &B::only_in_stock));
    }
};

struct BulkUpdateResult {
    int64_t matched_products = 0;
    int64_t matched_batches = 0;
    int64_t updated_batches = 0;
};
void to_json(Json& j, const BulkUpdateResult& r);

// Resolves the branch, checks the input, and reprices in one transaction.
// The caller has checked that the signed-in user is an admin. Any failure
// (a bad input, a stored price to change that is not a number, a price that
// would turn negative, a database error) leaves every batch as it was.
Result<BulkUpdateResult> bulk_update_batch_prices(sqlite3* conn, const BulkUpdateMrpRateInput& in);

}  // namespace tamro
