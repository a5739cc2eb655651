import Decimal from "decimal.js";
import type { BatchForProduct } from "../../api/types";
import { Dec, readDecimal, round2, roundRupee } from "../../lib/decimal";

// The arithmetic of a sale document on the page: bill lines, estimate
// lines, return lines and their totals. It follows the backend's posting
// rules step for step (exact decimals; every amount rounded once to 2
// places half to even; the grand total to whole rupees half to even with
// the difference shown as round off), so that what a screen shows before
// saving is what the saved document holds.

const HUNDRED = new Dec(100);
const TWO_HUNDRED = new Dec(200);

/** The GST split of a document: inter-state when both state codes are given and differ. */
export function isInterState(storeStateCode: string | null | undefined, partyStateCode: string | null | undefined): boolean {
  const a = (storeStateCode ?? "").trim();
  const b = (partyStateCode ?? "").trim();
  return a !== "" && b !== "" && a !== b;
}

/** The amounts of one priced line. */
export interface LineAmounts {
  /** rate × packs, not rounded (what the subtotal sums). */
  gross: Decimal;
  discount: Decimal;
  taxable: Decimal;
  cgst: Decimal;
  sgst: Decimal;
  igst: Decimal;
  line_total: Decimal;
}

/** The tax on a taxable value: CGST = SGST = taxable × rate ÷ 200 each, or IGST = taxable × rate ÷ 100. */
export function lineTax(taxable: Decimal.Value, gstRate: Decimal.Value, interState: boolean) {
  const base = new Dec(taxable).times(gstRate);
  if (interState) return { cgst: new Dec(0), sgst: new Dec(0), igst: round2(base.div(HUNDRED)) };
  const half = round2(base.div(TWO_HUNDRED));
  return { cgst: half, sgst: half, igst: new Dec(0) };
}

/**
 * A line whose discount is known in rupees (a return line takes its sold
 * line's discount per pack × packs): the discount is rounded, taxable =
 * gross − discount rounded, then the tax.
 */
export function lineFromDiscount(
  gross: Decimal.Value,
  discount: Decimal.Value,
  gstRate: Decimal.Value,
  interState: boolean,
): LineAmounts {
  const g = new Dec(gross);
  const disc = round2(discount);
  const taxable = round2(g.minus(disc));
  const tax = lineTax(taxable, gstRate, interState);
  return { gross: g, discount: disc, taxable, ...tax, line_total: taxable.plus(tax.cgst).plus(tax.sgst).plus(tax.igst) };
}

/** A line priced by percentage: gross = rate × packs, discount = gross × pct ÷ 100 rounded, then as above. */
export function lineFromPercent(
  rate: Decimal.Value,
  packs: number,
  discountPct: Decimal.Value,
  gstRate: Decimal.Value,
  interState: boolean,
): LineAmounts {
  const gross = new Dec(rate).times(packs);
  return lineFromDiscount(gross, round2(gross.times(discountPct).div(HUNDRED)), gstRate, interState);
}

/**
 * A sold line's discount for part of its packs, as a return prices it: the
 * discount per pack (kept to 16 places) times the packs returned.
 */
export function partDiscount(soldDiscount: Decimal.Value, soldPacks: number, packs: number): Decimal {
  if (soldPacks <= 0) return new Dec(0);
  const perPack = new Dec(soldDiscount).div(soldPacks).toDecimalPlaces(16, Decimal.ROUND_HALF_EVEN);
  return perPack.times(packs);
}

/** The totals of a document (every screen shows these fields). */
export interface DocumentTotals {
  /** Σ gross, unrounded. */
  subtotal: Decimal;
  /** Σ the lines' rounded discounts, as the posted document holds it. */
  discount: Decimal;
  taxable: Decimal;
  cgst: Decimal;
  sgst: Decimal;
  igst: Decimal;
  /** taxable + the three taxes, before rupee rounding. */
  preRound: Decimal;
  grandTotal: Decimal;
  /** grandTotal − preRound: negative when rounded down. */
  roundOff: Decimal;
}

export function documentTotals(lines: LineAmounts[]): DocumentTotals {
  const zero = new Dec(0);
  const t = { subtotal: zero, discount: zero, taxable: zero, cgst: zero, sgst: zero, igst: zero };
  for (const l of lines) {
    t.subtotal = t.subtotal.plus(l.gross);
    t.discount = t.discount.plus(l.discount);
    t.taxable = t.taxable.plus(l.taxable);
    t.cgst = t.cgst.plus(l.cgst);
    t.sgst = t.sgst.plus(l.sgst);
    t.igst = t.igst.plus(l.igst);
  }
  const preRound = t.taxable.plus(t.cgst).plus(t.sgst).plus(t.igst);
  const grandTotal = roundRupee(preRound);
  return { ...t, preRound, grandTotal, roundOff: grandTotal.minus(preRound) };
}

