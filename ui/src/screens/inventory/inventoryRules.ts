// What the inventory screens decide before anything is sent: how a batch's
// stock and expiry are shown, and which adjustment and opening-stock lines
// can be posted. Every refusal names the line it is about; a refused entry
// sends nothing.

import type { BatchForProduct, OpeningStockInput, StockAdjustmentInput, StockRow } from "../../api/types";
import type { Tone } from "../../components/ui";
import { readDecimal } from "../../lib/decimal";
import { readPackQty } from "../sales/billMath";

// ---- stock list ------------------------------------------------------------------

/** "2 strip + 5 tab", "2 strip", "0 tab"; "7 ml" when a pack is one unit. */
export function stockText(row: Pick<StockRow, "conv_pack_to_base" | "qty_packs" | "qty_loose" | "qty_base" | "pack_unit" | "base_unit">): string {
  if (row.conv_pack_to_base <= 1) return `${row.qty_base} ${row.base_unit}`;
  const parts: string[] = [];
  if (row.qty_packs > 0) parts.push(`${row.qty_packs} ${row.pack_unit || "pack"}`);
  if (row.qty_loose > 0) parts.push(`${row.qty_loose} ${row.base_unit}`);
  return parts.length ? parts.join(" + ") : `0 ${row.base_unit}`;
}

/** The badge under an expiry date: red within 30 days (or past), amber to 90, green beyond. */
export function expiryBadge(days: number | null): { text: string; tone: Tone } | null {
  if (days === null) return null;
  if (days < 0) return { text: "Expired", tone: "red" };
  if (days <= 30) return { text: `${days}d`, tone: "red" };
  if (days <= 90) return { text: `${days}d`, tone: "amber" };
  return { text: `${days}d`, tone: "emerald" };
}

// ---- stock adjustments -----------------------------------------------------------

export const REASONS: { value: string; entry: string; list: string; tone: Tone }[] = [
  { value: "CYCLE_COUNT", entry: "Cycle count (enter physical count)", list: "Cycle count", tone: "blue" },
  { value: "TRANSFER", entry: "Internal transfer", list: "Transfer", tone: "indigo" },
  { value: "EXPIRY_WRITEOFF", entry: "Expiry write-off", list: "Expiry write-off", tone: "red" },
  { value: "DAMAGE", entry: "Damage / breakage", list: "Damage", tone: "amber" },
  { value: "OPENING", entry: "Opening balance", list: "Opening", tone: "neutral" },
  { value: "OTHER", entry: "Other", list: "Other", tone: "neutral" },
];

/** Reasons that only take stock away: a positive change under them is refused. */
const REDUCING_REASONS = new Set(["EXPIRY_WRITEOFF", "DAMAGE"]);

export const OVER_STOCK = "Qty must not exceed on-hand stock";

export interface AdjustmentLine {
  uid: string;
  product: { id: string; name: string } | null;
  batches: Pick<BatchForProduct, "batch_id" | "batch_no" | "expiry_date" | "stock_base">[];
  batch_id: string;
  on_hand: number;
  counted_qty: string;
  delta_base: string;
  notes: string;
}

/**
 * The batches a line offers: those with stock, or every batch when none has
 * any (a count or an increase may still concern an empty batch).
 */
export function offeredBatches<B extends { stock_base: number }>(batches: B[]): B[] {
  const stocked = batches.filter((b) => b.stock_base > 0);
  return stocked.length ? stocked : batches;
}

/** A signed whole number of base units as typed ("-5", "+3", "0", "4.0"); null for anything else. */
export function readWholeUnits(text: string): number | null {
  const t = text.trim();
  const m = /^([+-]?)(\d+)(\.0*)?$/.exec(t);
  if (!m) return null;
  const n = Number(m[2]);
  if (!Number.isSafeInteger(n)) return null;
  return m[1] === "-" ? -n : n;
}

export type Checked<T> = { ok: true; input: T } | { ok: false; message: string; description?: string };

/**
 * The adjustment to post, or why it cannot be posted. Lines without both a
 * product and a batch are left out. A count or change must be a whole
 * number; write-offs and damage only reduce; a reduction may not take a
 * batch below nothing unless the store allows negative stock.
 */
