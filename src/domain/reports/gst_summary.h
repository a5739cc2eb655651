// GST summary (outward tax per rate, business and consumer buyers apart,
// input tax, the net per head) and HSN summary (sales per HSN code and rate),
// both net of the period's returns and read through read_gst_period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "util/date_range.h"
#include "util/error.h"
#include "util/json.h"

struct sqlite3;

namespace tamro {

struct GstRateRow {
    std::string gst_rate;  // canonical rate text
    std::string b2c_taxable, b2c_cgst, b2c_sgst, b2c_igst;
    std::string b2b_taxable, b2b_cgst, b2b_sgst, b2b_igst;
    int64_t bill_count = 0;  // sale bills with a line at this rate
};

struct GstSummary {
    std::vector<GstRateRow> by_rate;  // rate text in byte order
    std::string outward_taxable, outward_cgst, outward_sgst, outward_igst;
    std::string inward_taxable, inward_cgst, inward_sgst, inward_igst;  // two decimals, as typed into the return
    std::string net_cgst, net_sgst, net_igst;
};

struct HsnSummaryRow {
    std::string hsn_code;  // the product's, as stored
    std::string gst_rate;  // the lines' canonical rate text
    int64_t bill_count = 0;  // sale bills
    int64_t total_qty_packs = 0;
    std::string taxable_amount, cgst_amount, sgst_amount, igst_amount, total;  // rounded to 2 places
};

void to_json(Json& j, const GstRateRow& r);
void to_json(Json& j, const GstSummary& s);
void to_json(Json& j, const HsnSummaryRow& r);

// Sales less the period's sales returns, per rate the lines were taxed at; a
// line is B2B when its buyer's GSTIN is not blank. Input tax is the posted
// goods received notes by supplier invoice date less the period's posted
// purchase returns. Bounds must be real dates.
Result<GstSummary> build_gst_summary(sqlite3* conn, const std::optional<DateRange>& range);

// One row per (HSN code, rate), code then rate in byte order, sales less the
// period's sales returns.
Result<std::vector<HsnSummaryRow>> hsn_summary(sqlite3* conn, const std::optional<DateRange>& range);

}  // namespace tamro
