// The GSTR-3B summary: the boxes a store types into the monthly return by
// hand, as a small CSV text: 3.1(a), 4(A)(5), 6.1, then 3.1(c) and one 3.2
// row per place of supply. Every amount is written with two decimals.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>

#include "domain/gst/gstr_common.h"
#include "util/error.h"

namespace tamro {

// The period's exact sums. Outward = posted sale lines less the lines of
// the sales returns made in the period (by bill date); inward = posted goods
// received notes' lines (by supplier invoice date) less the lines of the
// purchase returns made in the period (by return date).
struct Gstr3bFigures {
    RateTotals outward;  // 3.1(a): taxable supplies (rates above 0 %)
    RateTotals nil_rated;  // 3.1(c): lines at 0 % (nil-rated and exempt)
    // 3.2: of 3.1(a), the inter-state supplies to unregistered buyers, by
    // place of supply (sales less their returns, 0 % lines left out).
    std::map<std::string, RateTotals> unregistered_inter_state;
    RateTotals inward;
    int64_t sales_returns = 0;
    Decimal sales_returns_taxable;
    int64_t purchase_returns = 0;
    Decimal purchase_returns_taxable;
};

Result<Gstr3bFigures> gstr3b_figures(sqlite3* conn, const GstrExportInput& in);

// The CSV text of the figures for the period's bounds.
std::string gstr3b_csv_text(const Gstr3bFigures& f, const DateBounds& bounds);

Result<std::string> build_gstr3b_csv(sqlite3* conn, const GstrExportInput& in);

}  // namespace tamro
