import type { CustomerAgingRow, DailyTotalsRow } from "../../api/types";
import { Dec, readDecimal } from "../../lib/decimal";

/** "Today's sales": the backend's texts as they came, zeros without a row. */
export function todaysSales(rows: DailyTotalsRow[] | undefined): { value: string; sub: string } {
  const r = rows?.[0];
  if (!r) return { value: "₹ 0.00", sub: "0 bills · cash ₹0 · upi ₹0" };
  return { value: `₹ ${r.grand_total}`, sub: `${r.bill_count} bills · cash ₹${r.cash} · upi ₹${r.upi}` };
}

/** "Outstanding": every customer's due added up, two decimals, no grouping ("125000.50"). */
export function outstanding(rows: CustomerAgingRow[] | undefined): { value: string; sub: string } {
  const list = rows ?? [];
  const total = list.reduce((acc, r) => acc.plus(readDecimal(r.total_outstanding)), new Dec(0));
  return { value: `₹ ${total.toFixed(2)}`, sub: `${list.length} customers with credit due` };
}
