import { describe, expect, it } from "vitest";
import type { AutoPoItem, BatchForProduct, Grn } from "../../api/types";
import {
  blankGrnLine,
  checkGrn,
  checkPoLines,
  checkReturnLines,
  grnLineAmounts,
  grnTotals,
  packSuggestion,
  poLineStatus,
  poTotal,
  returnTotals,
  STOCK_EXCEEDED,
  suggestionLines,
  suggestionValue,
  type GrnDraftLine,
  type GrnHeader,
  type PoDraftLine,
  type ReturnDraftLine,
} from "./purchaseMath";
import { grnText, suggestionText } from "./purchaseTexts";

const para = { id: "p1", name: "Paracetamol 500", gst_rate: "12", conv_pack_to_base: 10 };
const grnLine = (over: Partial<GrnDraftLine>): GrnDraftLine => ({ ...blankGrnLine("u"), product: para, ...over });
const t2 = (v: { toFixed(n: number): string }) => v.toFixed(2);

describe("GRN line amounts", () => {
  // [case, line, inter-state, taxable, cgst, sgst, igst, total]
  const cases: [string, Partial<GrnDraftLine>, boolean, string, string, string, string, string][] = [
    ["100 × 10 less 5 % at 12 %", { pack_rate: "100", pack_qty: "10", discount_pct: "5", gst_rate: "12" }, false, "950.00", "57.00", "57.00", "0.00", "1064.00"],
    ["the same inter-state", { pack_rate: "100", pack_qty: "10", discount_pct: "5", gst_rate: "12" }, true, "950.00", "0.00", "0.00", "114.00", "1064.00"],
    ["33.33 × 3 at 5 %: halves of 2.49975 round to 2.50", { pack_rate: "33.33", pack_qty: "3", gst_rate: "5" }, false, "99.99", "2.50", "2.50", "0.00", "104.99"],
    ["empty GST: the product's rate", { pack_rate: "10", pack_qty: "1" }, false, "10.00", "0.60", "0.60", "0.00", "11.20"],
    ["2.7 packs count as none, never as 2", { pack_rate: "10", pack_qty: "2.7" }, false, "0.00", "0.00", "0.00", "0.00", "0.00"],
  ];
  it.each(cases)("%s", (_, over, inter, taxable, cgst, sgst, igst, total) => {
    const a = grnLineAmounts(grnLine(over), inter);
    expect([t2(a.taxable), t2(a.cgst), t2(a.sgst), t2(a.igst), t2(a.line_total)]).toEqual([taxable, cgst, sgst, igst, total]);
  });

  it("rounds the grand total to rupees, counting rows without a product", () => {
    const t = grnTotals([grnLine({ pack_rate: "33.33", pack_qty: "3", gst_rate: "5" }), grnLine({ product: null })], false);
    expect([t2(t.grandTotal), t2(t.roundOff)]).toEqual(["105.00", "0.01"]);
    const typedOnly = grnTotals([grnLine({ product: null, pack_rate: "10", pack_qty: "1", gst_rate: "0" })], false);
    expect(t2(typedOnly.grandTotal)).toBe("10.00");
  });
});

const header: GrnHeader = {
  supplier_id: "s1",
  supplier_invoice_no: " INV-7 ",
  supplier_invoice_date: "2026-12-01",
  ref_no: "",
  payment_terms_days: "30 days",
  notes: "  ",
};
const complete = { batch_no: " B1 ", expiry_date: "2027-01-31", pack_qty: "10", pack_rate: "20", mrp: "30" };

