// The stock summary of the dashboard, and its test hooks.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>

#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct StockSummary {
    int64_t total_skus = 0;
    int64_t total_batches = 0;
    int64_t total_qty_base = 0;
    std::string stock_value_at_mrp = "0";
    std::string stock_value_at_ptr = "0";
    int64_t batches_expiring_30d = 0;
    int64_t batches_expiring_60d = 0;
    int64_t batches_expiring_90d = 0;
    int64_t batches_expired = 0;  // in stock past their expiry date, in no window above
    int64_t low_stock_skus = 0;
};
void to_json(Json& j, const StockSummary& s);

// The dashboard figures over EVERY batch in stock (stock above 0) of a live
// product, with exact money sums, and the live active products below their
// reorder level.
Result<StockSummary> compute_stock_summary(sqlite3* conn);

// The summary counted afresh, leaving the figures the connection keeps
// alone.
Result<StockSummary> recount_stock_summary(sqlite3* conn);

// How many times the connection has counted its kept figures in full
// (rather than from the rows its own writes changed).
int64_t stock_summary_full_counts(sqlite3* conn);

}  // namespace tamro
