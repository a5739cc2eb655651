import { describe, expect, it } from "vitest";
import type { GrnSummary, GstSummary, StockSummary } from "../../api/types";
import { Dec } from "../../lib/decimal";
import {
  alertTone,
  collectionsText,
  gstLiability,
  gstText,
  outstandingText,
  pendingOrdersText,
  reorderText,
  returnsText,
  scheduleHText,
  stockText,
} from "./cardTexts";

const d = (v: string) => new Dec(v);
const gst = (over: Partial<GstSummary>) =>
  ({ net_cgst: "0", net_sgst: "0", net_igst: "0", outward_taxable: "0", inward_taxable: "0", ...over }) as GstSummary;
const grns = (...totals: string[]) => totals.map((grand_total) => ({ grand_total }) as GrnSummary);

describe("dashboard card texts", () => {
  // [case, text worked out, text expected]
  const cases: [string, () => string, string][] = [
    ["returns today", () => returnsText(d("120.50"), 2), "2 returns · subtracted from sales"],
    ["one return", () => returnsText(d("0.01"), 1), "1 return · subtracted from sales"],
    ["no returns", () => returnsText(d("0"), 0), "No returns today"],
    ["sales on credit", () => collectionsText(d("1234567.5")), "Plus ₹12,34,567.50 on credit"],
    ["no credit", () => collectionsText(d("0")), "All paid in full"],
    ["long overdue credit", () => outstandingText({ overdue90: d("150000"), customers: 3 }), "₹1,50,000.00 overdue 90+ days"],
    ["credit not yet overdue", () => outstandingText({ overdue90: d("0"), customers: 3 }), "3 customers with credit"],
    ["stock read", () => stockText({ total_skus: 12, total_batches: 40 } as StockSummary), "12 SKUs · 40 batches"],
    ["stock not yet read", () => stockText(undefined), "Loading…"],
    ["GST in and out", () => gstText(gst({ outward_taxable: "250000", inward_taxable: "1500" })), "Out ₹2.50 L · In ₹1.5 K"],
    ["GST not yet read", () => gstText(undefined), "—"],
    ["orders awaiting", () => pendingOrdersText({ count: 2, value: d("12345678") }, grns("5"), false), "₹1.23 Cr awaiting delivery"],
    ["no orders: today's purchases summed exactly", () => pendingOrdersText({ count: 0, value: d("0") }, grns("0.10", "0.20", "999.70"), false), "Today's purchases ₹1.0 K · 3 GRNs"],
    ["no orders, purchases not read", () => pendingOrdersText({ count: 0, value: d("0") }, undefined, true), "Today's purchases: could not load"],
    ["no orders, purchases pending", () => pendingOrdersText({ count: 0, value: d("0") }, undefined, false), "Today's purchases ₹0 · 0 GRNs"],
    ["Schedule H sales", () => scheduleHText({ count: 2, value: d("450") }), "₹450.00 value"],
    ["no Schedule H sales", () => scheduleHText({ count: 0, value: d("0") }), "No prescriptions yet"],
    ["items in auto-PO", () => reorderText(7), "7 items in auto-PO"],
    ["auto-PO empty or not read", () => reorderText(undefined), "Reorder to avoid stockouts"],
  ];
  it.each(cases)("%s", (_, text, expected) => expect(text()).toBe(expected));
});

describe("dashboard card figures", () => {
  it("owes the net of each GST head, summed exactly; nothing until read", () => {
    expect(gstLiability(gst({ net_cgst: "0.10", net_sgst: "0.20", net_igst: "-0.05" })).toFixed(2)).toBe("0.25");
    expect(gstLiability(undefined).isZero()).toBe(true);
  });

  it.each([
    [3, "red", "red"],
    [0, "red", "neutral"],
    [undefined, "amber", "neutral"],
  ] as const)("an alert counting %j is %s or neutral", (count, tone, expected) => {
    expect(alertTone(count, tone)).toBe(expected);
  });
});
