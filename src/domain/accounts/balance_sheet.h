// The balance sheet: what the store owns and owes at the end of a day, and
// the stock at cost it counts (quantities per batch at their purchase rate),
// beside the reader of the cost each sale's stock rows recorded, which the
// profit and loss values the goods sold by.
//
// Every period is a span of local business days: a day's rows are those
// whose UTC `at` falls between its local midnight and the next one, and an
// entry's `date` is the local date of its `at`. Money is summed exactly and
// carried at four places, then written rounded to two.
// Nothing here writes.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/sqlite.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/json.h"
#include "util/record.h"
#include "util/text_hash.h"

namespace tamro {

// Base units per batch id. A year's sales move some hundred thousand
// batches in no order, so the movements are gathered first and folded into
// one sum per batch, sorted by id, which a pass over the batches in id
// order then meets without a lookup each. Ids in the form the store makes
// them (36 characters of lowercase hex in groups 8-4-4-4-12) are kept as
// two 64-bit words, whose order is the texts' order; any other id is kept
// by its text.
class BatchQuantities {
public:
    // Adds a movement of the batch; call fold() before reading.
    Status add(std::string_view batch, int64_t qty);
    // One sum per batch (nothing to do when nothing was added since); a
    // sum past the range of whole quantities fails with a Db error.
    Status fold();
    // The batch's sum, or null when it never moved. Quickest when asked in
    // increasing id order.
    const int64_t* find(std::string_view batch);
    size_t size() const { return words_.size() + texts_.size(); }
    bool empty() const { return size() == 0; }
    // Every batch id with its sum, in id order.
    std::vector<std::pair<std::string, int64_t>> entries() const;

private:
    struct Moved {
        uint64_t hi, lo;
        int64_t qty;
    };
    std::vector<Moved> words_;
    std::unordered_map<std::string, int64_t, TextHash, std::equal_to<>> texts_;
    size_t finger_ = 0;  // where the last find ended in words_
    bool folded_ = true;
};
// Adds each row's (batch_id, qty_delta) to the batch's quantity and folds
// them; a quantity that is not a whole number fails with a Db error.
Status add_batch_movements(db::Stmt& rows, BatchQuantities& into);
// The quantities at their batches' purchase rate per base unit, exactly,
// each batch's rate read once; a batch not found counts nothing, nor, with
// `live_only`, does a retired one.
Result<Decimal> value_at_cost(sqlite3* conn, BatchQuantities& qty, bool live_only);

// The sum, exactly, of what stock rows moved at the cost per base unit
// their posting recorded. Each row is (batch_id, qty_delta, cost): the
// quantity must be a whole number; a cost text that is not a number counts
// zero; a row without a cost (written outside the program) counts at its
// batch's purchase rate as it stands, retired or not (not found: zero).
// Those rows are summed per batch first, so each batch's rate is read once.
Result<Decimal> moved_at_recorded_cost(sqlite3* conn, db::Stmt& rows);

struct BalanceSheetQuery {
    std::optional<std::string> as_on;

    static constexpr const char* kName = "BalanceSheetQuery";
    static auto fields() { return std::make_tuple(field("as_on", &BalanceSheetQuery::as_on)); }
};

struct BalanceSheetLine {
    std::string label;
    std::string amount;
};

struct BalanceSheet {
    std::optional<std::string> as_on;
    std::vector<BalanceSheetLine> assets;       // stock, cash, bank, receivables
    std::vector<BalanceSheetLine> liabilities;  // payables
    std::string total_assets;
    std::string total_liabilities;
    std::string net_worth;
};

// What the store owns and owes at the end of the local day `as_on` (now
// when none): the live batches' stock at purchase rate, and the cash, bank,
// customer and supplier rows of the trial balance of the same day.
Result<BalanceSheet> build_balance_sheet(sqlite3* conn, const std::optional<BalanceSheetQuery>& query);
void to_json(Json& j, const BalanceSheet& b);

}  // namespace tamro