describe("checkGrn", () => {
  // [case, header change, lines, refusal title]
  const refusals: [string, Partial<GrnHeader>, Partial<GrnDraftLine>[], string][] = [
    ["no supplier", { supplier_id: null }, [complete], "Pick a supplier"],
    ["blank invoice number", { supplier_invoice_no: "  " }, [complete], "Enter supplier invoice number"],
    ["no invoice date", { supplier_invoice_date: "" }, [complete], "Enter invoice date"],
    ["no row with a product", {}, [{ product: null, ...complete }], "Add at least one line"],
    ["a row without batch", {}, [complete, { ...complete, batch_no: " " }], "Complete the line for Paracetamol 500"],
    ["a row without expiry", {}, [{ ...complete, expiry_date: "" }], "Complete the line for Paracetamol 500"],
    ["quantity 2.7", {}, [{ ...complete, pack_qty: "2.7" }], "Paracetamol 500: Quantity must be a whole number of packs"],
    ["quantity 0.5", {}, [{ ...complete, pack_qty: "0.5" }], "Paracetamol 500: Quantity must be a whole number of packs"],
    ["free packs 1.5", {}, [{ ...complete, free_qty_packs: "1.5" }], "Paracetamol 500: Free packs must be a whole number"],
    ["no MRP", {}, [{ ...complete, mrp: "" }], "Enter MRP for Paracetamol 500"],
    ["MRP 0", {}, [{ ...complete, mrp: "0" }], "Enter MRP for Paracetamol 500"],
    ["rate with an exponent", {}, [{ ...complete, pack_rate: "1e3" }], "Paracetamol 500: Pack rate must be a number"],
    ["MRP in hex", {}, [{ ...complete, mrp: "0x10" }], "Paracetamol 500: MRP must be a number"],
    ["discount with grouping", {}, [{ ...complete, discount_pct: "1,5" }], "Paracetamol 500: Disc % must be a number"],
    ["GST with an exponent", {}, [{ ...complete, gst_rate: "1.2e1" }], "Paracetamol 500: GST % must be a number"],
  ];
  it.each(refusals)("refuses %s", (_, h, lines, title) => {
    const r = checkGrn({ ...header, ...h }, lines.map(grnLine));
    expect(r.ok ? null : r.refusal.title).toBe(title);
  });

  it("sends only rows with a product, texts as typed and defaults filled", () => {
    const r = checkGrn(header, [
      grnLine({ ...complete, free_qty_packs: "2", gst_rate: "5", po_line_id: "pol1" }),
      grnLine({ product: null, pack_rate: "9" }),
      grnLine({ ...complete, pack_qty: "4.0", pack_rate: "", discount_pct: "" }),
    ]);
    if (!r.ok) throw new Error(r.refusal.title);
    expect(r.input).toMatchObject({ supplier_invoice_no: "INV-7", ref_no: null, payment_terms_days: 30, notes: null });
    expect(r.input.lines).toEqual([
      { product_id: "p1", batch_no: "B1", mfg_date: null, expiry_date: "2027-01-31", pack_qty: 10, free_qty_packs: 2, pack_rate: "20", mrp: "30", discount_pct: null, gst_rate: "5", po_line_id: "pol1" },
      { product_id: "p1", batch_no: "B1", mfg_date: null, expiry_date: "2027-01-31", pack_qty: 4, free_qty_packs: 0, pack_rate: "0", mrp: "30", discount_pct: null, gst_rate: null, po_line_id: null },
    ]);
  });
});

const item = (over: Partial<AutoPoItem>): AutoPoItem => ({
  product_id: "p1", product_name: "Paracetamol 500", generic_name: null, manufacturer: null, base_unit: "tab",
  current_qty: 20, reorder_level: 100, suggested_qty: 180, conv_pack_to_base: 10, last_ptr: "2.1000",
  estimated_value: "378.00", ...over,
});

describe("auto PO in packs", () => {
  // [case, item, packs, pack rate, value]
  const cases: [string, Partial<AutoPoItem>, number, string | null, string][] = [
    ["180 tablets, 10 a strip", {}, 18, "21", "378.00"],
    ["15 tablets round up to 2 strips", { suggested_qty: 15 }, 2, "21", "42.00"],
    ["a pack of one unit", { conv_pack_to_base: 1, suggested_qty: 7 }, 7, "2.1", "14.70"],
    ["no usable conversion counts as 1", { conv_pack_to_base: 0, suggested_qty: 3 }, 3, "2.1", "6.30"],
    ["no last rate", { last_ptr: null }, 18, null, "0.00"],
  ];
  it.each(cases)("%s", (_, over, packs, rate, value) => {
    const s = packSuggestion(item(over));
    expect([s.packs, s.pack_rate, t2(s.value)]).toEqual([packs, rate, value]);
  });

  it("saves packs at the pack rate and values the group as the order will", () => {
    const items = [item({}), item({ product_id: "p2", suggested_qty: 5, conv_pack_to_base: 3, last_ptr: "0.333" })];
    expect(suggestionLines(items)).toEqual([
      { product_id: "p1", ordered_qty: 18, pack_rate: "21" },
      { product_id: "p2", ordered_qty: 2, pack_rate: "0.999" },
    ]);
    // 378 + 1.998, cut to paise as the stored order total is.
    expect(t2(suggestionValue(items))).toBe("379.99");
  });

  it("writes packs and base units in the supplier's text", () => {
    const text = suggestionText(
      { supplier_id: "s1", supplier_name: "Acme", supplier_email: null, supplier_phone: null, item_count: 1, estimated_value: "378", items: [item({})] },
      "",
    );
    expect(text).toContain("18 pk (180 tab)");
    expect(text).toContain("Total estimated: ₹ 378");
    expect(text.endsWith("Thanks,\nStore team")).toBe(true);
  });
});

describe("GRN text", () => {
  it("keeps a space between a full date cell and the quantity", () => {
    const g = {
      grn_no: "GRN-1", supplier_invoice_date: "2026-12-01", supplier_name: "", supplier_invoice_no: "INV-7",
      due_date: null, is_inter_state: true, subtotal: "100", discount_amount: "0", taxable_amount: "100",
      cgst_amount: "0", sgst_amount: "0", igst_amount: "12", round_off: "0", grand_total: "112",
      lines: [{ line_no: 1, product_name: "Paracetamol 500", batch_no: "B1", expiry_date: "2027-01-31", pack_qty: 10, free_qty_packs: 0, pack_rate: "10", line_total: "112" }],
    } as unknown as Grn;
    const lines = grnText(g).split("\n");
    expect(lines).toContain("Supplier: —");
    expect(lines).toContain("IGST:        INR 12");
    const row = lines.find((l) => l.startsWith("1 "))!;
    expect(row).toContain("2027-01-31 10     0      10         112");
  });
});

