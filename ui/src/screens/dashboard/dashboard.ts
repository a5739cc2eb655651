// The dashboard's figures, worked out from the replies of its reads. Amounts
// arrive as decimal text and are summed exactly; a missing or unreadable
// value counts 0.

import Decimal from "decimal.js";
import type {
  BillSummary,
  CustomerAgingRow,
  DailyTotalsRow,
  PurchaseOrderSummary,
  RegisterLine,
} from "../../api/types";
import type { Tone } from "../../components/ui";
import { Dec, readDecimal } from "../../lib/decimal";

/** A bill as `list_bills` gives it: its summary with the customer and status it carries. */
export type DashBill = BillSummary & { customer_id?: string | null };

const ZERO = new Dec(0);
const sum = (values: unknown[]): Decimal => values.reduce<Decimal>((acc, v) => acc.plus(readDecimal(v)), ZERO);

/**
 * An amount in small print: 1.23 Cr from ten million, 2.50 L from a hundred
 * thousand, 1.5 K from a thousand; below that (negatives too) a whole number
 * without grouping.
 */
export function compactRupees(value: unknown): string {
  const d = readDecimal(value as Decimal.Value);
  if (d.gte(10_000_000)) return `${d.div(10_000_000).toFixed(2, Decimal.ROUND_HALF_UP)} Cr`;
  if (d.gte(100_000)) return `${d.div(100_000).toFixed(2, Decimal.ROUND_HALF_UP)} L`;
  if (d.gte(1_000)) return `${d.div(1_000).toFixed(1, Decimal.ROUND_HALF_UP)} K`;
  return d.toFixed(0, Decimal.ROUND_HALF_UP).replace(/^-0$/, "0");
}

const MODE_TONES: Record<string, Tone> = { CASH: "emerald", CARD: "indigo", UPI: "violet", CREDIT: "amber" };

/** The badge colour of a payment mode. */
export function paymentModeTone(mode: string): Tone {
  return MODE_TONES[mode] ?? "neutral";
}

/** The greeting for the local hour. */
export function greeting(hour: number): string {
  return hour < 12 ? "Good morning" : hour < 17 ? "Good afternoon" : "Good evening";
}

/** "1 bill", "2 bills". */
export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** Today's figures from the fourteen-day totals. */
export function todayFigures(rows: DailyTotalsRow[] | undefined, today: string, yesterday: string) {
  const t = rows?.find((r) => r.bill_date === today);
  const y = rows?.find((r) => r.bill_date === yesterday);
  const cash = readDecimal(t?.cash);
  const upi = readDecimal(t?.upi);
  const card = readDecimal(t?.card);
  const credit = readDecimal(t?.credit);
  return {
    net: readDecimal(t?.grand_total),
    netYesterday: readDecimal(y?.grand_total),
    bills: t?.bill_count ?? 0,
    cash,
    upi,
    card,
    credit,
    gross: readDecimal(t?.gross_sales),
    returns: readDecimal(t?.returns_total),
    returnCount: t?.returns_count ?? 0,
    collections: cash.plus(upi).plus(card),
  };
}

export interface ChangeText {
  text: string;
  tone: "emerald" | "red";
}

/**
 * Today's net against yesterday's: "▲ 25.0% vs yest." or "▼ 20.0% vs yest."
 * when yesterday sold something; "vs ₹0 yest." when it did not and today
 * did; nothing otherwise.
 */
export function changeVsYesterday(today: Decimal.Value, yesterday: Decimal.Value): ChangeText | null {
  const t = new Dec(today);
  const y = new Dec(yesterday);
  if (y.gt(0)) {
    const change = t.minus(y).div(y).times(100);
    const up = change.gte(0);
    return { text: `${up ? "▲" : "▼"} ${change.abs().toFixed(1, Decimal.ROUND_HALF_UP)}% vs yest.`, tone: up ? "emerald" : "red" };
  }
  if (y.isZero() && t.gt(0)) return { text: "vs ₹0 yest.", tone: "emerald" };
  return null;
}

/** Sum of `grand_total` and of `bill_count` over the month's daily totals. */
export function monthFigures(rows: DailyTotalsRow[] | undefined) {
  const total = sum((rows ?? []).map((r) => r.grand_total));
  const bills = (rows ?? []).reduce((n, r) => n + (r.bill_count ?? 0), 0);
  return { total, bills, average: bills > 0 ? total.div(bills) : ZERO };
}

/** Summed dues of the ageing rows. */
export function agingFigures(rows: CustomerAgingRow[] | undefined) {
  return {
    outstanding: sum((rows ?? []).map((r) => r.total_outstanding)),
    overdue90: sum((rows ?? []).map((r) => r.bucket_90_plus)),
    customers: rows?.length ?? 0,
  };
}

