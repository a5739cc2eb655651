import { describe, expect, it } from "vitest";
import type { BillLine, BillSummary, ListQuery } from "../../api/types";
import { bumpLine, clampReturnQty, earlierReturnsOf, lineByBatch, lineForProduct, loadEarlierReturns, returnPreview, type ReturnQtys } from "./salesReturn";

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

describe("a bill returned in parts gives back its grand total", () => {
  // Six lines of 6.72 (rate 6, GST 12 %): 40.32, billed 40.
  const six = Array.from({ length: 6 }, (_, i) => line(`l${i}`, `p${i}`, `B${i}`, 1, "6", "0", "12"));
  const sale = { id: "S1", lines: six, is_inter_state: false, grand_total: "40" };
  // A posted return as list_bills replies it.
  const posted = (qtys: ReturnQtys, p: ReturnType<typeof returnPreview>, billId = "S1") =>
    ({
      bill_type: "RETURN",
      notes: JSON.stringify({ lines: Object.entries(qtys).map(([orig_line_id, return_pack_qty]) => ({ orig_line_id, return_pack_qty })), original_bill_id: billId }),
      taxable_amount: p.taxable.toString(),
      cgst_amount: p.cgst.toString(),
      sgst_amount: p.sgst.toString(),
      igst_amount: p.igst.toString(),
      grand_total: p.grandTotal.toString(),
    }) as BillSummary;

  it.each([
    ["line by line", [["l0"], ["l1"], ["l2"], ["l3"], ["l4"], ["l5"]], ["7", "6", "7", "7", "7", "6"]],
    ["in reverse order", [["l5"], ["l4"], ["l3"], ["l2"], ["l1"], ["l0"]], ["7", "6", "7", "7", "7", "6"]],
    ["in two halves", [["l0", "l1", "l2"], ["l3", "l4", "l5"]], ["20", "20"]],
    ["whole", [["l0", "l1", "l2", "l3", "l4", "l5"]], ["40"]],
  ])("%s", (_name, steps, want) => {
    const done: BillSummary[] = [posted({ x: 1 }, returnPreview(sale, {}), "another bill")];
    const got: string[] = [];
    for (const ids of steps) {
      const qtys = Object.fromEntries(ids.map((id) => [id, 1]));
      const p = returnPreview(sale, qtys, earlierReturnsOf("S1", done));
      expect(p.grandTotal.minus(p.preRound).equals(p.roundOff)).toBe(true);
      got.push(p.grandTotal.toString());
      done.push(posted(qtys, p));
    }
    expect(got).toEqual(want);
  });

  it("reads the earlier returns page by page, from the sale's date, of its customer", async () => {
    const queries: ListQuery[] = [];
    const page = new Array<BillSummary>(5000).fill(posted({ l0: 1 }, returnPreview(sale, { l0: 1 }), "other"));
    const mine = posted({ l1: 1 }, returnPreview(sale, { l1: 1 }));
    const earlier = await loadEarlierReturns({ id: "S1", customer_id: "C1", bill_date: "2026-03-02", created_at: "2026-03-01T20:00:00Z" }, async (q) => {
      queries.push(q);
      return q.offset === 0 ? page : [mine, { ...mine, notes: "not json" }];
    });
    expect(queries.map((q) => [q.bill_type, q.customer_id, q.from_date, q.offset])).toEqual([
      ["RETURN", "C1", "2026-03-01", 0],
      ["RETURN", "C1", "2026-03-01", 5000],
    ]);
    expect([earlier.exact.toString(), earlier.givenBack.toString(), earlier.packs]).toEqual(["6.72", "7", { l1: 1 }]);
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
