// Reports on the stock on hand: its value batch by batch, and the products
// that have stock but have not sold for a while.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "util/error.h"
#include "util/json.h"
#include "util/json_writer.h"
#include "util/record.h"

struct sqlite3;

namespace tamro {

// The argument `query` of report_slow_moving_stock.
struct SlowMovingQuery {
    std::optional<int64_t> days_no_sale;  // default 60, clamped to 1..3650
    std::optional<int64_t> limit;         // default 200, clamped to 1..2000

    static constexpr const char* kName = "SlowMovingQuery";
    static auto fields() {
        return std::make_tuple(field("days_no_sale", &SlowMovingQuery::days_no_sale),
                               field("limit", &SlowMovingQuery::limit));
    }
};

struct SlowMovingRow {
    std::string product_id;
    std::string product_name;
    std::optional<std::string> manufacturer;
    std::optional<std::string> schedule;
    int64_t on_hand_base = 0;
    std::optional<std::string> last_sold_at;          // business date of the latest sale
    std::optional<int64_t> days_since_last_sale;      // from that date to today
    std::string stock_value_at_ptr;                   // on hand × newest batch's ptr, to 2 places
};

void to_json(Json& j, const SlowMovingRow& r);

// The argument `query` of report_stock_valuation: one page of the rows.
struct StockValuationQuery {
    // Rows whose product name, manufacturer or batch number holds this text,
    // case ignored; blank or absent: every row. The totals stay those of
    // every batch.
    std::optional<std::string> search;
    // The batch id of the last row of the page before (its `next`); absent:
    // the first page.
    std::optional<std::string> after;
    std::optional<int64_t> limit;  // default 500, clamped to 1..5000
    // Whether the reply carries the totals; default: on the first page only.
    std::optional<bool> totals;

    static constexpr const char* kName = "StockValuationQuery";
    static auto fields() {
        return std::make_tuple(field("search", &StockValuationQuery::search),
                               field("after", &StockValuationQuery::after),
                               field("limit", &StockValuationQuery::limit),
                               field("totals", &StockValuationQuery::totals));
    }
};

// Live batches with stock of live products, by product name (case ignored),
// then expiry date, then batch id. Rates that are not numbers value at zero.
// Hundreds of thousands of rows at a big store, written as JSON text as
// they are read:
//   {"rows": [{"product_id", "product_name", "manufacturer" (text or null),
//              "batch_id", "batch_no", "expiry_date", "qty_base" (integer),
//              "base_unit", "ptr", "mrp" (texts as stored: ptr per base unit,
//              mrp per pack), "value_at_cost" (ptr × qty_base, exact),
//              "value_at_mrp" (mrp ÷ base units per pack × qty_base, to 2
//              places half to even)}, ...],
//    "totals": {"batch_count", "total_qty_base" (integers), "value_at_cost",
//               "value_at_mrp" (exact sums of the rows)}}
// With a sink, the text is handed on to it in pieces as it is written and
// only the rest is returned (so the whole reply is never held at once); a
// sink that takes no more ends the read with an error.
Result<JsonText> stock_valuation(sqlite3* conn, TextSink* sink = nullptr);

// One page of the same rows, in the same order, for a table that fetches
// as it scrolls; its cost is that of the page (and of the totals when
// asked for), whatever the number of batches:
//   {"rows": [...as above, at most `limit`...],
//    "totals": {...as above, of every batch...} or null when not asked for,
//    "next": the `after` of the following page, or null after the last row}
// An `after` naming no batch of the branch is refused.
//
// A search is answered from texts of every batch in stock read once per
// state of the store and shared by the process's connections. With
// `prepare_search`, the first page without a search starts reading them on
// a connection of its own, so that the page's first search finds them.
Result<JsonText> stock_valuation_page(sqlite3* conn, const StockValuationQuery& query, bool prepare_search = false);

// How many times this process has read the search texts whole (tests).
int64_t stock_valuation_search_text_reads();

// Active live products with stock whose last sale is older than the
// cut-off (today minus the days), or that never sold; largest stock value
// first, equal values by product id. `today` is the business date.
Result<std::vector<SlowMovingRow>> slow_moving_stock(sqlite3* conn, const std::optional<SlowMovingQuery>& query,
                                                     const std::string& today);

}  // namespace tamro
