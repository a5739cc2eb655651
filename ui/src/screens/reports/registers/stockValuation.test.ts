import { describe, expect, it } from "vitest";
import type { StockValuation, StockValuationPage, StockValuationQuery } from "../../../api/types";
import { wholeStockValuation } from "./stockValuation";

const row = (i: number): StockValuation["rows"][number] => ({
  product_id: `p${i}`,
  product_name: `Product ${i}`,
  manufacturer: null,
  batch_id: `b${i}`,
  batch_no: `B${i}`,
  expiry_date: "2027-01-31",
  qty_base: 1,
  base_unit: "tab",
  ptr: "1",
  mrp: "2",
  value_at_cost: "1",
  value_at_mrp: "2",
});
const totals = { batch_count: 7, total_qty_base: 7, value_at_cost: "7", value_at_mrp: "14" };

/** A backend over `n` rows that pages as the command does. */
function backend(n: number) {
  const all = Array.from({ length: n }, (_, i) => row(i));
  const asked: StockValuationQuery[] = [];
  const page = async (q: StockValuationQuery): Promise<StockValuationPage> => {
    asked.push(q);
    const from = q.after === null ? 0 : all.findIndex((r) => r.batch_id === q.after) + 1;
    const rows = all.slice(from, from + (q.limit ?? 500));
    const more = from + rows.length < all.length;
    return { rows, totals: (q.totals ?? q.after === null) ? totals : null, next: more ? rows[rows.length - 1].batch_id : null };
  };
  return { all, asked, page };
}

describe("the whole stock valuation for the file", () => {
  it.each([
    [7, 3, 3],
    [6, 3, 2],
    [0, 3, 1],
    [1, 5000, 1],
  ])("%i rows by pages of %i: every row once, in order, in %i calls", async (n, size, calls) => {
    const b = backend(n);
    const v = await wholeStockValuation(b.page, size);
    expect(v.rows).toEqual(b.all);
    expect(v.totals).toEqual(totals);
    expect(b.asked).toHaveLength(calls);
    // The file ignores the search, and asks for the totals once.
    expect(b.asked.every((q) => q.search === null)).toBe(true);
    expect(b.asked.map((q) => q.totals)).toEqual([true, ...Array(calls - 1).fill(false)]);
  });

  it("stops on a reply that does not move on instead of looping", async () => {
    const stuck = async (): Promise<StockValuationPage> => ({ rows: [row(1)], totals, next: "b1" });
    await expect(wholeStockValuation(stuck, 1)).rejects.toThrow("did not move on");
  });
});
