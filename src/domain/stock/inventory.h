// What is on the shelf: the stock list by batch and expiry, and the stock
// summary of the dashboard. Both only read; stock on hand comes from the
// per-batch balance kept beside the stock ledger (domain/stock.h).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct StockQuery {
    std::optional<std::string> q;
    std::optional<std::string> schedule;
    std::optional<bool> only_in_stock;
    std::optional<int64_t> expiring_within_days;
    std::optional<std::string> rack_id;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "StockQuery";
    static auto fields() {
        using Q = StockQuery;
        return std::make_tuple(field("q", &Q::q), field("schedule", &Q::schedule),
                               field("only_in_stock", &Q::only_in_stock),
                               field("expiring_within_days", &Q::expiring_within_days),
                               field("rack_id", &Q::rack_id), field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

// One batch of one product as the stock list shows it.
struct StockRow {
    std::string product_id;
    std::string product_name;
    std::optional<std::string> generic_name;
    std::optional<std::string> manufacturer;
    std::optional<std::string> schedule;
    std::string base_unit;
    std::optional<std::string> pack_unit;
    int64_t conv_pack_to_base = 1;  // as stored
    std::string batch_id;
    std::string batch_no;
    std::string expiry_date;
    std::string mrp;
    std::string ptr;
    int64_t qty_base = 0;
    int64_t qty_packs = 0;
    int64_t qty_loose = 0;
    // Whole days from now to the expiry date (truncated towards zero); none
    // when the stored expiry is not a date SQLite can read.
    std::optional<int64_t> days_to_expiry;
    std::optional<std::string> rack_code;
};
void to_json(Json& j, const StockRow& r);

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

// The page of the stock list: live batches of live products of the store's
// branch, ordered by days to expiry (unknown last), product name without
// regard to case, expiry date. q matches product name, generic name or batch
// number; the rack filter finds a batch in its own rack, or with none in
// its product's default rack. limit 1..5000 (default 1000), offset >= 0.
//
// A search text is answered from a snapshot of the live batches with the
// rows they list, kept per connection (a few milliseconds where the walk
// takes seconds). This connection's own writes are patched into it as they
// are recorded by temporary triggers; after another connection's write (or
// more writes than a patch takes) the walk is tried for a short while first
// (a common text fills its page quickly), and the snapshot is read whole
// again only when that is not enough. Without a search text the walk
// answers, or the snapshot when a search has read it and it is up to date
// (it is never read whole for such a list alone). Inside a transaction the
// walk always answers.
Result<std::vector<StockRow>> query_stock_rows(sqlite3* conn, const std::optional<StockQuery>& query);

// How long a search text may walk the batches before the snapshot is read
// (25 ms; tests set 0 so that the snapshot always answers).
void set_stock_search_walk_limit(std::chrono::milliseconds limit);

// How many times this connection has read the search snapshot whole (tests).
int64_t stock_search_snapshot_reads(sqlite3* conn);

struct DbState;

// Reads the search snapshot in the background, so that the first search of
// the process finds it ready: the connection starts recording its own
// writes now, and a thread reads the snapshot on a read-only connection of
// its own (one read transaction). The next list call takes it when nothing
// else has written to the store since and patches in this connection's
// writes; otherwise it is dropped and the search goes on as without it.
// Returns at once; commands are never kept waiting. The thread stops and is
// joined when the connection closes. `before_read` runs on the thread just
// before it reads (tests).
void start_stock_search_warmup(DbState& db, std::function<void()> before_read = {});

// Waits until the background read of this connection is done (tests): true
// when it left a snapshot to take; false when there is none or it failed.
bool wait_stock_search_warmup(sqlite3* conn);

// The dashboard figures over EVERY batch in stock (stock above 0) of a live
// product, with exact money sums, and the live active products below their
// reorder level.
Result<StockSummary> compute_stock_summary(sqlite3* conn);

}  // namespace tamro
