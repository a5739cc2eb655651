// The texts of the dashboard's figure cards, worked out from the figures
// (dashboard.ts) and the replies they came from. A read that failed is the
// card's own business: these speak of the figures only.

import Decimal from "decimal.js";
import type { GrnSummary, GstSummary, StockSummary } from "../../api/types";
import { formatRupees } from "../../lib/money";
import { compactRupees, plural, sumOf } from "./dashboard";

/** The GST the month owes: the net central, state and integrated tax summed; 0 until read. */
export function gstLiability(gst: GstSummary | undefined): Decimal {
  return gst ? sumOf([gst.net_cgst, gst.net_sgst, gst.net_igst]) : sumOf([]);
}

/** Under today's returns. */
export function returnsText(returns: Decimal, count: number): string {
  return returns.gt(0) ? `${plural(count, "return")} · subtracted from sales` : "No returns today";
}

/** Under today's collections. */
export function collectionsText(credit: Decimal): string {
  return credit.gt(0) ? `Plus ${formatRupees(credit)} on credit` : "All paid in full";
}

/** Under the outstanding credit: what is long overdue, else how many owe. */
export function outstandingText(aging: { overdue90: Decimal; customers: number }): string {
  return aging.overdue90.gt(0)
    ? `${formatRupees(aging.overdue90)} overdue 90+ days`
    : `${aging.customers} customers with credit`;
}

/** Under the stock value. */
export function stockText(ss: StockSummary | undefined): string {
  return ss ? `${ss.total_skus} SKUs · ${ss.total_batches} batches` : "Loading…";
}

/** Under the month's GST: the taxable value out and in. */
export function gstText(gst: GstSummary | undefined): string {
  return gst ? `Out ₹${compactRupees(gst.outward_taxable)} · In ₹${compactRupees(gst.inward_taxable)}` : "—";
}

/**
 * Under the pending orders: their value while any wait, else today's
 * purchases (or that they could not be read).
 */
export function pendingOrdersText(
  pend: { count: number; value: Decimal },
  todayGrns: GrnSummary[] | undefined,
  grnsFailed: boolean,
): string {
  if (pend.count > 0) return `₹${compactRupees(pend.value)} awaiting delivery`;
  if (grnsFailed) return "Today's purchases: could not load";
  const purchases = sumOf((todayGrns ?? []).map((g) => g.grand_total));
  return `Today's purchases ₹${compactRupees(purchases)} · ${todayGrns?.length ?? 0} GRNs`;
}

/** Under the Schedule H sales of the day. */
export function scheduleHText(s: { count: number; value: Decimal }): string {
  return s.count > 0 ? `${formatRupees(s.value)} value` : "No prescriptions yet";
}

/** An alert's colour: its own while it counts anything, else neutral. */
export function alertTone<T extends "red" | "amber">(count: number | undefined, tone: T): T | "neutral" {
  return (count ?? 0) > 0 ? tone : "neutral";
}

/** Under the low-stock alert: how many items the auto-PO holds, else the advice. */
export function reorderText(autoPoItems: number | undefined): string {
  return (autoPoItems ?? 0) > 0 ? `${autoPoItems} items in auto-PO` : "Reorder to avoid stockouts";
}
