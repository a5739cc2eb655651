// What the GST return exports (GSTR-1, GSTR-3B, the Tally vouchers) share:
// their input and its bounds, the returns' date and number forms, the
// review CSVs' field form, sums per rate, place of supply and the loader of
// the posted sale bills. Nothing here writes to the store.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.h"
#include "util/date_range.h"
#include "util/decimal.h"
#include "util/error.h"
#include "util/record.h"

namespace tamro {

// The argument `input` of the three GST return exports. Every field is
// optional; it may also come as an array of the five values in this order.
struct GstrExportInput {
    std::optional<std::string> from_date;
    std::optional<std::string> to_date;
    std::optional<std::string> fp;
    std::optional<double> gt;
    std::optional<double> cur_gt;

    static constexpr const char* kName = "GstrExportInput";
    static auto fields() {
        using I = GstrExportInput;
        return std::make_tuple(field("from_date", &I::from_date), field("to_date", &I::to_date),
                               field("fp", &I::fp), field("gt", &I::gt), field("cur_gt", &I::cur_gt));
    }
};

// The period's bounds: trimmed, blank = open, each a real YYYY-MM-DD date
// ("From date must be a date written YYYY-MM-DD").
Result<DateBounds> gstr_bounds(const GstrExportInput& in);

// "2024-04-05" -> "05-04-2024"; any other text comes back trimmed.
std::string gstr_date(std::string_view date);

// The shortest plain text of a double, without exponent or trailing zeros:
// 100, 12.5, 0, -3.1.
std::string shortest_number_text(double v);

// One field of the review CSVs. Texts that hold a comma, a double quote, CR
// or LF are quoted (inner quotes doubled); a text starting with =, +, -, @,
// tab or CR gets a leading apostrophe first, so a spreadsheet never runs it.
void append_csv_text(std::string& out, std::string_view text);

struct RateTotals {
    Decimal taxable, cgst, sgst, igst;
};
// Adds each of the four sums; fails only on overflow.
Status add_rate_totals(RateTotals& into, const RateTotals& add);
Status subtract_rate_totals(RateTotals& from, const RateTotals& sub);

// A posted live sale bill of the branch and its lines' sums per rate.
struct PostedSaleBill {
    std::string id;
    std::string bill_no;
    std::string bill_date;
    bool is_inter_state = false;
    Decimal grand_total;
    Decimal round_off;
    std::optional<std::string> customer_gstin;       // as stored
    std::optional<std::string> customer_state_code;  // as stored
    std::string party_name;  // the customer's name trimmed, else the bill's name snapshot trimmed
    std::map<std::string, RateTotals> rate_totals;   // canonical rate text -> sums
};

// The sums per canonical rate of one document's lines: `lines` is a
// prepared statement of gst_rate and the four amounts, bound by ?1 to the
// document's id.
Status sum_lines_by_rate(db::Stmt& lines, std::string_view doc_id, std::map<std::string, RateTotals>& rates);

// The posted live sale bills with bill_date within the bounds, by bill date
// then bill number, handed over one at a time (memory stays flat over a
// year). `visit` may stop the walk by returning an error.
Status for_each_posted_sale_bill(sqlite3* conn, const std::string& branch, const DateBounds& bounds,
                                 const std::function<Status(const PostedSaleBill&)>& visit);

Result<std::vector<PostedSaleBill>> load_posted_sale_bills(sqlite3* conn, const GstrExportInput& in);

// A registered buyer: a GSTIN that is 15 bytes once trimmed.
bool is_registered_gstin(const std::optional<std::string>& gstin);

// The place of supply of a document: the customer's state code, trimmed,
// when not blank; else the store's. It must be two characters:
// Validation "Place-of-supply state code (2 digits) is missing on the seller
// branch — set it under Settings → Store info".
Result<std::string> place_of_supply(const std::optional<std::string>& customer_state_code,
                                    const std::optional<std::string>& store_state_code);

}  // namespace tamro
