import { useQuery } from "@tanstack/react-query";
import { bills, commands, grns, purchaseOrders, reports, stock } from "../../api/client";
import { keys } from "../../api/keys";
import { daysAgoText, monthStartText, todayText } from "../../lib/dates";
import { MONTH_BILLS_LIMIT, ORDERS_LIMIT, type DashBill } from "./dashboard";

/** The dashboard's fourteen reads, issued together; each panel fills as its reply arrives. */
export function useDashboardData() {
  const today = todayText();
  const yesterday = daysAgoText(1);
  const from14 = daysAgoText(13);
  const monthStart = monthStartText();
  const month = { from_date: monthStart, to_date: today };
  const todayOnly = { from_date: today, to_date: today };
  return {
    today,
    yesterday,
    setup: useQuery({ queryKey: keys.setupStatus, queryFn: commands.getSetupStatus }),
    last14: useQuery({
      queryKey: ["dash", "last14", today],
      queryFn: () => reports.dailyTotals({ from_date: from14, to_date: today }),
    }),
    monthDailies: useQuery({ queryKey: ["dash", "month-dailies", today], queryFn: () => reports.dailyTotals(month) }),
    aging: useQuery({ queryKey: ["dash", "aging"], queryFn: reports.customerAging }),
    stockSummary: useQuery({ queryKey: ["dash", "stock-summary"], queryFn: stock.summary }),
    gst: useQuery({ queryKey: ["dash", "gst-month", monthStart, today], queryFn: () => reports.gstSummary(month) }),
    monthBills: useQuery({
      queryKey: ["dash", "month-bills", monthStart, today],
      queryFn: () => bills.list({ ...month, limit: MONTH_BILLS_LIMIT }) as Promise<DashBill[]>,
    }),
    recentBills: useQuery({ queryKey: ["dash", "recent-bills"], queryFn: () => bills.list({ limit: 6 }) }),
    recentGrns: useQuery({ queryKey: ["dash", "recent-grns"], queryFn: () => grns.list({ limit: 5 }) }),
    todayGrns: useQuery({ queryKey: ["dash", "today-grns", today], queryFn: () => grns.list(todayOnly) }),
    expiring: useQuery({
      queryKey: ["dash", "expiring-batches"],
      queryFn: () => stock.listStock({ expiring_within_days: 60, only_in_stock: true, limit: 5 }),
    }),
    reorder: useQuery({ queryKey: ["dash", "reorder"], queryFn: () => grns.autoPoSuggest(null) }),
    orders: useQuery({
      queryKey: ["dash", "recent-pos"],
      queryFn: () => purchaseOrders.list({ limit: ORDERS_LIMIT }),
    }),
    scheduleH: useQuery({ queryKey: ["dash", "sch-h-today", today], queryFn: () => reports.scheduleHRegister(todayOnly) }),
  };
}

/** Everything the dashboard read, as its cards take it. */
export type DashboardData = ReturnType<typeof useDashboardData>;
