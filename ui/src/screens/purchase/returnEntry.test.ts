import { describe, expect, it } from "vitest";
import type { BatchForProduct, GrnLine, Product } from "../../api/types";
import { afterSupplierChange, blankReturnLine, returnBatchesLoaded, returnInput, returnProductChosen, rowsFromGrn } from "./returnEntry";
import type { ReturnDraftLine } from "./purchaseMath";

let n = 0;
const nextUid = () => `n${++n}`;
const row = (over: Partial<ReturnDraftLine>): ReturnDraftLine => ({ ...blankReturnLine("r"), ...over });
const para = { id: "p1", name: "Paracetamol 500" };
const batch = (batch_id: string, stock_base: number, gst_rate = "12") =>
  ({ batch_id, batch_no: `B-${batch_id}`, expiry_date: "2027-01-31", stock_base, gst_rate }) as BatchForProduct;

describe("a change of supplier", () => {
  // [case, rows as [from a GRN, quantity], asks, rows kept as uids]
  const cases: [string, [boolean, string][], boolean, string[]][] = [
    ["free-form rows stay, nothing asked", [[false, "2"], [false, ""]], false, ["r0", "r1"]],
    ["GRN rows without quantities go without asking", [[true, ""], [false, "1"]], false, ["r1"]],
    ["a GRN row with a quantity asks", [[true, "3"], [true, ""]], true, ["new"]],
  ];
  it.each(cases)("%s", (_, spec, ask, kept) => {
    const lines = spec.map(([grn, qty], i) => row({ uid: `r${i}`, product: para, grn_line_id: grn ? `gl${i}` : null, pack_qty: qty }));
    const r = afterSupplierChange(lines, () => "new");
    expect(r.ask).toBe(ask);
    expect(r.rows.map((l) => l.uid)).toEqual(kept);
  });
});

describe("a product chosen for return", () => {
  it("clears the batch and GRN line, and takes the product's GST only where none is typed", () => {
    const p = { ...para, gst_rate: "5", conv_pack_to_base: 10 } as Product;
    const typed = returnProductChosen(row({ grn_line_id: "gl", batch_id: "b", batch_no: "B", gst_rate: "18" }), p);
    expect(typed).toMatchObject({ grn_line_id: null, batches: null, batch_id: "", batch_no: "", expiry_date: "" });
    expect(typed.gst_rate).toBeUndefined();
    expect(returnProductChosen(row({}), p).gst_rate).toBe("5");
  });

  // [case, GST typed before, batches, batch chosen, GST taken, no stock]
  const loads: [string, boolean, BatchForProduct[] | null, string, string | undefined, boolean][] = [
    ["first batch with stock, its GST", false, [batch("b0", 0, "5"), batch("b1", 20, "12")], "b1", "12", false],
    ["a typed GST stays", true, [batch("b1", 20, "12")], "b1", undefined, false],
    ["no batch with stock", false, [batch("b0", 0)], "", undefined, true],
    ["batches not readable: no batch, nothing said", false, null, "", undefined, false],
  ];
  it.each(loads)("%s", (_, typed, batches, chosen, gst, noStock) => {
    const r = returnBatchesLoaded(typed, batches);
    expect([r.change.batch_id, r.change.gst_rate, r.noStock]).toEqual([chosen, gst, noStock]);
  });
});

describe("rows from a GRN and the input sent", () => {
  it("loads each GRN line with its batch and rate; a product that cannot be read counts one unit a pack", async () => {
    const gl = (id: string, product_id: string) =>
      ({ id, product_id, product_name: "", batch_id: `b-${id}`, batch_no: `B${id}`, expiry_date: null, pack_rate: "40", gst_rate: "12" }) as GrnLine;
    const rows = await rowsFromGrn(
      [gl("1", "p1"), gl("2", "gone")],
      async (id) => (id === "gone" ? Promise.reject(new Error("x")) : ({ id, conv_pack_to_base: 10 } as Product)),
      async () => [batch("x", 5)],
      nextUid,
    );
    expect(rows.map((r) => [r.grn_line_id, r.product?.name, r.product?.conv_pack_to_base, r.batch_id, r.expiry_date, r.pack_rate, r.pack_qty])).toEqual([
      ["1", "—", 10, "b-1", "", "40", ""],
      ["2", "—", 1, "b-2", "", "40", ""],
    ]);
  });

  it("sends whole quantities, a blank rate as 0 and blank texts as null", () => {
    const input = returnInput(
      { date: "", supplierId: "s1", grnId: "", reason: "EXPIRY", notes: "  " },
      [{ ...row({ product: para, batch_id: "b1", pack_rate: " ", gst_rate: "" }), qty: 3 }],
    );
    expect(input).toEqual({
      return_date: null,
      supplier_id: "s1",
      grn_id: null,
      reason: "EXPIRY",
      notes: null,
      lines: [{ grn_line_id: null, product_id: "p1", batch_id: "b1", pack_qty: 3, pack_rate: "0", gst_rate: null }],
    });
  });
});
