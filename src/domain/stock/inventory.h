// What is on the shelf: the stock list by batch and expiry. It only reads;
// stock on hand comes from the per-batch balance kept beside the stock
// ledger (domain/stock/stock.h). The dashboard's stock summary is
// domain/stock/stock_summary.h.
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

// The page of the stock list: live batches of live products of the store's
// branch, ordered by days to expiry (unknown last), product name without
// regard to case, expiry date. q matches product name, generic name or batch
// number; the rack filter finds a batch in its own rack, or with none in
// its product's default rack. limit 1..5000 (default 1000), offset >= 0.
//
// A search text is answered from a snapshot of the live batches with the
// rows they list, kept per connection (a few milliseconds where the walk
// takes seconds). This connection's own writes are patched into it as they
// are recorded by temporary triggers. A search never waits for the snapshot
// to be read: when there is none to use (the first searches, or after
// another connection's write or more writes than a patch takes), it is read
// in the background (from the connection's second search on: a process that
// answers one command has no use for it), and meanwhile searches are
// answered by the quick query: the walk for a short while (a common text fills its page quickly),
// then the batches found from the text itself. Without a search text the
// walk answers, or the snapshot when one has been read and is up to date
// (it is never read for such a list alone). Inside a transaction the walk
// always answers. The snapshot is domain/stock/stock_list_cache.h.
Result<std::vector<StockRow>> query_stock_rows(sqlite3* conn, const std::optional<StockQuery>& query);

// How long a search text may walk the batches before its rows are found
// from the text (25 ms). Tests set 0 so that the snapshot always answers: a
// search then waits for the read it starts.
void set_stock_search_walk_limit(std::chrono::milliseconds limit);

}  // namespace tamro
