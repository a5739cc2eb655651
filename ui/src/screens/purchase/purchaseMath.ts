// The arithmetic and the checks of the purchase screens: GRN lines priced as
// the backend posts them (so the preview is the saved figure), the GRN input
// built from the complete lines, auto-PO suggestions turned into packs, and
// the debit-note preview of a purchase return.

import Decimal from "decimal.js";
import type { AutoPoItem, BatchForProduct, GrnInput } from "../../api/types";
import { Dec, isDecimalText, readDecimal, round2 } from "../../lib/decimal";
import { documentTotals, lineFromPercent, readPackQty, type DocumentTotals, type LineAmounts } from "../sales/billMath";

// ---- GRN lines ---------------------------------------------------------------------------

export interface GrnProduct {
  id: string;
  name: string;
  gst_rate?: string | null;
  conv_pack_to_base?: number | null;
}

/** One row of the GRN entry; every text as typed. */
export interface GrnDraftLine {
  uid: string;
  product: GrnProduct | null;
  batch_no: string;
  expiry_date: string;
  pack_qty: string;
  free_qty_packs: string;
  pack_rate: string;
  mrp: string;
  discount_pct: string;
  gst_rate: string;
  po_line_id: string | null;
  po_label: string | null;
}

export const blankGrnLine = (uid: string): GrnDraftLine => ({
  uid,
  product: null,
  batch_no: "",
  expiry_date: "",
  pack_qty: "",
  free_qty_packs: "",
  pack_rate: "",
  mrp: "",
  discount_pct: "",
  gst_rate: "",
  po_line_id: null,
  po_label: null,
});

/** A row's amounts: the typed GST rate, else the product's; a quantity that is not whole counts as 0. */
export function grnLineAmounts(l: GrnDraftLine, interState: boolean): LineAmounts {
  const gst = l.gst_rate.trim() !== "" ? readDecimal(l.gst_rate) : readDecimal(l.product?.gst_rate);
  return lineFromPercent(readDecimal(l.pack_rate), readPackQty(l.pack_qty).qty, readDecimal(l.discount_pct), gst, interState);
}

/** Totals over every row on screen (a row without a product counts when numbers were typed into it). */
export function grnTotals(lines: GrnDraftLine[], interState: boolean): DocumentTotals {
  return documentTotals(lines.map((l) => grnLineAmounts(l, interState)));
}

/** The leading decimal digits of a text as a number, 0 when there are none. */
export function leadingInt(text: string): number {
  const m = /^\s*(\d+)/.exec(text);
  return m ? Number(m[1]) : 0;
}

export interface GrnHeader {
  supplier_id: string | null;
  supplier_invoice_no: string;
  supplier_invoice_date: string;
  ref_no: string;
  payment_terms_days: string;
  notes: string;
}

export type Refusal = { title: string; description?: string };
export type GrnCheck = { ok: true; input: GrnInput } | { ok: false; refusal: Refusal };

const isPositive = (text: string) => readDecimal(text).gt(0);
const nameOf = (l: GrnDraftLine) => l.product?.name || "this item";
const orNull = (t: string) => (t.trim() === "" ? null : t.trim());

/** The first typed amount of a line that is not a plain number ("1e3", "0x10"), as "<label> must be a number". */
function badAmount<L>(l: L, fields: [key: keyof L, label: string][]): string | null {
  for (const [key, label] of fields) {
    const t = String(l[key] ?? "");
    if (t.trim() !== "" && !isDecimalText(t)) return `${label} must be a number`;
  }
  return null;
}

const GRN_AMOUNTS: [keyof GrnDraftLine, string][] = [
  ["pack_rate", "Pack rate"],
  ["mrp", "MRP"],
  ["discount_pct", "Disc %"],
  ["gst_rate", "GST %"],
];

/**
 * The checks of "Save GRN", in order, then the input of the complete lines.
 * Quantities must be whole packs: 2.7 is refused naming the line, never sent
 * as 2; free packs likewise when given.
 */
