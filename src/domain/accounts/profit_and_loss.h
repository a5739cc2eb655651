// The profit and loss statement of a period: sales less returns, the goods
// sold at cost, the expenses by category, the margins.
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
#include <vector>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json.h"

namespace tamro {

struct ExpenseCategoryTotal {
    std::string category;
    std::string amount;
};

struct StatementLine {
    std::string label;
    std::string amount;
    uint8_t indent = 0;
    bool emphasis = false;
};

// Every amount and percentage with exactly two decimals.
struct ProfitAndLoss {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::string revenue;
    std::string sale_returns;
    std::string net_revenue;
    std::string cogs;
    std::string gross_profit;
    std::string gross_margin_pct;
    std::string total_expenses;
    std::vector<ExpenseCategoryTotal> expenses_by_category;
    std::string net_profit;
    std::string net_margin_pct;
    std::vector<StatementLine> lines;
};

// Sales less returns (by bill date), the goods sold at their batches'
// purchase rate (by the local day of the stock movement), the posted
// expenses by category (by expense date), all exact.
Result<ProfitAndLoss> build_profit_and_loss(sqlite3* conn, const std::optional<DateRange>& range);
void to_json(Json& j, const ProfitAndLoss& p);

}  // namespace tamro
