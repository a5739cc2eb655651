import { describe, expect, it } from "vitest";
import {
  computeDraftLine,
  computeDraftTotals,
  documentTotals,
  isInterState,
  lineFromDiscount,
  partDiscount,
  readPackQty,
  settlePayment,
  QTY_BELOW_ONE,
  QTY_NOT_WHOLE,
  type DraftLineFields,
} from "./billMath";

const batch = { batch_id: "b1", mrp: "120", gst_rate: "12" };

function line(over: Partial<DraftLineFields>): DraftLineFields {
  return {
    product: { conv_pack_to_base: 10, gst_rate: "18" },
    batches: [batch],
    batch_id: "b1",
    pack_qty: "1",
    pack_rate: "",
    discount_pct: "",
    gst_rate: "",
    ...over,
  };
}

const text = (v: { toFixed(n: number): string }) => v.toFixed(2);

describe("computeDraftLine", () => {
  // [case, line, inter-state, taxable, discount, cgst, sgst, igst, line total]
  const cases: [string, Partial<DraftLineFields>, boolean, string, string, string, string, string, string][] = [
    ["10.125 × 3 at 12 %: taxable half to even", { pack_rate: "10.125", pack_qty: "3", gst_rate: "12" }, false, "30.38", "0.00", "1.82", "1.82", "0.00", "34.02"],
    ["the same line inter-state: IGST at the full rate", { pack_rate: "10.125", pack_qty: "3", gst_rate: "12" }, true, "30.38", "0.00", "0.00", "0.00", "3.65", "34.03"],
    ["99.99 less 7.5 % at 5 %", { pack_rate: "99.99", discount_pct: "7.5", gst_rate: "5" }, false, "92.49", "7.50", "2.31", "2.31", "0.00", "97.11"],
    ["empty rate and GST: the batch's MRP and rate", { pack_qty: "2" }, false, "240.00", "0.00", "14.40", "14.40", "0.00", "268.80"],
    ["no batch, empty GST: the product's rate", { batch_id: "", pack_rate: "100" }, false, "100.00", "0.00", "9.00", "9.00", "0.00", "118.00"],
    ["rate not a number counts as 0", { pack_rate: "12a" }, false, "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"],
    ["quantity 2.7 counts as nothing, not as 2", { pack_qty: "2.7", pack_rate: "10" }, false, "0.00", "0.00", "0.00", "0.00", "0.00", "0.00"],
  ];
  it.each(cases)("%s", (_name, over, inter, taxable, discount, cgst, sgst, igst, total) => {
    const a = computeDraftLine(line(over), inter);
    expect([a.taxable, a.discount, a.cgst, a.sgst, a.igst, a.line_total].map(text)).toEqual([
      taxable,
      discount,
      cgst,
      sgst,
      igst,
      total,
    ]);
  });

  it("counts base units by the product's pack size", () => {
    expect(computeDraftLine(line({ pack_qty: "3" }), false).base_qty).toBe(30);
    expect(computeDraftLine(line({ pack_qty: "3", product: null }), false).base_qty).toBe(3);
  });
});

describe("computeDraftTotals", () => {
  it.each([
    ["124.50", "124", "-0.5"],
    ["125.50", "126", "0.5"],
    ["99.49", "99", "-0.49"],
  ])("a bill of %s before rounding comes to %s with round off %s", (pre, grand, roundOff) => {
    const t = computeDraftTotals([line({ pack_rate: pre, gst_rate: "0" })], false);
    expect(t.preRound.toFixed()).toBe(pre.replace(/0$/, ""));
    expect(t.grandTotal.toFixed()).toBe(grand);
    expect(t.roundOff.toFixed()).toBe(roundOff);
  });

  it("sums the lines; subtotal and discount from the unrounded gross", () => {
    const t = computeDraftTotals(
      [line({ pack_rate: "10.125", pack_qty: "3", gst_rate: "12" }), line({ pack_rate: "99.99", discount_pct: "7.5", gst_rate: "5" })],
      false,
    );
    expect(t.subtotal.toFixed()).toBe("130.365");
    // The posted discount sums the lines' rounded discounts (0 + 7.50), not gross − taxable (7.495).
    expect(t.discount.toFixed()).toBe("7.5");
    expect([t.taxable, t.cgst, t.sgst, t.igst, t.preRound].map(text)).toEqual(["122.87", "4.13", "4.13", "0.00", "131.13"]);
    expect(t.grandTotal.toFixed()).toBe("131");
  });
});

describe("a return line priced from its sold line", () => {
  it("1 of 2 packs at 50 with 10 off, 12 %: the part discount, then rupee rounding", () => {
    const one = lineFromDiscount(50, partDiscount("10", 2, 1), 12, false);
    const t = documentTotals([one]);
    expect([one.taxable, one.cgst, t.preRound].map(text)).toEqual(["45.00", "2.70", "50.40"]);
    expect(t.grandTotal.toFixed()).toBe("50");
    expect(t.roundOff.toFixed()).toBe("-0.4");
  });
});

describe("readPackQty", () => {
  it.each([
    ["2", 2],
    [" 3 ", 3],
    ["2.0", 2],
    ["007", 7],
  ])("%j is %d packs", (typed, qty) => {
    expect(readPackQty(typed)).toEqual({ ok: true, qty });
  });
  it.each([
    ["2.7", QTY_NOT_WHOLE],
    ["0.5", QTY_NOT_WHOLE],
    ["1e2", QTY_NOT_WHOLE],
    ["-1", QTY_NOT_WHOLE],
    ["0", QTY_BELOW_ONE],
    ["", QTY_BELOW_ONE],
  ])("%j is refused: %s", (typed, message) => {
    expect(readPackQty(typed)).toMatchObject({ ok: false, message });
  });
});

describe("isInterState", () => {
  it.each([
    ["27", "29", true],
    [" 27 ", "27", false],
    ["27", "", false],
    ["27", null, false],
    [null, "29", false],
  ])("store %j, party %j → %s", (store, party, inter) => {
    expect(isInterState(store, party)).toBe(inter);
  });
});

describe("settlePayment", () => {
  it.each([
    ["500", "432", "68", "0"],
    ["432", "432", "0", "0"],
    ["100", "432", "0", "332"],
    ["0", "432", "0", "432"],
    ["", "432", "0", "432"],
  ])("received %j of %s: change %s, credit due %s", (received, total, change, due) => {
    const p = settlePayment(received, total);
    expect(p.change.toFixed()).toBe(change);
    expect(p.creditDue.toFixed()).toBe(due);
  });
});
