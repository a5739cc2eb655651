// The GST lines of a period, read in one place for every tax summary and
// return: the lines of live posted sale bills and sales returns by bill date,
// and of live posted purchase returns by return date. Each line carries its
// document, the party, the product's HSN code and the rate the line was
// taxed at, both as stored and in canonical form (12, 12.0 and 12.00 are one
// rate "12").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "util/date_range.h"
#include "util/decimal.h"
#include "util/error.h"

struct sqlite3;

namespace tamro {

inline constexpr std::string_view kGstLineSale = "SALE";
inline constexpr std::string_view kGstLineReturn = "RETURN";
inline constexpr std::string_view kGstLinePurchaseReturn = "PURCHASE_RETURN";

struct GstPeriodLine {
    std::string kind;  // kGstLineSale, kGstLineReturn or kGstLinePurchaseReturn

    // The document: bill, return bill or purchase return; its date is the
    // business day it belongs to (bill date, return date).
    std::string doc_id;
    std::string doc_no;
    std::string doc_date;
    bool is_inter_state = false;
    Decimal doc_total;  // the document's grand total

    // What a return takes back from: the sale bill of a sales return, the
    // goods received note of a purchase return (its number; the supplier's
    // invoice date). Absent for sales and for a purchase return without one.
    std::optional<std::string> orig_id;
    std::optional<std::string> orig_no;
    std::optional<std::string> orig_date;

    // The buyer (customer) or, for a purchase return, the supplier. GSTIN and
    // state code are trimmed; the GSTIN is empty for a walk-in or a party
    // without one, the state code absent when not recorded.
    std::optional<std::string> party_id;
    std::string party_name;
    std::string party_gstin;
    std::optional<std::string> party_state_code;

    int64_t line_no = 0;
    std::string product_id;
    std::string product_name;
    std::string hsn_code;   // the product's, as stored
    std::string gst_rate;   // the line's rate as stored
    std::string rate;       // canonical_rate_text(gst_rate)
    int64_t pack_qty = 0;
    int64_t base_qty = 0;
    // Stored amounts; a text that is not a number reads as zero. Positive as
    // stored for every kind: a return takes them off.
    Decimal taxable, cgst, sgst, igst, line_total;
};

// A rate as a number written without trailing zeros ("12.00" -> "12",
// "2.50" -> "2.5", " 5 " -> "5"); a text that is not a number stays as
// trimmed, so it still forms a group of its own.
std::string canonical_rate_text(std::string_view stored);

// What a reader needs besides the amounts. Without the product texts the
// lines come without product_name and hsn_code; out of order, the documents
// of a kind come in any order, each document's lines still one after
// another. Either makes the read lighter.
struct GstPeriodFields {
    bool product_texts = true;
    bool in_order = true;
};

// Calls `visit` for each line of the branch's period: sales, then sales
// returns, then purchase returns, each by date, document number and line
// number. The bounds are business days, both inclusive, and only those given
// filter. Any database failure ends the read with `Db`.
Status read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                       const std::function<void(const GstPeriodLine&)>& visit);
Status read_gst_period(sqlite3* conn, const std::string& branch_id, const DateBounds& bounds,
                       const GstPeriodFields& fields, const std::function<void(const GstPeriodLine&)>& visit);

}  // namespace tamro
