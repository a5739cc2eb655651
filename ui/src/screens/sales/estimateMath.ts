// An estimate's figures on the page, priced as the backend prices the saved
// estimate: the typed rate (or 0), the discount percentage, the GST rate
// with the customer's CGST/SGST or IGST split, whole packs only, and the
// total rounded to whole rupees.

import { documentTotals, lineFromPercent, readPackQty, type DocumentTotals, type LineAmounts } from "./billMath";
import { readDecimal } from "../../lib/decimal";

export interface EstimateDraftLine {
  product: { id: string; name: string } | null;
  pack_qty: string;
  pack_rate: string;
  discount_pct: string;
  gst_rate: string;
}

export function estimateLineAmounts(l: EstimateDraftLine, interState: boolean): LineAmounts {
  return lineFromPercent(
    readDecimal(l.pack_rate),
    readPackQty(l.pack_qty).qty,
    readDecimal(l.discount_pct),
    readDecimal(l.gst_rate),
    interState,
  );
}

/** The totals of the lines that will be sent: those with a product and a whole quantity of 1 or more. */
export function estimateTotals(lines: EstimateDraftLine[], interState: boolean): DocumentTotals {
  return documentTotals(
    lines.filter((l) => l.product && readPackQty(l.pack_qty).ok).map((l) => estimateLineAmounts(l, interState)),
  );
}