const batch = (id: string, stock_base: number): BatchForProduct => ({
  batch_id: id, batch_no: id.toUpperCase(), expiry_date: "2027-06-30", mrp: "30", gst_rate: "12",
  stock_base, stock_packs: Math.floor(stock_base / 10), stock_loose: stock_base % 10, days_to_expiry: 200,
});
const retLine = (over: Partial<ReturnDraftLine>): ReturnDraftLine => ({
  uid: "u", grn_line_id: null, product: para, batches: [batch("b1", 50)], batch_id: "b1", batch_no: "B1",
  expiry_date: "2027-06-30", pack_qty: "", pack_rate: "20", gst_rate: "12", ...over,
});

describe("purchase return", () => {
  // [case, rows as [qty, rate, gst], subtotal, gst, total]
  const previews: [string, [string, string, string][], string, string, string][] = [
    ["2 × 50.00 at 12 %", [["2", "50.00", "12"]], "100.00", "12.00", "112.00"],
    ["3 × 33.33 at 5 %: no rounding to rupees", [["3", "33.33", "5"]], "99.99", "5.00", "104.99"],
    ["a GST text with a letter counts as 0", [["1", "10", "1x"]], "10.00", "0.00", "10.00"],
  ];
  it.each(previews)("previews %s", (_, rows, subtotal, gst, total) => {
    const t = returnTotals(rows.map(([pack_qty, pack_rate, gst_rate]) => ({ pack_qty, pack_rate, gst_rate })));
    expect([t2(t.subtotal), t2(t.gst), t2(t.total)]).toEqual([subtotal, gst, total]);
  });

  // [case, rows, store allows negative stock, refusal or null]
  const checks: [string, Partial<ReturnDraftLine>[], boolean, string | null][] = [
    ["5 packs of a 50-unit batch", [{ pack_qty: "5" }], false, null],
    ["6 packs of a 50-unit batch", [{ pack_qty: "6" }], false, `Paracetamol 500: ${STOCK_EXCEEDED}`],
    ["above stock where the store allows negative stock", [{ pack_qty: "6" }], true, null],
    ["a batch no longer listed", [{ pack_qty: "1", batches: [] }], false, `Paracetamol 500: ${STOCK_EXCEEDED}`],
    ["quantity 2.7", [{ pack_qty: "2.7" }], false, "Paracetamol 500: Quantity must be a whole number of packs"],
    ["a rate with an exponent", [{ pack_qty: "1", pack_rate: "5e1" }], false, "Paracetamol 500: Pack rate must be a number"],
    ["a GST text with a letter", [{ pack_qty: "1", gst_rate: "1x" }], false, "Paracetamol 500: GST % must be a number"],
    ["only rows without quantity or batch", [{ pack_qty: "" }, { pack_qty: "2", batch_id: "" }], false, "Add at least one line with batch + qty > 0"],
  ];
  it.each(checks)("checks %s", (_, rows, allowNegative, refusal) => {
    const r = checkReturnLines(rows.map(retLine), allowNegative);
    expect(r.ok ? null : r.message).toBe(refusal);
  });
});

const poLine = (pack_qty: string, pack_rate: string, product: PoDraftLine["product"] = para): PoDraftLine => ({
  uid: "u", product, pack_qty, pack_rate, notes: "",
});

describe("purchase order entry", () => {
  // [case, rows, refusal or the quantities sent, estimated total]
  const cases: [string, PoDraftLine[], string | number[], string][] = [
    ["whole packs, a row at 0 and a row without product left out", [poLine("3", "40"), poLine("0", "5"), poLine("9", "1", null)], [3], "120.00"],
    ["a rate that is not a number leaves its row out of the total", [poLine("3", "40"), poLine("2", "abc")], [3, 2], "120.00"],
    ["half up at the paisa", [poLine("1", "0.125")], [1], "0.13"],
    ["2.5 packs", [poLine("2.5", "40")], "Paracetamol 500: Quantity must be a whole number of packs", "100.00"],
    ["only a product at 0", [poLine("0", "40")], "Add at least one line with qty", "0.00"],
  ];
  it.each(cases)("%s", (_, rows, expected, total) => {
    const r = checkPoLines(rows);
    expect(r.ok ? r.lines.map((l) => l.qty) : r.message).toEqual(expected);
    expect(poTotal(rows).toFixed(2)).toBe(total);
  });
});

describe("purchase order line status", () => {
  // [ordered, received, status]
  const cases: [number, number, string][] = [
    [10, 0, "PENDING"],
    [10, 4, "PARTIAL"],
    [10, 10, "DONE"],
    [10, 12, "DONE"],
  ];
  it.each(cases)("%i ordered, %i received: %s", (ordered_qty, received_qty, status) => {
    expect(poLineStatus({ ordered_qty, received_qty })).toBe(status);
  });
});
