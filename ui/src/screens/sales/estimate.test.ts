import { describe, expect, it } from "vitest";
import type { Estimate } from "../../api/types";
import { estimateLineAmounts, estimateTotals, type EstimateDraftLine } from "./estimateMath";
import { estimateText } from "./estimateText";

const line = (pack_qty: string, pack_rate: string, discount_pct: string, gst_rate: string, product = true): EstimateDraftLine => ({
  product: product ? { id: "p", name: "P" } : null,
  pack_qty,
  pack_rate,
  discount_pct,
  gst_rate,
});

describe("estimate figures, priced as the saved estimate", () => {
  it.each([
    // 2 × 100, 10 % off, 12 %: 180 + 2 × 10.80 = 201.60 → 202.
    [[line("2", "100", "10", "12")], false, { line: "201.6", cgst: "10.8", igst: "0", grand: "202", roundOff: "0.4" }],
    [[line("2", "100", "10", "12")], true, { line: "201.6", cgst: "0", igst: "21.6", grand: "202", roundOff: "0.4" }],
    // 99.99 at 7.5 % off and 5 %: 92.49 + 2 × 2.31 = 97.11 → 97.
    [[line("1", "99.99", "7.5", "5")], false, { line: "97.11", cgst: "2.31", igst: "0", grand: "97", roundOff: "-0.11" }],
    // Part packs, no quantity and lines without a product are not sent, so they add nothing.
    [[line("1", "10", "", "0"), line("1.5", "50", "", "0"), line("", "50", "", "0"), line("3", "50", "", "0", false)], false,
      { line: "10", cgst: "0", igst: "0", grand: "10", roundOff: "0" }],
  ])("%j inter-state %s", (lines, inter, want) => {
    const t = estimateTotals(lines, inter);
    expect({
      line: estimateLineAmounts(lines[0], inter).line_total.toString(),
      cgst: t.cgst.toString(),
      igst: t.igst.toString(),
      grand: t.grandTotal.toString(),
      roundOff: t.roundOff.toString(),
    }).toEqual(want);
  });
});

describe("estimate text", () => {
  const est = (name: string) =>
    ({
      estimate_no: "EST/1",
      estimate_date: "2026-12-01",
      customer_name_snapshot: null,
      valid_till: "2026-12-31",
      grand_total: "1234.5",
      lines: [{ product_name: name, pack_qty: 12, pack_rate: "102.25", line_total: "1234.5" }],
    }) as unknown as Estimate;

  it("keeps a space between every cell, a 36-character name included, and lines the columns up", () => {
    const name36 = "Amoxicillin Clavulanate 625 Tablets!";
    expect(name36).toHaveLength(36);
    const rows = estimateText(est(`${name36} extra`)).split("\n");
    expect(rows.slice(0, 3)).toEqual(["Estimate EST/1 dated 01/12/2026", "Valid till: 31/12/2026", ""]);
    const [header, rule, row] = rows.slice(3, 6);
    expect(row).toBe(`1     ${name36} 12     102.25     1234.5`);
    expect(header).toBe("S.No  Product                              Qty    Rate       Total");
    // Each column starts where its header does.
    for (const label of ["Qty", "Rate", "Total"]) expect(row[header.indexOf(label) - 1]).toBe(" ");
    expect(rule).toBe("-".repeat(73));
    expect(rows[rows.length - 1]).toBe("Total: ₹ 1234.5");
  });
});