export function checkAdjustment(
  header: { date: string; reason: string; notes: string },
  lines: AdjustmentLine[],
  allowNegativeStock: boolean,
): Checked<StockAdjustmentInput> {
  const ready = lines.filter((l) => l.product && l.batch_id);
  if (ready.length === 0) return { ok: false, message: "Add at least one line with product + batch" };
  const counting = header.reason === "CYCLE_COUNT";
  const out: StockAdjustmentInput["lines"] = [];
  for (const l of ready) {
    const name = l.product!.name;
    const typed = counting ? l.counted_qty : l.delta_base;
    if (typed.trim() === "") {
      return { ok: false, message: counting ? `Enter a counted quantity for ${name}` : `Enter a quantity change for ${name}` };
    }
    const n = readWholeUnits(typed);
    if (n === null) return { ok: false, message: `${name}: quantity must be a whole number of units` };
    if (!counting) {
      if (n > 0 && REDUCING_REASONS.has(header.reason)) {
        return { ok: false, message: `${name}: a write-off or damage only reduces stock — enter a negative change` };
      }
      if (n < 0 && -n > l.on_hand && !allowNegativeStock) {
        return { ok: false, message: `${name}: ${OVER_STOCK}`, description: `On hand: ${l.on_hand}` };
      }
    }
    out.push({
      product_id: l.product!.id,
      batch_id: l.batch_id,
      counted_qty: counting ? n : null,
      delta_base: counting ? null : n,
      notes: l.notes.trim() === "" ? null : l.notes.trim(),
    });
  }
  return {
    ok: true,
    input: {
      adjustment_date: header.date === "" ? null : header.date,
      reason: header.reason,
      notes: header.notes.trim() === "" ? null : header.notes.trim(),
      lines: out,
    },
  };
}

// ---- opening stock ---------------------------------------------------------------

export interface OpeningLine {
  uid: string;
  product: { id: string; name: string } | null;
  batch_no: string;
  mfg_date: string;
  expiry_date: string;
  pack_qty: string;
  pack_rate: string;
  mrp: string;
}

/**
 * The opening stock to save, or why not. Every line with a product must be
 * complete (batch, expiry, a whole quantity of 1 or more) and carry an MRP
 * above nothing: a batch without one would bill at ₹0. One bad line stops the
 * whole entry, so nothing is half loaded.
 */
export function checkOpeningStock(header: { date: string; notes: string }, lines: OpeningLine[]): Checked<OpeningStockInput> {
  const withProduct = lines.filter((l) => l.product);
  if (withProduct.length === 0) return { ok: false, message: "Add at least one line with product + batch + expiry + qty" };
  const out: OpeningStockInput["lines"] = [];
  for (const l of withProduct) {
    const name = l.product!.name || "this item";
    if (l.batch_no.trim() === "" || l.expiry_date === "" || l.pack_qty.trim() === "") {
      return {
        ok: false,
        message: `Complete the line for ${name}`,
        description: "Batch number, expiry date and quantity are required on every line.",
      };
    }
    const qty = readPackQty(l.pack_qty);
    if (!qty.ok) return { ok: false, message: `${name}: ${qty.message}` };
    if (!readDecimal(l.mrp).gt(0)) {
      return {
        ok: false,
        message: `Enter MRP for ${name}`,
        description: "A batch saved without an MRP would bill at ₹0 — the sale screen prefills the rate from it.",
      };
    }
    out.push({
      product_id: l.product!.id,
      batch_no: l.batch_no.trim(),
      mfg_date: l.mfg_date === "" ? null : l.mfg_date,
      expiry_date: l.expiry_date,
      mrp: l.mrp.trim(),
      pack_rate: l.pack_rate.trim() === "" ? "0" : l.pack_rate.trim(),
      pack_qty: qty.qty,
    });
  }
  return {
    ok: true,
    input: {
      entry_date: header.date === "" ? null : header.date,
      notes: header.notes.trim() === "" ? null : header.notes.trim(),
      lines: out,
    },
  };
}
