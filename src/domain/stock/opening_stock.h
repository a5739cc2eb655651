// Opening stock: the goods already on the shelves when the store starts to
// use the system, entered once. Every line makes a new batch and one OPENING
// stock row into it; all lines are written in one transaction or none is.
// No document number, no money, no audit row.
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

struct OpeningStockLineInput {
    std::string product_id;
    std::string batch_no;
    std::optional<std::string> mfg_date;
    std::string expiry_date;
    std::string mrp;        // per pack
    std::string pack_rate;  // purchase rate per pack
    int64_t pack_qty = 0;

    static constexpr const char* kName = "OpeningStockLineInput";
    static auto fields() {
        using L = OpeningStockLineInput;
        return std::make_tuple(field("product_id", &L::product_id), field("batch_no", &L::batch_no),
                               field("mfg_date", &L::mfg_date), field("expiry_date", &L::expiry_date),
                               field("mrp", &L::mrp), field("pack_rate", &L::pack_rate),
                               field("pack_qty", &L::pack_qty));
    }
};

struct OpeningStockInput {
    std::optional<std::string> entry_date;
    std::optional<std::string> notes;
    std::vector<OpeningStockLineInput> lines;

    static constexpr const char* kName = "OpeningStockInput";
    static auto fields() {
        using O = OpeningStockInput;
        return std::make_tuple(field("entry_date", &O::entry_date), field("notes", &O::notes),
                               field("lines", &O::lines));
    }
};

struct OpeningStockResult {
    int64_t batches_created = 0;
    int64_t total_units = 0;  // base units
};
void to_json(Json& j, const OpeningStockResult& r);

Result<OpeningStockResult> post_opening_stock(sqlite3* conn, const OpeningStockInput& in);

}  // namespace tamro