export function checkGrn(h: GrnHeader, lines: GrnDraftLine[]): GrnCheck {
  const refuse = (title: string, description?: string): GrnCheck => ({ ok: false, refusal: { title, description } });
  if (!h.supplier_id) return refuse("Pick a supplier");
  if (h.supplier_invoice_no.trim() === "") return refuse("Enter supplier invoice number");
  if (h.supplier_invoice_date.trim() === "") return refuse("Enter invoice date");
  const withProduct = lines.filter((l) => l.product);
  if (withProduct.length === 0) return refuse("Add at least one line");
  const incomplete = withProduct.find((l) => l.batch_no.trim() === "" || l.expiry_date.trim() === "" || !isPositive(l.pack_qty));
  if (incomplete) {
    return refuse(
      `Complete the line for ${nameOf(incomplete)}`,
      "Batch number, expiry date and quantity are required on every line.",
    );
  }
  for (const l of withProduct) {
    const q = readPackQty(l.pack_qty);
    if (!q.ok) return refuse(`${nameOf(l)}: ${q.message}`);
    if (l.free_qty_packs.trim() !== "" && !/^\s*\d+(\.0*)?\s*$/.test(l.free_qty_packs)) {
      return refuse(`${nameOf(l)}: Free packs must be a whole number`);
    }
    const bad = badAmount(l, GRN_AMOUNTS);
    if (bad) return refuse(`${nameOf(l)}: ${bad}`);
  }
  const noMrp = withProduct.find((l) => !isPositive(l.mrp));
  if (noMrp) {
    return refuse(
      `Enter MRP for ${nameOf(noMrp)}`,
      "A batch saved without an MRP would bill at ₹0 — the sale screen prefills the rate from it.",
    );
  }
  return {
    ok: true,
    input: {
      supplier_id: h.supplier_id,
      supplier_invoice_no: h.supplier_invoice_no.trim(),
      supplier_invoice_date: h.supplier_invoice_date,
      ref_no: orNull(h.ref_no),
      payment_terms_days: leadingInt(h.payment_terms_days),
      notes: orNull(h.notes),
      lines: withProduct.map((l) => ({
        product_id: l.product!.id,
        batch_no: l.batch_no.trim(),
        mfg_date: null,
        expiry_date: l.expiry_date,
        pack_qty: readPackQty(l.pack_qty).qty,
        free_qty_packs: leadingInt(l.free_qty_packs),
        pack_rate: l.pack_rate.trim() === "" ? "0" : l.pack_rate,
        mrp: l.mrp.trim() === "" ? "0" : l.mrp,
        discount_pct: l.discount_pct.trim() === "" ? null : l.discount_pct,
        gst_rate: l.gst_rate.trim() === "" ? null : l.gst_rate,
        po_line_id: l.po_line_id,
      })),
    },
  };
}

// ---- automatic purchase order ---------------------------------------------------------------

/** A suggestion in packs: whole packs covering the suggested base units, priced per pack. */
export interface PackSuggestion {
  packs: number;
  /** The last rate per pack (rate per base unit × units per pack), or null without a last rate. */
  pack_rate: string | null;
  /** packs × pack rate, the value the saved order holds. */
  value: Decimal;
}

const convOf = (item: Pick<AutoPoItem, "conv_pack_to_base">) => {
  const c = Math.trunc(Number(item.conv_pack_to_base ?? 1));
  return Number.isFinite(c) && c >= 1 ? c : 1;
};

/** An order's value as the backend writes it: cut (not rounded) to paise. */
export const cut2 = (d: Decimal.Value) => new Dec(d).toDecimalPlaces(2, Decimal.ROUND_DOWN);

/** packs = ⌈suggested ÷ units per pack⌉; pack rate = last rate × units per pack. */
export function packSuggestion(item: Pick<AutoPoItem, "suggested_qty" | "last_ptr" | "conv_pack_to_base">): PackSuggestion {
  const conv = convOf(item);
  const packs = Math.ceil(Math.max(0, item.suggested_qty) / conv);
  const ptr = item.last_ptr == null || item.last_ptr.trim() === "" ? null : readDecimal(item.last_ptr, NaN);
  if (ptr === null || ptr.isNaN()) return { packs, pack_rate: null, value: new Dec(0) };
  const rate = ptr.times(conv);
  return { packs, pack_rate: rate.toFixed(), value: rate.times(packs) };
}

/** "{packs} pk ({suggested_qty} {base_unit})". */
export const packsCaption = (item: Pick<AutoPoItem, "suggested_qty" | "base_unit" | "last_ptr" | "conv_pack_to_base">) =>
  `${packSuggestion(item).packs} pk (${item.suggested_qty} ${item.base_unit})`;

/** A group's (or every group's) value in packs, as the saved orders total it. */
export function suggestionValue(items: Pick<AutoPoItem, "suggested_qty" | "last_ptr" | "conv_pack_to_base">[]): Decimal {
  return cut2(items.reduce<Decimal>((acc, it) => acc.plus(packSuggestion(it).value), new Dec(0)));
}

/** The lines a suggestion group is saved as: packs at the pack rate. */
export function suggestionLines(items: AutoPoItem[]) {
  return items.map((it) => {
    const s = packSuggestion(it);
    return { product_id: it.product_id, ordered_qty: s.packs, pack_rate: s.pack_rate };
  });
}

// ---- purchase returns -------------------------------------------------------------------------

export interface ReturnDraftLine {
  uid: string;
  grn_line_id: string | null;
  product: { id: string; name: string; gst_rate?: string | null; conv_pack_to_base?: number | null } | null;
  /** The product's live batches (for the choice and the stock check); null while unknown. */
  batches: BatchForProduct[] | null;
  batch_id: string;
  batch_no: string;
  expiry_date: string;
  pack_qty: string;
  pack_rate: string;
  gst_rate: string;
}