// ---- pack quantities ------------------------------------------------------------

/**
 * A pack quantity as typed: a whole number of packs, 1 or more. Anything
 * else is refused in words here, before a document is sent (the backend
 * takes whole numbers only).
 */
export type PackQty = { ok: true; qty: number } | { ok: false; qty: 0; message: string };

export const QTY_NOT_WHOLE = "Quantity must be a whole number of packs";
export const QTY_BELOW_ONE = "Quantity must be at least 1";

export function readPackQty(text: string): PackQty {
  const t = text.trim();
  if (t === "") return { ok: false, qty: 0, message: QTY_BELOW_ONE };
  if (!/^\d+$/.test(t)) {
    // "2.0" is a whole number written with a fraction.
    if (/^\d+\.0*$/.test(t)) return readPackQty(t.slice(0, t.indexOf(".")));
    return { ok: false, qty: 0, message: QTY_NOT_WHOLE };
  }
  const qty = Number(t);
  if (!Number.isSafeInteger(qty)) return { ok: false, qty: 0, message: QTY_NOT_WHOLE };
  if (qty < 1) return { ok: false, qty: 0, message: QTY_BELOW_ONE };
  return { ok: true, qty };
}

/** Whole-number part of a quantity text, 0 when empty or not a number (a scan adds one to it). */
export function wholePart(text: string): number {
  const n = Number.parseInt(text.trim(), 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

// ---- bill draft lines ---------------------------------------------------------------

/** What the bill arithmetic reads of a line on screen. */
export interface DraftLineFields {
  product: { conv_pack_to_base?: number | null; gst_rate?: string | null } | null;
  batches: Pick<BatchForProduct, "batch_id" | "mrp" | "gst_rate">[];
  batch_id: string;
  pack_qty: string;
  pack_rate: string;
  discount_pct: string;
  gst_rate: string;
}

export interface DraftLineAmounts extends LineAmounts {
  base_qty: number;
  /** The pack quantity used (0 when the text is not a whole number of 1 or more). */
  qty: number;
  /** The rate and GST rate used: typed, else the batch's, else the product's. */
  rate: Decimal;
  gstRate: Decimal;
}

/**
 * One bill line: rate empty → the batch's MRP; GST empty → the batch's rate,
 * else the product's. A quantity that is not a whole number of 1 or more
 * counts as 0 here (the screen refuses to send it).
 */
export function computeDraftLine(line: DraftLineFields, interState: boolean): DraftLineAmounts {
  const conv = Math.max(1, Math.trunc(Number(line.product?.conv_pack_to_base ?? 1)) || 1);
  const qty = readPackQty(line.pack_qty).qty;
  const batch = line.batches.find((b) => b.batch_id === line.batch_id);
  const rate = line.pack_rate.trim() !== "" ? readDecimal(line.pack_rate) : readDecimal(batch?.mrp);
  const gstRate =
    line.gst_rate.trim() !== ""
      ? readDecimal(line.gst_rate)
      : batch
        ? readDecimal(batch.gst_rate)
        : readDecimal(line.product?.gst_rate);
  const amounts = lineFromPercent(rate, qty, readDecimal(line.discount_pct), gstRate, interState);
  return { ...amounts, base_qty: qty * conv, qty, rate, gstRate };
}

/** The bill's totals over every line on screen. */
export function computeDraftTotals(lines: DraftLineFields[], interState: boolean): DocumentTotals {
  return documentTotals(lines.map((l) => computeDraftLine(l, interState)));
}

// ---- payment ----------------------------------------------------------------------------

export const CREDIT_MODES = ["CREDIT", "COD"] as const;
export const isCreditMode = (mode: string) => mode === "CREDIT" || mode === "COD";

/** Received, change and credit due of a bill; the received text reads as 0 when empty or not a number. */
export function settlePayment(receivedText: string, grandTotal: Decimal.Value) {
  const total = new Dec(grandTotal);
  const received = readDecimal(receivedText);
  const owed = total.minus(received);
  const creditDue = Dec.min(Dec.max(owed, 0), Dec.max(total, 0));
  const change = Dec.max(owed.negated(), 0);
  return { received, change, creditDue };
}

/** An amount rounded to 2 places half to even, as plain text without grouping (125, 12.5, 0.75). */
export { amountText as showAmount } from "../../lib/decimal";
