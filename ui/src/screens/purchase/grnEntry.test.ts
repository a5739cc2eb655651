import { describe, expect, it } from "vitest";
import type { Product } from "../../api/types";
import { productChosen, rowsFromPendingOrder, unlinkedRows, withScannedProduct } from "./grnEntry";
import { blankGrnLine, type GrnDraftLine } from "./purchaseMath";

const product = (id: string, gst_rate: string | null = "12") =>
  ({ id, name: `Product ${id}`, gst_rate, conv_pack_to_base: 10 }) as Product;
let uid = 0;
const nextUid = () => `n${++uid}`;
const row = (over: Partial<GrnDraftLine>): GrnDraftLine => ({ ...blankGrnLine("r"), ...over });
const linked = row({ product: { id: "p1", name: "Product p1" }, gst_rate: "", po_line_id: "pol1", po_label: "PO-1 · 4 pending" });

describe("a product chosen into a row", () => {
  // [case, row before, product, expected change]
  const cases: [string, GrnDraftLine | undefined, Product, Partial<GrnDraftLine>][] = [
    ["an empty row takes the product's GST", row({}), product("p2", "5"), { gst_rate: "5", po_line_id: null, po_label: null }],
    ["a typed GST stays", row({ gst_rate: "18" }), product("p2", "5"), { po_line_id: null, po_label: null }],
    ["the same product keeps the order link", linked, product("p1"), { gst_rate: "12" }],
    ["another product ends the order link", linked, product("p3"), { gst_rate: "12", po_line_id: null, po_label: null }],
    ["a product without GST leaves the field blank", row({}), product("p2", null), { gst_rate: "", po_line_id: null, po_label: null }],
  ];
  it.each(cases)("%s", (_, before, p, change) => {
    const { product: chosen, ...rest } = productChosen(before, p);
    expect(chosen?.id).toBe(p.id);
    expect(rest).toEqual(change);
  });
});

describe("a scanned product", () => {
  it("fills the first row without a product, keeping the others", () => {
    const lines = [row({ uid: "a", product: { id: "p1", name: "x" } }), row({ uid: "b" }), row({ uid: "c" })];
    const after = withScannedProduct(lines, product("p9", "5"), nextUid);
    expect(after.map((l) => [l.uid, l.product?.id ?? null, l.gst_rate])).toEqual([
      ["a", "p1", ""],
      ["b", "p9", "5"],
      ["c", null, ""],
    ]);
  });

  it("adds a row at the end when every row has one", () => {
    const after = withScannedProduct([row({ uid: "a", product: { id: "p1", name: "x" } })], product("p9"), nextUid);
    expect(after.map((l) => l.product?.id)).toEqual(["p1", "p9"]);
    expect(after[1].uid).not.toBe("a");
  });
});

describe("rows from a pending order", () => {
  const po = {
    po_no: "PO-7",
    lines: [
      { id: "l1", product_id: "p1", pack_rate: "40", pending_qty: 3 },
      { id: "l2", product_id: "p2", pack_rate: "9", pending_qty: 0 },
      { id: "l3", product_id: "gone", pack_rate: "5", pending_qty: 2 },
    ],
  };

  it("loads the pending lines only, linked, and a product that cannot be read leaves its row blank", async () => {
    const rows = await rowsFromPendingOrder(po, async (id) => (id === "gone" ? Promise.reject(new Error("x")) : product(id, "12")), nextUid);
    expect(rows.map((r) => [r.product?.id ?? null, r.pack_qty, r.pack_rate, r.gst_rate, r.po_line_id, r.po_label])).toEqual([
      ["p1", "3", "40", "12", "l1", "PO-7 · 3 pending"],
      [null, "2", "5", "", "l3", "PO-7 · 2 pending"],
    ]);
    expect(new Set(rows.map((r) => r.uid)).size).toBe(2);
  });

  it("unlinking keeps every figure and drops the order lines", () => {
    expect(unlinkedRows([linked])).toEqual([{ ...linked, po_line_id: null, po_label: null }]);
  });
});
