import { describe, expect, it } from "vitest";
import type { Bill } from "../../api/types";
import { billKindChips, billWhatsAppText, gstSummary } from "./billTexts";
import { checkDocLines } from "./docLines";

const line = (gst_rate: string, taxable: string, cgst: string, igst = "0") =>
  ({ gst_rate, taxable_amount: taxable, cgst_amount: cgst, sgst_amount: cgst, igst_amount: igst }) as Bill["lines"][number];

describe("GST summary", () => {
  it("groups by the rate text, sums exactly and orders by the rate's value", () => {
    // 0.1 + 0.2 as floats is 0.30000000000000004; ten lines of 0.105 would drift too.
    const rows = gstSummary({
      lines: [line("12", "0.1", "0.01"), line("5", "100.10", "2.50"), line("12", "0.2", "0.01"), line("0", "7", "0")],
    });
    expect(rows).toEqual([
      { rate: "0", taxable: "7.00", cgst: "0.00", sgst: "0.00", igst: "0.00" },
      { rate: "5", taxable: "100.10", cgst: "2.50", sgst: "2.50", igst: "0.00" },
      { rate: "12", taxable: "0.30", cgst: "0.02", sgst: "0.02", igst: "0.00" },
    ]);
  });

  it("keeps rates written differently apart, as stored", () => {
    expect(gstSummary({ lines: [line("12", "1", "0"), line("12.0", "2", "0")] }).map((r) => r.rate)).toEqual(["12", "12.0"]);
  });
});

describe("bill kind chips", () => {
  it.each([
    ["SALE", "POSTED", []],
    ["SALE", "CANCELLED", ["Cancelled"]],
    ["RETURN", "POSTED", ["Return"]],
  ])("%s %s → %j", (bill_type, status, labels) => {
    expect(billKindChips({ bill_type, status }).map((c) => c.label)).toEqual(labels);
  });
});

describe("WhatsApp text", () => {
  it("writes the walk-in as 'there', money with two decimals, and the credit due only when owed", () => {
    const bill = {
      bill_no: "INV/1", bill_date: "2026-12-01", customer_name_snapshot: null, grand_total: "1250", credit_due: "0",
      payment_mode: "UPI", lines: [{ line_no: 1, product_name: "", pack_qty: 2, line_total: "1250" }],
    } as unknown as Bill;
    expect(billWhatsAppText(bill)).toBe(
      "Hi there, here's your bill from us:\n\nBill: INV/1\nDate: 01/12/2026\n\n1. Item × 2 = ₹1,250.00\n\n" +
        "Grand total: ₹1,250.00\nPaid via: UPI\n\nThank you for visiting!",
    );
  });
});

describe("document lines before sending", () => {
  const l = (name: string | null, pack_qty: string) => ({ uid: name ?? "x", product: name ? { id: name, name } : null, pack_qty });
  it("sends the lines with a product, whole packs only", () => {
    const got = checkDocLines([l("A", "2"), l(null, ""), l("B", " 3 ")]);
    expect(got.ok && got.lines.map((x) => [x.uid, x.qty])).toEqual([["A", 2], ["B", 3]]);
  });

  it.each([
    [[l("A", "1.5")], "A: Quantity must be a whole number of packs"],
    [[l("A", "2"), l("B", "0")], "B: Quantity must be at least 1"],
    [[l("A", "")], "A: Quantity must be at least 1"],
    [[l(null, "3")], "Add at least one line with qty"],
  ])("%j is refused: %s", (lines, message) => {
    expect(checkDocLines(lines)).toEqual({ ok: false, message });
  });
});
