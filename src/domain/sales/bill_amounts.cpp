/*
 * Computes the amounts that bill_amounts.h declares. compute_line_amounts works out a percentage
 * discount and passes it to compute_line_amounts_from_discount, which gets its tax from
 * compute_line_tax. compute_document_totals adds up the finished lines, and settle_payment splits
 * the resulting grand total. Each division goes through div_round2, and any decimal overflow comes
 * back through TRY_ASSIGN as the error.
 */
#include "domain/sales/bill_amounts.h"

#include "util/text.h"

namespace tamro {

namespace {

const Decimal kZero{};
const Decimal kHundred = from_int(100);
const Decimal kTwoHundred = from_int(200);

Decimal max_zero(Decimal d) { return sign(d) < 0 ? Decimal{} : d; }

// a ÷ n rounded to 2 places, exactly once. While the exact quotient fits the
// division's 16 places it is taken as it is (keeping the places the values
// carry: 1200.00 ÷ 200 is 6.00, 1200 ÷ 200 is 6) and then rounded; beyond
// that the quotient is rounded straight to 2 places.
Result<Decimal> div_round2(Decimal a, Decimal n) {
    // Dividing by 100 or 200 adds at most 3 places to a value's scale, since 1/200 is 0.005.
    if (a.scale + 3 <= kDecimalDivPlaces) {
        TRY_ASSIGN(Decimal q, div(a, n));
        return round_dp(q, 2);
    }
    return div(a, n, 2);
}

}  // namespace

Result<LineTax> compute_line_tax(Decimal taxable_amount, Decimal gst_rate, bool inter_state) {
    TRY_ASSIGN(Decimal base, mul(taxable_amount, gst_rate));
    LineTax t;
    if (inter_state) {
        TRY_ASSIGN(t.igst_amount, div_round2(base, kHundred));
    } else {
        // Example: taxable 100.00 at 12 gives a base of 1200.00, so CGST and SGST are 6.00 each.
        // Because SGST is copied from CGST, the two halves are always equal.
        TRY_ASSIGN(t.cgst_amount, div_round2(base, kTwoHundred));
        t.sgst_amount = t.cgst_amount;
    }
    return t;
}

Result<LineAmounts> compute_line_amounts_from_discount(Decimal gross, Decimal discount_amount, Decimal gst_rate,
                                                       bool inter_state) {
    LineAmounts a;
    a.gross = gross;
    // The discount is rounded before it is subtracted, so taxable is gross less the discount as
    // written. Taxable is rounded again because gross itself is unrounded.
    a.discount_amount = round_dp(discount_amount, 2);
    TRY_ASSIGN(Decimal taxable, sub(gross, a.discount_amount));
    a.taxable_amount = round_dp(taxable, 2);
    TRY_ASSIGN(LineTax t, compute_line_tax(a.taxable_amount, gst_rate, inter_state));
    a.cgst_amount = t.cgst_amount;
    a.sgst_amount = t.sgst_amount;
    a.igst_amount = t.igst_amount;
    TRY_ASSIGN(Decimal s1, add(a.taxable_amount, a.cgst_amount));
    TRY_ASSIGN(Decimal s2, add(s1, a.sgst_amount));
    TRY_ASSIGN(a.line_total, add(s2, a.igst_amount));
    return a;
}

Result<LineAmounts> compute_line_amounts(Decimal pack_rate, int64_t pack_qty, Decimal discount_pct,
                                         Decimal gst_rate, bool inter_state) {
    // Example: 45.50 × 3 packs is 136.50; at 10% the discount is 13.65 and taxable is 122.85.
    TRY_ASSIGN(Decimal gross, mul(pack_rate, from_int(pack_qty)));
    TRY_ASSIGN(Decimal gp, mul(gross, discount_pct));
    TRY_ASSIGN(Decimal discount, div_round2(gp, kHundred));
    return compute_line_amounts_from_discount(gross, discount, gst_rate, inter_state);
}

Result<DocumentTotals> compute_document_totals(const std::vector<LineAmounts>& lines) {
    DocumentTotals t;
    for (const LineAmounts& l : lines) {
        // The totals add up the lines' rounded taxes, so the document tax is the sum of the line
        // taxes and is not recomputed from the total taxable.
        TRY_ASSIGN(t.subtotal, add(t.subtotal, l.gross));
        TRY_ASSIGN(t.discount_amount, add(t.discount_amount, l.discount_amount));
        TRY_ASSIGN(t.taxable_amount, add(t.taxable_amount, l.taxable_amount));
        TRY_ASSIGN(t.cgst_amount, add(t.cgst_amount, l.cgst_amount));
        TRY_ASSIGN(t.sgst_amount, add(t.sgst_amount, l.sgst_amount));
        TRY_ASSIGN(t.igst_amount, add(t.igst_amount, l.igst_amount));
    }
    TRY_ASSIGN(Decimal e1, add(t.taxable_amount, t.cgst_amount));
    TRY_ASSIGN(Decimal e2, add(e1, t.sgst_amount));
    TRY_ASSIGN(t.exact_total, add(e2, t.igst_amount));
    // Example: an exact total of 1234.50 rounds half to even to 1234, leaving a round_off of
    // −0.50.
    t.grand_total = round_dp(t.exact_total, 0);
    TRY_ASSIGN(t.round_off, sub(t.grand_total, t.exact_total));
    return t;
}

Result<PaymentSettlement> settle_payment(const std::optional<std::string>& mode,
                                         const std::optional<std::string>& received, Decimal grand_total) {
    PaymentSettlement p;
    TRY_ASSIGN(p.mode, normalize_payment_mode(mode));
    p.credit_mode = is_credit_mode(p.mode);
    if (received && !is_blank(*received)) {
        TRY_ASSIGN(p.received, parse_decimal_field("payment received", *received));
        if (sign(p.received) < 0) return validation("Payment received cannot be negative");
        if (normalize(p.received).scale > 2)
            return validation("Payment received cannot have more than two decimal places");
    } else {
        p.received = p.credit_mode ? kZero : grand_total;
    }
    // Example: total 500 and received 520 gives change 20, credit_due 0 and paid_part 500.
    // Received 300 gives credit_due 200 and paid_part 300.
    TRY_ASSIGN(Decimal owed, sub(grand_total, p.received));
    p.credit_due = max_zero(owed);
    p.change = max_zero(-owed);
    TRY_ASSIGN(Decimal paid, sub(grand_total, p.credit_due));
    p.paid_part = max_zero(paid);
    return p;
}

}  // namespace tamro