/** Orders still awaited (pending or partly received) among those read. */
export function pendingOrders(rows: PurchaseOrderSummary[] | undefined) {
  const pending = (rows ?? []).filter((r) => r.status === "PENDING" || r.status === "PARTIAL");
  return { rows: pending, count: pending.length, value: sum(pending.map((r) => r.total_estimated_value)) };
}

/** The most bills and orders the dashboard reads; a reply this long may have been cut. */
export const MONTH_BILLS_LIMIT = 500;
export const ORDERS_LIMIT = 30;

/** The top customers' subtitle: a full reply says it covers only the latest bills. */
export function topCustomersSubtitle(billsRead: number): string {
  return billsRead >= MONTH_BILLS_LIMIT ? `By revenue this month · latest ${MONTH_BILLS_LIMIT} bills` : "By revenue this month";
}

/** The pending orders' subtitle: a full reply says the count is of the newest orders only. */
export function pendingOrdersSubtitle(p: { count: number; value: Decimal }, ordersRead: number): string {
  const cut = ordersRead >= ORDERS_LIMIT ? ` · of the ${ORDERS_LIMIT} newest orders` : "";
  return p.count > 0 ? `${p.count} awaiting · ₹${compactRupees(p.value)}${cut}` : `Nothing on order${cut}`;
}

/** Today's Schedule H lines: how many and their value. */
export function scheduleHFigures(rows: RegisterLine[] | undefined) {
  return { count: rows?.length ?? 0, value: sum((rows ?? []).map((r) => r.line_total)) };
}

export const sumOf = (values: unknown[]) => sum(values);

export interface MixRow {
  label: string;
  value: Decimal;
  share: number;
}

/** Today's collection by mode with each one's share; null when nothing was taken. */
export function paymentMix(f: { cash: Decimal; upi: Decimal; card: Decimal; credit: Decimal }) {
  const total = f.cash.plus(f.upi).plus(f.card).plus(f.credit);
  if (total.isZero()) return null;
  const row = (label: string, value: Decimal): MixRow => ({
    label,
    value,
    share: value.div(total).times(100).toNumber(),
  });
  return {
    total,
    rows: [row("Cash", f.cash), row("UPI", f.upi), row("Card", f.card), row("Credit", f.credit)],
  };
}

export interface ChartBar {
  date: string;
  day: string;
  total: Decimal;
  bills: number;
  /** Height in percent of the chart (0 for days that did not sell). */
  height: number;
}

/** The last fourteen days' bars, oldest first, scaled to the largest total (at least 1). */
export function chartBars(rows: DailyTotalsRow[] | undefined): ChartBar[] {
  const picked = (rows ?? []).slice(0, 14).sort((a, b) => a.bill_date.localeCompare(b.bill_date));
  const totals = picked.map((r) => readDecimal(r.grand_total));
  const scale = Decimal.max(new Dec(1), ...totals);
  return picked.map((r, i) => {
    const total = totals[i];
    const pct = total.gt(0) ? Math.max(2, Math.round(total.div(scale).times(100).toNumber())) : 0;
    return { date: r.bill_date, day: String(Number(r.bill_date.slice(8, 10))), total, bills: r.bill_count, height: pct };
  });
}

export interface TopCustomer {
  key: string;
  name: string;
  total: Decimal;
  bills: number;
}

/**
 * The month's best customers from its bills, newest first: grouped by
 * customer (bills without one together, as walk-in sales), returns taken off
 * the total and left out of the count, cancelled and unposted bills ignored;
 * the five largest totals.
 */
export function topCustomers(bills: DashBill[] | undefined, keep = 5): TopCustomer[] {
  const groups = new Map<string, TopCustomer>();
  for (const b of bills ?? []) {
    if (b.status !== "POSTED") continue;
    const key = b.customer_id ?? "";
    let g = groups.get(key);
    if (!g) {
      g = { key, name: b.customer_name_snapshot?.trim() || "Walk-in", total: ZERO, bills: 0 };
      groups.set(key, g);
    }
    const amount = readDecimal(b.grand_total);
    if (b.bill_type === "RETURN") {
      g.total = g.total.minus(amount);
    } else {
      g.total = g.total.plus(amount);
      g.bills += 1;
    }
  }
  return [...groups.values()].sort((a, b) => b.total.comparedTo(a.total)).slice(0, keep);
}

/** Number of alerts: batches expiring within 30 days, SKUs below reorder, and one for 90+ day dues. */
export function alertCount(expiring30: number, lowStock: number, overdue90: Decimal): number {
  return expiring30 + lowStock + (overdue90.gt(0) ? 1 : 0);
}

/** An expiring batch's days: "12d left", "3d expired", red within 30 days. */
export function expiryText(days: number | null): { text: string; tone: "red" | "amber" } {
  const d = days ?? 0;
  return { text: d < 0 ? `${Math.abs(d)}d expired` : `${d}d left`, tone: d <= 30 ? "red" : "amber" };
}