export function returnLineGross(l: Pick<ReturnDraftLine, "pack_qty" | "pack_rate">): Decimal {
  return readDecimal(l.pack_rate).times(readDecimal(l.pack_qty));
}

/** The debit-note preview: GST in two halves, each rounded to paise; the total is not rounded to rupees. */
export function returnTotals(lines: Pick<ReturnDraftLine, "pack_qty" | "pack_rate" | "gst_rate">[]) {
  let subtotal = new Dec(0);
  let gst = new Dec(0);
  for (const l of lines) {
    const gross = returnLineGross(l);
    const half = round2(gross.times(readDecimal(l.gst_rate)).div(200));
    subtotal = subtotal.plus(gross);
    gst = gst.plus(half.times(2));
  }
  return { subtotal, gst, total: subtotal.plus(gst) };
}

/** A row's total: quantity × rate × (1 + GST ÷ 100). */
export function returnLineTotal(l: Pick<ReturnDraftLine, "pack_qty" | "pack_rate" | "gst_rate">): Decimal {
  return returnTotals([l]).total;
}

export const STOCK_EXCEEDED = "Qty must not exceed on-hand stock";

/** The batches a free-form row may return from: those with stock. */
export const batchesWithStock = (batches: BatchForProduct[]) => batches.filter((b) => b.stock_base > 0);

export type ReturnCheck =
  | { ok: true; lines: (ReturnDraftLine & { qty: number })[] }
  | { ok: false; message: string };

/**
 * The rows to send: those with a product, a batch and a quantity. A quantity
 * that is not a whole number of packs, or (unless the store allows negative
 * stock) above the chosen batch's stock, stops the post naming the line.
 */
export function checkReturnLines(lines: ReturnDraftLine[], allowNegativeStock: boolean): ReturnCheck {
  const out: (ReturnDraftLine & { qty: number })[] = [];
  for (const l of lines) {
    if (!l.product || !l.batch_id || !readDecimal(l.pack_qty).gt(0)) continue;
    const name = l.product.name || "this item";
    const q = readPackQty(l.pack_qty);
    if (!q.ok) return { ok: false, message: `${name}: ${q.message}` };
    const bad = badAmount(l, [["pack_rate", "Pack rate"], ["gst_rate", "GST %"]]);
    if (bad) return { ok: false, message: `${name}: ${bad}` };
    if (!allowNegativeStock) {
      const batch = l.batches?.find((b) => b.batch_id === l.batch_id);
      const conv = Math.max(1, Math.trunc(Number(l.product.conv_pack_to_base ?? 1)) || 1);
      if (!batch || q.qty * conv > batch.stock_base) return { ok: false, message: `${name}: ${STOCK_EXCEEDED}` };
    }
    out.push({ ...l, qty: q.qty });
  }
  if (out.length === 0) return { ok: false, message: "Add at least one line with batch + qty > 0" };
  return { ok: true, lines: out };
}

/** A line's progress: nothing received, all of it, or part. */
export const poLineStatus = (l: { ordered_qty: number; received_qty: number }) =>
  l.received_qty <= 0 ? "PENDING" : l.received_qty >= l.ordered_qty ? "DONE" : "PARTIAL";

// ---- purchase order entry -------------------------------------------------------------------

export interface PoDraftLine {
  uid: string;
  product: { id: string; name: string } | null;
  pack_qty: string;
  pack_rate: string;
  notes: string;
}

const hasQty = (l: { product: unknown; pack_qty: string }) => !!l.product && readDecimal(l.pack_qty).gt(0);

/** A row's value: packs × rate, null when the rate is not a number. */
export function poLineValue(l: Pick<PoDraftLine, "pack_qty" | "pack_rate">): Decimal | null {
  const rate = readDecimal(l.pack_rate, NaN);
  return rate.isNaN() ? null : rate.times(readDecimal(l.pack_qty));
}

/** Σ packs × rate over the rows that will be sent; a row whose rate is not a number is left out. */
export function poTotal(lines: PoDraftLine[]): Decimal {
  return lines
    .filter(hasQty)
    .reduce<Decimal>((acc, l) => acc.plus(poLineValue(l) ?? 0), new Dec(0))
    .toDecimalPlaces(2, Decimal.ROUND_HALF_UP);
}

/**
 * The rows to order: those with a product and a quantity above 0. A quantity
 * that is not a whole number of packs stops the save naming the line.
 */
export function checkPoLines(lines: PoDraftLine[]): { ok: true; lines: (PoDraftLine & { qty: number })[] } | { ok: false; message: string } {
  const out: (PoDraftLine & { qty: number })[] = [];
  for (const l of lines.filter(hasQty)) {
    const q = readPackQty(l.pack_qty);
    if (!q.ok) return { ok: false, message: `${l.product!.name}: ${q.message}` };
    out.push({ ...l, qty: q.qty });
  }
  if (out.length === 0) return { ok: false, message: "Add at least one line with qty" };
  return { ok: true, lines: out };
}
