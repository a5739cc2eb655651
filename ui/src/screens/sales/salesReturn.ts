// The sales return screen's arithmetic and scan rules, apart from the screen.

import type Decimal from "decimal.js";
import type { Bill, BillLine, BillSummary, ListQuery } from "../../api/types";
import type { ScanStatus } from "../../scan/ScanBox";
import { documentTotals, lineFromDiscount, partDiscount, type DocumentTotals } from "./billMath";
import { Dec, parseDecimal, readDecimal, roundRupee } from "../../lib/decimal";

/** Packs to return per bill line id. */
export type ReturnQtys = Record<string, number>;

/** A typed return quantity: a base-10 whole number held between 0 and the packs sold. */
export function clampReturnQty(text: string, sold: number): number {
  const n = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, sold);
}

/** What the earlier returns of a sale bill took and gave back. */
export interface EarlierReturns {
  /** Σ their exact amounts: taxable value and tax, before rounding. */
  exact: Decimal;
  /** Σ their grand totals: what they gave back. */
  givenBack: Decimal;
  /** Packs already returned per sold line id. */
  packs: Record<string, number>;
}

export const NO_EARLIER_RETURNS: EarlierReturns = { exact: new Dec(0), givenBack: new Dec(0), packs: {} };

/** The earlier returns of the sale bill `billId` among return bills (others are skipped). */
export function earlierReturnsOf(billId: string, returns: Pick<BillSummary, "bill_type" | "notes" | "taxable_amount" | "cgst_amount" | "sgst_amount" | "igst_amount" | "grand_total">[]): EarlierReturns {
  let exact = new Dec(0);
  let givenBack = new Dec(0);
  const packs: Record<string, number> = {};
  for (const r of returns) {
    if (r.bill_type !== "RETURN" || !r.notes) continue;
    let notes: unknown;
    try {
      notes = JSON.parse(r.notes);
    } catch {
      continue;
    }
    if (typeof notes !== "object" || notes === null || (notes as { original_bill_id?: unknown }).original_bill_id !== billId) continue;
    exact = exact.plus(readDecimal(r.taxable_amount)).plus(readDecimal(r.cgst_amount)).plus(readDecimal(r.sgst_amount)).plus(readDecimal(r.igst_amount));
    givenBack = givenBack.plus(readDecimal(r.grand_total));
    const lines = (notes as { lines?: unknown }).lines;
    if (!Array.isArray(lines)) continue;
    for (const l of lines as { orig_line_id?: unknown; return_pack_qty?: unknown }[]) {
      if (typeof l?.orig_line_id === "string" && typeof l.return_pack_qty === "number")
        packs[l.orig_line_id] = (packs[l.orig_line_id] ?? 0) + l.return_pack_qty;
    }
  }
  return { exact, givenBack, packs };
}

/**
 * Finds the earlier returns of a sale bill among the return bills: those of
 * its customer (a walk-in's: of every walk-in) dated from the sale on, page
 * by page.
 */
export async function loadEarlierReturns(
  bill: Pick<Bill, "id" | "customer_id" | "bill_date" | "created_at">,
  list: (query: ListQuery) => Promise<BillSummary[]>,
): Promise<EarlierReturns> {
  const limit = 5000;
  const created = (bill.created_at ?? "").slice(0, 10);
  const from_date = created !== "" && created < bill.bill_date ? created : bill.bill_date;
  const found: BillSummary[] = [];
  for (let offset = 0; offset < 200 * limit; offset += limit) {
    const rows = await list({ bill_type: "RETURN", customer_id: bill.customer_id ?? null, from_date, limit, offset });
    found.push(...rows);
    if (rows.length < limit) break;
  }
  return earlierReturnsOf(bill.id, found);
}

/**
 * The refund as the backend will post it: each returned line priced at its
 * sold rate with its discount in proportion to the packs, taxed with the
 * bill's own split. The amount is the rounding to whole rupees of everything
 * returned of the bill so far (the earlier returns' exact amounts and this
 * one's) less what the earlier returns gave back — never more than the
 * bill's grand total in all, and exactly that once every line is back; the
 * round off takes the difference.
 */
export function returnPreview(
  bill: Pick<Bill, "lines" | "is_inter_state"> & Partial<Pick<Bill, "grand_total">>,
  qtys: ReturnQtys,
  earlier: EarlierReturns = NO_EARLIER_RETURNS,
): DocumentTotals & { count: number } {
  const picked = bill.lines.filter((l) => (qtys[l.id] ?? 0) > 0 && l.pack_qty > 0);
  const amounts = picked.map((l) => {
    const q = qtys[l.id];
    const gross = readDecimal(l.pack_rate).times(q);
    return lineFromDiscount(gross, partDiscount(readDecimal(l.discount_amount), l.pack_qty, q), readDecimal(l.gst_rate), bill.is_inter_state);
  });
  const totals = documentTotals(amounts);
  if (amounts.length === 0) return { ...totals, count: 0 };
  const allBack = bill.lines.every((l) => (earlier.packs[l.id] ?? 0) + (qtys[l.id] ?? 0) >= l.pack_qty);
  const saleTotal = parseDecimal(bill.grand_total);
  let target = roundRupee(earlier.exact.plus(totals.preRound));
  if (saleTotal && (allBack || target.greaterThan(saleTotal))) target = saleTotal;
  let grandTotal = target.minus(earlier.givenBack);
  if (grandTotal.isNegative()) grandTotal = new Dec(0);
  return { ...totals, grandTotal, roundOff: grandTotal.minus(totals.preRound), count: amounts.length };
}

/** The first line whose batch number is the code, ignoring letter case. */
export function lineByBatch(lines: BillLine[], code: string): BillLine | undefined {
  const want = code.trim().toLowerCase();
  return lines.find((l) => (l.batch_no ?? "").toLowerCase() === want);
}

/** Of the bill's lines of a product, the first with packs still to return, else the first. */
export function lineForProduct(lines: BillLine[], productId: string, qtys: ReturnQtys): BillLine | undefined {
  const mine = lines.filter((l) => l.product_id === productId);
  return mine.find((l) => (qtys[l.id] ?? 0) < l.pack_qty) ?? mine[0];
}

/** Raises a line's return quantity by one, never past the packs sold. */
export function bumpLine(line: BillLine, qtys: ReturnQtys, name: string): { qtys: ReturnQtys; status: ScanStatus } {
  const now = qtys[line.id] ?? 0;
  if (now >= line.pack_qty)
    return {
      qtys,
      status: { kind: "warn", text: `${name} — the full sold quantity is already on the return`, detail: `sold: ${line.pack_qty}` },
    };
  const next = now + 1;
  return {
    qtys: { ...qtys, [line.id]: next },
    status: { kind: "ok", text: name, detail: `return qty ${next} of ${line.pack_qty} · batch ${line.batch_no}` },
  };
}
