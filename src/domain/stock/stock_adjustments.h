// Stock adjustments: corrections of batch stock outside buying and selling
// (a cycle count, a transfer out of the store, an expiry write-off, damage,
// opening stock, any other correction). An adjustment is posted when it is
// created, one stock row per line that changes stock, and cancelled by
// mirror rows. Adjustments carry no money. A count records what is, whatever
// the book says; a change that takes stock out of a batch (a reduction, or
// the cancellation of an increase) keeps the store's negative-stock policy as
// a sale does.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/record.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct StockAdjustmentLine {
    std::string id;
    std::string adjustment_id;
    int64_t line_no = 0;
    std::string product_id;
    std::optional<std::string> product_name;
    std::string batch_id;
    std::optional<std::string> batch_no;
    std::optional<std::string> expiry_date;
    int64_t on_hand_at_post = 0;  // not stored; always 0
    std::optional<int64_t> counted_qty;
    int64_t delta_base = 0;
    std::optional<std::string> rate_per_base;
    std::optional<std::string> notes;
};
void to_json(Json& j, const StockAdjustmentLine& l);

struct StockAdjustment {
    std::string id;
    std::string branch_id;
    std::string adjustment_no;
    std::string adjustment_date;
    std::string reason;
    std::optional<std::string> notes;
    std::string status;
    std::string created_at;
    std::string updated_at;
    std::optional<std::vector<StockAdjustmentLine>> lines;  // none: the header alone
};
void to_json(Json& j, const StockAdjustment& a);

struct StockAdjustmentLineInput {
    std::string product_id;
    std::string batch_id;
    std::optional<int64_t> counted_qty;
    std::optional<int64_t> delta_base;
    std::optional<std::string> rate_per_base;
    std::optional<std::string> notes;

    static constexpr const char* kName = "StockAdjustmentLineInput";
    static auto fields() {
        using L = StockAdjustmentLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("batch_id", &L::batch_id),
                               field("counted_qty", &L::counted_qty), field("delta_base", &L::delta_base),
                               field("rate_per_base", &L::rate_per_base), field("notes", &L::notes));
    }
};

struct StockAdjustmentInput {
    std::optional<std::string> adjustment_date;
    std::string reason;
    std::optional<std::string> notes;
    std::vector<StockAdjustmentLineInput> lines;

    static constexpr const char* kName = "StockAdjustmentInput";
    static auto fields() {
        using A = StockAdjustmentInput;
        return std::make_tuple(field("adjustment_date", &A::adjustment_date), field("reason", &A::reason),
                               field("notes", &A::notes), field("lines", &A::lines));
    }
};

struct StockAdjustmentListQuery {
    std::optional<std::string> q;
    std::optional<std::string> reason;
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<int64_t> limit;
    std::optional<int64_t> offset;

    static constexpr const char* kName = "StockAdjustmentListQuery";
    static auto fields() {
        using Q = StockAdjustmentListQuery;
        return std::make_tuple(field("q", &Q::q), field("reason", &Q::reason), field("from_date", &Q::from_date),
                               field("to_date", &Q::to_date), field("limit", &Q::limit), field("offset", &Q::offset));
    }
};

Result<std::vector<StockAdjustment>> list_stock_adjustment_headers(
    sqlite3* conn, const std::optional<StockAdjustmentListQuery>& query);
// The live adjustment of the store's branch with its lines, or none.
Result<std::optional<StockAdjustment>> read_stock_adjustment(sqlite3* conn, const std::string& id);
// Posts the adjustment in one transaction and reads it back.
Result<StockAdjustment> post_stock_adjustment(sqlite3* conn, const StockAdjustmentInput& in);
// Marks it CANCELLED and writes the mirror rows; replies the header. Where
// the store does not allow negative stock, a cancellation that would take a
// batch below what it holds is refused and changes nothing.
Result<StockAdjustment> cancel_stock_adjustment_row(sqlite3* conn, const std::string& id);

}  // namespace tamro
