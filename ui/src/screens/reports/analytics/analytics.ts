import type { HourlySalesRow, SlowMovingRow } from "../../../api/types";
import { Dec, readDecimal } from "../../../lib/decimal";
import { formatRupees } from "../../../lib/money";

// What the analytics pages work out themselves: hour labels and the peak,
// the slow-moving tiles (which must not pass a cut list for a whole one),
// shares of a total.

const two = (n: number) => String(n).padStart(2, "0");

/** "09:00 – 10:00"; hour 23 reads "23:00 – 00:00". */
export function hourLabel(h: number): string {
  return `${two(h)}:00 – ${two((h + 1) % 24)}:00`;
}

/** The hour with the largest revenue, the earliest on a tie; null without rows. */
export function peakHour(rows: HourlySalesRow[]): HourlySalesRow | null {
  let peak: HourlySalesRow | null = null;
  for (const r of rows) if (!peak || readDecimal(r.revenue).greaterThan(readDecimal(peak.revenue))) peak = r;
  return peak;
}

export function hourlySummary(rows: HourlySalesRow[]) {
  const bills = rows.reduce((a, r) => a + r.bill_count, 0);
  const revenue = rows.reduce((a, r) => a.plus(readDecimal(r.revenue)), new Dec(0));
  const peak = peakHour(rows);
  const max = Math.max(1, ...rows.map((r) => readDecimal(r.revenue).toNumber()));
  return {
    title: `${bills} bills · ${formatRupees(revenue, " ")}`,
    subtitle: bills === 0 || !peak ? "No bills in window" : `Peak hour: ${hourLabel(peak.hour)} (${formatRupees(peak.revenue)})`,
    bars: rows.map((r) => ({
      ...r,
      label: hourLabel(r.hour),
      widthPct: Math.max(2, (readDecimal(r.revenue).toNumber() / max) * 100),
      peak: r === peak && readDecimal(r.revenue).greaterThan(0),
    })),
    bills,
  };
}

/** The most rows the slow-moving list asks for. */
export const SLOW_MOVING_LIMIT = 500;

/**
 * The slow-moving tiles. A reply of the full 500 rows was cut by the
 * backend: its count reads "500+" and its value is said to be of the top
 * 500 by stock value, never passed off as the whole.
 */
export function slowMovingTiles(rows: SlowMovingRow[], days: number) {
  const cut = rows.length >= SLOW_MOVING_LIMIT;
  const locked = rows.reduce((a, r) => a.plus(readDecimal(r.stock_value_at_ptr)), new Dec(0));
  return {
    count: cut ? `${SLOW_MOVING_LIMIT}+` : String(rows.length),
    countSub: `No sale in ${days}+ days`,
    neverSold: `${rows.filter((r) => !r.last_sold_at).length}${cut ? "+" : ""}`,
    locked: formatRupees(locked, " "),
    lockedSub: cut ? "Top 500 by stock value" : "Stock value at PTR",
    cut,
  };
}

/** A share of a total in per cent with the given decimals; 0 when the total is 0. */
export function sharePct(part: string, total: Dec, places: number): string {
  return total.isZero() ? "0" : readDecimal(part).div(total).times(100).toFixed(places);
}
