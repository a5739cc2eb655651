// The sales return screen's arithmetic and scan rules, apart from the screen.

import type { Bill, BillLine } from "../../api/types";
import type { ScanStatus } from "../../scan/ScanBox";
import { documentTotals, lineFromDiscount, partDiscount, type DocumentTotals } from "./billMath";
import { readDecimal } from "../../lib/decimal";

/** Packs to return per bill line id. */
export type ReturnQtys = Record<string, number>;

/** A typed return quantity: a base-10 whole number held between 0 and the packs sold. */
export function clampReturnQty(text: string, sold: number): number {
  const n = Number.parseInt(text.trim(), 10);
  if (!Number.isFinite(n) || n < 0) return 0;
  return Math.min(n, sold);
}

/**
 * The refund as the backend will post it: each returned line priced at its
 * sold rate with its discount in proportion to the packs, taxed with the
 * bill's own split, the total rounded to whole rupees.
 */
export function returnPreview(bill: Pick<Bill, "lines" | "is_inter_state">, qtys: ReturnQtys): DocumentTotals & { count: number } {
  const amounts = bill.lines
    .filter((l) => (qtys[l.id] ?? 0) > 0 && l.pack_qty > 0)
    .map((l) => {
      const q = qtys[l.id];
      const gross = readDecimal(l.pack_rate).times(q);
      return lineFromDiscount(gross, partDiscount(readDecimal(l.discount_amount), l.pack_qty, q), readDecimal(l.gst_rate), bill.is_inter_state);
    });
  return { ...documentTotals(amounts), count: amounts.length };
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
