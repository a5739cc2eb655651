import { useQuery } from "@tanstack/react-query";
import { reports } from "../../api/client";
import type { DailyTotalsRow } from "../../api/types";
import { daysAgoText, todayText } from "../../lib/dates";
import { readDecimal } from "../../lib/decimal";

export interface DayBar {
  date: string;
  /** The backend's text, shown as it came. */
  total: string;
  value: number;
  /** Share of the peak in whole per cent. */
  heightPct: number;
}

export interface SevenDayChart {
  bars: DayBar[];
  /** The largest day, at least 1. */
  peak: number;
  caption: string;
}

/**
 * The last seven days' bars from the daily totals (newest first, days
 * without bills absent): the first seven rows, oldest on the left, each as
 * a share of the largest day.
 */
export function sevenDayChart(rows: DailyTotalsRow[] | undefined): SevenDayChart {
  const kept = (rows ?? []).slice(0, 7).reverse();
  const values = kept.map((r) => readDecimal(r.grand_total).toNumber());
  const peak = Math.max(1, ...values);
  const bars = kept.map((r, i) => ({
    date: r.bill_date,
    total: r.grand_total,
    value: values[i],
    heightPct: Math.round((values[i] / peak) * 100),
  }));
  return { bars, peak, caption: `Peak ₹${Math.round(peak)} · ${bars.length}-day window` };
}

/** The range of the chart: today and the six days before it. */
export function lastSevenDaysRange(now: Date = new Date()) {
  return { from_date: daysAgoText(6, now), to_date: todayText(now) };
}

/** The daily totals of the last seven days, cached under ["reports", "last7", from, to]. */
export function useLastSevenDays() {
  const range = lastSevenDaysRange();
  return useQuery({
    queryKey: ["reports", "last7", range.from_date, range.to_date],
    queryFn: () => reports.dailyTotals(range),
  });
}
