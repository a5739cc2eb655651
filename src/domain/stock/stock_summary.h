// Test hooks of the stock summary (domain/stock_summary.cpp); the summary
// itself is declared in domain/inventory.h.
#pragma once

#include <sqlite3.h>

#include <cstdint>

#include "domain/stock/inventory.h"

namespace tamro {

// The summary counted afresh, leaving the figures the connection keeps
// alone.
Result<StockSummary> recount_stock_summary(sqlite3* conn);

// How many times the connection has counted its kept figures in full
// (rather than from the rows its own writes changed).
int64_t stock_summary_full_counts(sqlite3* conn);

}  // namespace tamro
