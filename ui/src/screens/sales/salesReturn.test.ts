import { describe, expect, it } from "vitest";
import type { BillLine } from "../../api/types";
import { bumpLine, clampReturnQty, lineByBatch, lineForProduct, returnPreview } from "./salesReturn";

const line = (id: string, product_id: string, batch_no: string, pack_qty: number, pack_rate: string, discount_amount: string, gst_rate: string) =>
  ({ id, product_id, batch_no, pack_qty, pack_rate, discount_amount, gst_rate, product_name: id }) as unknown as BillLine;

describe("refund preview, priced as the return is posted", () => {
  const lines = [line("a", "p1", "B1", 2, "50", "10", "12"), line("b", "p2", "B2", 3, "10", "1", "5")];
  it.each([
    // 1 of 2 packs at 50, discount 10, GST 12 %: 45 + 2 × 2.70 = 50.40 → 50.
    [false, { a: 1 }, { taxable: "45", cgst: "2.7", igst: "0", grandTotal: "50", roundOff: "-0.4" }],
    [true, { a: 1 }, { taxable: "45", cgst: "0", igst: "5.4", grandTotal: "50", roundOff: "-0.4" }],
    // A third of a rupee discount per pack: 1 × 10 − 0.33 = 9.67; tax 0.24 each → 10.15 → 10.
    [false, { b: 1 }, { taxable: "9.67", cgst: "0.24", igst: "0", grandTotal: "10", roundOff: "-0.15" }],
    [false, { a: 2, b: 3 }, { taxable: "119", cgst: "6.12", igst: "0", grandTotal: "131", roundOff: "-0.24" }],
    [false, {}, { taxable: "0", cgst: "0", igst: "0", grandTotal: "0", roundOff: "0" }],
  ])("inter-state %s, %j", (is_inter_state, qtys, want) => {
    const p = returnPreview({ lines, is_inter_state }, qtys);
    expect({
      taxable: p.taxable.toString(),
      cgst: p.cgst.toString(),
      igst: p.igst.toString(),
      grandTotal: p.grandTotal.toString(),
      roundOff: p.roundOff.toString(),
    }).toEqual(want);
    expect(p.count).toBe(Object.keys(qtys).length);
  });
});

describe("return quantities and scans", () => {
  it.each([
    ["3", 2, 2],
    ["-1", 2, 0],
    ["x", 2, 0],
    ["1.9", 2, 1],
  ])("typed %s of %i sold holds %i", (text, sold, want) => expect(clampReturnQty(text, sold)).toBe(want));

  const lines = [line("a", "p1", "AbC1", 1, "1", "0", "0"), line("b", "p1", "X2", 2, "1", "0", "0")];

  it("matches a batch whatever its letter case, and fills a product's lines in bill order", () => {
    expect(lineByBatch(lines, " abc1 ")?.id).toBe("a");
    expect(lineForProduct(lines, "p1", {})?.id).toBe("a");
    expect(lineForProduct(lines, "p1", { a: 1 })?.id).toBe("b");
    expect(lineForProduct(lines, "p1", { a: 1, b: 2 })?.id).toBe("a");
    expect(lineForProduct(lines, "p9", {})).toBeUndefined();
  });

  it("never raises a line past the packs sold", () => {
    const first = bumpLine(lines[1], {}, "Syrup");
    expect(first.qtys).toEqual({ b: 1 });
    expect(first.status).toEqual({ kind: "ok", text: "Syrup", detail: "return qty 1 of 2 · batch X2" });
    const full = bumpLine(lines[1], { b: 2 }, "Syrup");
    expect(full.qtys).toEqual({ b: 2 });
    expect(full.status.kind).toBe("warn");
  });
});
