import type { CustomerAgingRow, DailyTotalsRow } from "../../api/types";
import { Dec, readDecimal } from "../../lib/decimal";
import { formatRupees } from "../../lib/money";

/** "Today's sales": the day's figures in two decimals with Indian grouping, zeros without a row. */
export function todaysSales(rows: DailyTotalsRow[] | undefined): { value: string; sub: string } {
  const r = rows?.[0];
  if (!r) return { value: "₹ 0.00", sub: "0 bills · cash ₹0.00 · upi ₹0.00" };
  return { value: formatRupees(r.grand_total, " "), sub: `${r.bill_count} bills · cash ${formatRupees(r.cash)} · upi ${formatRupees(r.upi)}` };
}

/** "Outstanding": every customer's due added up exactly ("₹ 1,25,000.50"). */
export function outstanding(rows: CustomerAgingRow[] | undefined): { value: string; sub: string } {
  const list = rows ?? [];
  const total = list.reduce((acc, r) => acc.plus(readDecimal(r.total_outstanding)), new Dec(0));
  return { value: formatRupees(total, " "), sub: `${list.length} customers with credit due` };
}
