// The arithmetic of a priced, GST-exclusive document line and of its
// document's totals and payment: sale bills, estimates and sales returns all
// use it, each writing the results in its own text form.
//
// Everything is exact decimal arithmetic. "Rounded" means rounded once, half
// to even, to 2 places (0.125 -> 0.12, 0.135 -> 0.14); grand totals are
// rounded the same way to whole rupees with the difference in `round_off`.
// The functions here only compute: they check nothing a user typed (callers
// parse and bound their inputs first) and fail only when a value leaves the
// range of the decimal type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/accounts/payment_modes.h"
#include "util/decimal.h"
#include "util/error.h"

namespace tamro {

// ---- one line -------------------------------------------------------------------

struct LineAmounts {
    Decimal gross;            // rate × packs, not rounded (summed into subtotal)
    Decimal discount_amount;  // rounded
    Decimal taxable_amount;   // gross − discount, rounded
    Decimal cgst_amount;      // intra-state: taxable × rate ÷ 200, rounded; else 0
    Decimal sgst_amount;      // always equal to cgst_amount
    Decimal igst_amount;      // inter-state: taxable × rate ÷ 100, rounded; else 0
    Decimal line_total;       // taxable + the three taxes, not rounded again
};

struct LineTax {
    Decimal cgst_amount;
    Decimal sgst_amount;
    Decimal igst_amount;
};

// The GST on a taxable value: CGST = SGST = taxable × rate ÷ 200 each
// (intra-state) or IGST = taxable × rate ÷ 100 (inter-state), rounded.
Result<LineTax> compute_line_tax(Decimal taxable_amount, Decimal gst_rate, bool inter_state);

// A line priced by percentage: gross = rate × packs; discount = gross × pct
// ÷ 100, rounded; taxable = gross − discount, rounded; then the tax.
Result<LineAmounts> compute_line_amounts(Decimal pack_rate, int64_t pack_qty, Decimal discount_pct,
                                         Decimal gst_rate, bool inter_state);

// A line whose discount is already known in rupees (a return line takes its
// sold line's discount per pack × packs): the discount is rounded here, then
// taxable and tax as above.
Result<LineAmounts> compute_line_amounts_from_discount(Decimal gross, Decimal discount_amount, Decimal gst_rate,
                                                       bool inter_state);

// ---- the document --------------------------------------------------------------

struct DocumentTotals {
    Decimal subtotal;         // Σ gross
    Decimal discount_amount;  // Σ line discounts
    Decimal taxable_amount;
    Decimal cgst_amount;
    Decimal sgst_amount;
    Decimal igst_amount;
    Decimal exact_total;      // taxable + cgst + sgst + igst
    Decimal grand_total;      // exact_total rounded to whole rupees, half to even
    Decimal round_off;        // grand_total − exact_total, within ±0.50
};

Result<DocumentTotals> compute_document_totals(const std::vector<LineAmounts>& lines);

// ---- payment of a sale ---------------------------------------------------------

struct PaymentSettlement {
    std::string mode;       // normalised
    bool credit_mode = false;
    Decimal received;       // as received, change included
    Decimal change;         // received − total, not below 0
    Decimal credit_due;     // total − received, not below 0
    Decimal paid_part;      // total − credit_due, not below 0: what reached cash or bank
};

// Settles a sale of `grand_total`. The received text, when given and not
// blank, is read with parse_decimal_field under the label "payment
// received"; it may not be negative ("Payment received cannot be negative")
// nor carry more than two decimal places ("Payment received cannot have more
// than two decimal places"). Not given: 0 in a credit mode, the grand total
// in a paying mode.
Result<PaymentSettlement> settle_payment(const std::optional<std::string>& mode,
                                         const std::optional<std::string>& received, Decimal grand_total);

}  // namespace tamro
