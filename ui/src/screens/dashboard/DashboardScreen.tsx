import { lazy, Suspense, useEffect, useRef } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery, type UseQueryResult } from "@tanstack/react-query";
import { bills, commands, grns, purchaseOrders, reports, stock } from "../../api/client";
import { keys } from "../../api/keys";
import type { BillSummary } from "../../api/types";
import { Badge, Card, CardHeader, StatCard } from "../../components/ui";
import { cn } from "../../lib/cn";
import { daysAgoText, monthStartText, todayText } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import {
  agingFigures,
  alertCount,
  changeVsYesterday,
  chartBars,
  compactRupees,
  expiryText,
  greeting,
  MONTH_BILLS_LIMIT,
  monthFigures,
  ORDERS_LIMIT,
  paymentMix,
  paymentModeTone,
  pendingOrders,
  pendingOrdersSubtitle,
  plural,
  scheduleHFigures,
  sumOf,
  todayFigures,
  topCustomers,
  topCustomersSubtitle,
  type DashBill,
} from "./dashboard";
import { AlertRow, ListCard, MixBar, Note, QuickActionTile, RowLink } from "./parts";

// The chart and its library load in a chunk of their own, after the figures.
const DailyBarsChart = lazy(() => import("./DailyBarsChart"));

const FAILED = "Could not load";

/** The dashboard's fourteen reads, issued together; each panel fills as its reply arrives. */
function useDashboardData() {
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

/** "—" for a figure whose read failed, else its text. */
const fig = (q: UseQueryResult, text: string) => (q.isError ? "—" : text);
const money = (q: UseQueryResult, amount: unknown) => fig(q, formatRupees(amount, " "));

export function DashboardScreen() {
  const d = useDashboardData();
  const navigate = useNavigate();
  const first = useRef<HTMLDivElement>(null);
  useEffect(() => {
    first.current?.querySelector<HTMLElement>("a")?.focus();
  }, []);

  const now = new Date();
  const t = todayFigures(d.last14.data, d.today, d.yesterday);
  const change = changeVsYesterday(t.net, t.netYesterday);
  const m = monthFigures(d.monthDailies.data);
  const ag = agingFigures(d.aging.data);
  const ss = d.stockSummary.data;
  const gstLiability = d.gst.data ? sumOf([d.gst.data.net_cgst, d.gst.data.net_sgst, d.gst.data.net_igst]) : sumOf([]);
  const pend = pendingOrders(d.orders.data);
  const purchasesToday = sumOf((d.todayGrns.data ?? []).map((g) => g.grand_total));
  const schH = scheduleHFigures(d.scheduleH.data);
  const mix = paymentMix(t);
  const bars = chartBars(d.last14.data);
  const top = topCustomers(d.monthBills.data);
  const alerts = alertCount(ss?.batches_expiring_30d ?? 0, ss?.low_stock_skus ?? 0, ag.overdue90);

  return (
    <div className="flex flex-col gap-5 p-6">
      <header className="flex flex-wrap items-end justify-between gap-3">
        <div>
          <p className="text-xs font-medium tracking-wide text-slate-600 uppercase">{greeting(now.getHours())}</p>
          <h1 className="text-2xl font-bold text-slate-900">{d.setup.data?.branch_name || "Tamro"}</h1>
          <p className="text-sm text-slate-600">
            {now.toLocaleDateString("en-IN", { weekday: "long", day: "numeric", month: "long", year: "numeric" })}
          </p>
        </div>
        <div className="text-right">
          <p className="text-xs text-slate-600">Month-to-date</p>
          <p className="font-mono text-2xl font-bold text-slate-900">{money(d.monthDailies, m.total)}</p>
          <p className="text-xs text-slate-600">
            {d.monthDailies.isError
              ? FAILED
              : `${m.bills} bills · ${now.toLocaleDateString("en-IN", { month: "short", year: "numeric" })}`}
          </p>
        </div>
      </header>

      <nav aria-label="Quick actions" ref={first} className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-6">
        <QuickActionTile to="/sales/new" icon="🧾" label="New sale" hint="F1" tone="blue" />
        <QuickActionTile to="/purchase/po/new" icon="🛒" label="New PO" hint="F2" tone="violet" />
        <QuickActionTile to="/purchase/new" icon="📦" label="New GRN" hint="F7" tone="indigo" />
        <QuickActionTile to="/purchase/auto-po" icon="🤖" label="Auto PO" hint="F3" tone="red" />
        <QuickActionTile to="/masters/products" icon="💊" label="Add product" hint="F4" tone="emerald" />
        <QuickActionTile to="/reports" icon="📊" label="View reports" hint="F9" tone="amber" />
      </nav>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-5">
        <StatCard
          label="Today's sales (net)"
          icon="💵"
          accent={t.net.lt(0) ? "red" : "blue"}
          value={money(d.last14, t.net)}
          sub={
            d.last14.isError ? (
              FAILED
            ) : (
              <>
                {plural(t.bills, "bill")}
                {t.returns.gt(0) && ` · gross ₹${compactRupees(t.gross)} − ret ₹${compactRupees(t.returns)}`}
                {change && (
                  <span className={cn("ml-1 font-medium", change.tone === "red" ? "text-red-700" : "text-emerald-700")}>
                    {change.text}
                  </span>
                )}
              </>
            )
          }
        />
        <StatCard
          label="Today's returns"
          icon="↩️"
          accent={t.returns.gt(0) ? "red" : "slate"}
          value={money(d.last14, t.returns)}
          sub={
            d.last14.isError
              ? FAILED
              : t.returns.gt(0)
                ? `${plural(t.returnCount, "return")} · subtracted from sales`
                : "No returns today"
          }
          link={{ to: "/sales?bill_type=RETURN", label: "View returns" }}
        />
        <StatCard
          label="Today's collections"
          icon="💰"
          accent="emerald"
          value={money(d.last14, t.collections)}
          sub={d.last14.isError ? FAILED : t.credit.gt(0) ? `Plus ${formatRupees(t.credit)} on credit` : "All paid in full"}
          trailing={
            t.bills > 0 && (
              <>
                <Badge tone="emerald">Cash ₹{compactRupees(t.cash)}</Badge>
                <Badge tone="violet">UPI ₹{compactRupees(t.upi)}</Badge>
                <Badge tone="indigo">Card ₹{compactRupees(t.card)}</Badge>
              </>
            )
          }
        />
        <StatCard
          label="This month"
          icon="📈"
          accent="indigo"
          value={money(d.monthDailies, m.total)}
          sub={d.monthDailies.isError ? FAILED : `${m.bills} bills · avg ${formatRupees(m.average)}`}
        />
        <StatCard
          label="Outstanding"
          icon="⏳"
          accent={ag.overdue90.gt(0) ? "red" : "amber"}
          value={money(d.aging, ag.outstanding)}
          sub={
            d.aging.isError
              ? FAILED
              : ag.overdue90.gt(0)
                ? `${formatRupees(ag.overdue90)} overdue 90+ days`
                : `${ag.customers} customers with credit`
          }
          link={{ to: "/reports/customer-aging", label: "View aging" }}
        />
      </div>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-4">
        <StatCard
          label="Stock value (PTR)"
          icon="📦"
          accent="slate"
          value={ss ? formatRupees(ss.stock_value_at_ptr, " ") : "—"}
          sub={d.stockSummary.isError ? FAILED : ss ? `${ss.total_skus} SKUs · ${ss.total_batches} batches` : "Loading…"}
          link={{ to: "/inventory", label: "View stock" }}
        />
        <StatCard
          label="GST liability (MTD)"
          icon="🧾"
          accent={gstLiability.gt(0) ? "amber" : "emerald"}
          value={money(d.gst, gstLiability)}
          sub={
            d.gst.isError
              ? FAILED
              : d.gst.data
                ? `Out ₹${compactRupees(d.gst.data.outward_taxable)} · In ₹${compactRupees(d.gst.data.inward_taxable)}`
                : "—"
          }
          link={{ to: "/reports/gst", label: "GSTR view" }}
        />
        <StatCard
          label="Pending POs"
          icon="🛒"
          accent={pend.count > 0 ? "indigo" : "slate"}
          value={fig(d.orders, String(pend.count))}
          sub={
            d.orders.isError
              ? FAILED
              : pend.count > 0
                ? `₹${compactRupees(pend.value)} awaiting delivery`
                : d.todayGrns.isError
                  ? `Today's purchases: ${FAILED.toLowerCase()}`
                  : `Today's purchases ₹${compactRupees(purchasesToday)} · ${d.todayGrns.data?.length ?? 0} GRNs`
          }
          link={{ to: "/purchase/po", label: "View POs" }}
        />
        <StatCard
          label="Schedule H sales today"
          icon="📋"
          accent={schH.count > 0 ? "amber" : "slate"}
          value={fig(d.scheduleH, String(schH.count))}
          sub={
            d.scheduleH.isError ? FAILED : schH.count > 0 ? `${formatRupees(schH.value)} value` : "No prescriptions yet"
          }
          link={{ to: "/reports/schedule-h", label: "Register" }}
        />
      </div>

      <div className="grid grid-cols-1 gap-4 xl:grid-cols-3">
        <ListCard
          title="Last 14 days"
          subtitle="Daily sales trend"
          link={{ to: "/reports/sales", label: "Sales register →" }}
          className="xl:col-span-2"
        >
          {d.last14.isError ? (
            <Note>{FAILED}</Note>
          ) : d.last14.isLoading ? (
            <Note>Loading…</Note>
          ) : bars.length === 0 ? (
            <Note>
              No sales in the last 14 days.{" "}
              <RowInline to="/sales/new" label="+ New sale"/>
            </Note>
          ) : (
            <div className="px-3 pt-2">
              <Suspense fallback={<div className="h-44" aria-busy="true" />}>
                <DailyBarsChart bars={bars} today={d.today} />
              </Suspense>
            </div>
          )}
        </ListCard>
        <ListCard title="Today's payment mix" subtitle="By collection method">
          {d.last14.isError ? (
            <Note>{FAILED}</Note>
          ) : !mix ? (
            <Note>No transactions yet today</Note>
          ) : (
            <div className="flex flex-col gap-3 px-3 py-2">
              {mix.rows.map((r) => (
                <MixBar key={r.label} row={r} />
              ))}
              <div className="flex justify-between border-t border-slate-200 pt-2 text-sm font-semibold">
                <span>Total</span>
                <span className="font-mono">₹ {showRupees(mix.total)}</span>
              </div>
            </div>
          )}
        </ListCard>
      </div>

      <div className="grid grid-cols-1 gap-4 xl:grid-cols-3">
        <RecentBills q={d.recentBills} />
        <ListCard
          title="Alerts"
          subtitle={d.stockSummary.isError ? FAILED : `${plural(alerts, "item")} need attention`}
        >
          <div className="flex flex-col">
            <AlertRow
              tone={(ss?.batches_expiring_30d ?? 0) > 0 ? "red" : "neutral"}
              title={`${fig(d.stockSummary, String(ss?.batches_expiring_30d ?? 0))} batches expiring ≤ 30 days`}
              subtitle="Plan returns to distributor"
              onClick={() => void navigate("/inventory")}
            />
            <AlertRow
              tone={(ss?.batches_expiring_60d ?? 0) > 0 ? "amber" : "neutral"}
              title={`${fig(d.stockSummary, String(ss?.batches_expiring_60d ?? 0))} batches ≤ 60 days`}
              subtitle="Discount or rotate stock"
              onClick={() => void navigate("/inventory")}
            />
            <AlertRow
              tone={(ss?.low_stock_skus ?? 0) > 0 ? "red" : "neutral"}
              title={`${fig(d.stockSummary, String(ss?.low_stock_skus ?? 0))} SKUs below reorder level`}
              subtitle={
                (d.reorder.data?.total_items ?? 0) > 0
                  ? `${d.reorder.data!.total_items} items in auto-PO`
                  : "Reorder to avoid stockouts"
              }
              onClick={() => void navigate("/purchase/auto-po")}
            />
            <AlertRow
              tone={ag.overdue90.gt(0) ? "red" : "neutral"}
              title={`${fig(d.aging, `₹${compactRupees(ag.overdue90)}`)} overdue 90+ days`}
              subtitle={d.aging.isError ? FAILED : `${ag.customers} customers with credit`}
              onClick={() => void navigate("/reports/customer-aging")}
            />
          </div>
        </ListCard>
      </div>

      <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-4">
        <ListCard
          title="Top customers (MTD)"
          subtitle={topCustomersSubtitle(d.monthBills.data?.length ?? 0)}
        >
          {d.monthBills.isError ? (
            <Note>{FAILED}</Note>
          ) : d.monthBills.isLoading ? (
            <Note>Loading…</Note>
          ) : top.length === 0 ? (
            <Note>No bills this month yet</Note>
          ) : (
            <ol className="flex flex-col">
              {top.map((c, i) => (
                <li key={c.key} className="flex items-start justify-between gap-2 px-3 py-1.5 text-sm">
                  <span className="min-w-0">
                    <span className="mr-1 text-xs text-slate-600">{i + 1}.</span>
                    <span className="font-medium text-slate-900">{c.name}</span>
                  </span>
                  <span className="text-right">
                    <span className="block font-mono">₹ {showRupees(c.total)}</span>
                    <span className="block text-xs text-slate-600">{plural(c.bills, "bill")}</span>
                  </span>
                </li>
              ))}
            </ol>
          )}
        </ListCard>
        <ListCard
          title="Pending POs"
          subtitle={d.orders.isError ? FAILED : pendingOrdersSubtitle(pend, d.orders.data?.length ?? 0)}
          link={{ to: "/purchase/po", label: "All →" }}
        >
          {d.orders.isError ? (
            <Note>{FAILED}</Note>
          ) : d.orders.isLoading ? (
            <Note>Loading…</Note>
          ) : pend.count === 0 ? (
            <Note>
              ✅ No pending POs. <RowInline to="/purchase/po/new" label="Place an order"/>
            </Note>
          ) : (
            pend.rows.slice(0, 5).map((po) => (
              <RowLink key={po.id} to={`/purchase/po/${po.id}`}>
                <span className="min-w-0">
                  <span className="block font-medium text-slate-900">{po.po_no}</span>
                  <span className="block text-xs text-slate-600">
                    {po.supplier_name || "—"} · {po.po_date}
                  </span>
                </span>
                <span className="flex flex-col items-end gap-0.5">
                  <Badge tone={po.status === "PARTIAL" ? "amber" : "indigo"}>{po.status}</Badge>
                  <span className="font-mono text-xs">₹ {showRupees(po.total_estimated_value)}</span>
                </span>
              </RowLink>
            ))
          )}
        </ListCard>
        <ListCard title="Recent purchases" link={{ to: "/purchase", label: "All →" }}>
          {d.recentGrns.isError ? (
            <Note>{FAILED}</Note>
          ) : d.recentGrns.isLoading ? (
            <Note>Loading…</Note>
          ) : (d.recentGrns.data ?? []).length === 0 ? (
            <Note>
              No GRNs yet. <RowInline to="/purchase/new" label="Add one"/>
            </Note>
          ) : (
            (d.recentGrns.data ?? []).slice(0, 5).map((g) => (
              <RowLink key={g.id} to={`/purchase/${g.id}`}>
                <span className="min-w-0">
                  <span className="block font-medium text-slate-900">{g.grn_no}</span>
                  <span className="block text-xs text-slate-600">
                    {g.supplier_name || "—"} · {g.supplier_invoice_date}
                  </span>
                </span>
                <span className="font-mono text-xs">₹ {showRupees(g.grand_total)}</span>
              </RowLink>
            ))
          )}
        </ListCard>
        <ListCard title="Expiring soon" subtitle="Top 5 batches ≤ 60 days" link={{ to: "/inventory", label: "All →" }}>
          {d.expiring.isError ? (
            <Note>{FAILED}</Note>
          ) : d.expiring.isLoading ? (
            <Note>Loading…</Note>
          ) : (d.expiring.data ?? []).length === 0 ? (
            <Note>✅ No batches expiring soon</Note>
          ) : (
            <ul className="flex flex-col">
              {(d.expiring.data ?? []).map((s) => {
                const e = expiryText(s.days_to_expiry);
                return (
                  <li key={s.batch_id} className="flex items-start justify-between gap-2 px-3 py-1.5 text-sm">
                    <span className="min-w-0">
                      <span className="block font-semibold text-slate-900">{s.product_name}</span>
                      <span className="block text-xs text-slate-600">
                        Batch {s.batch_no} · qty {s.qty_base}
                      </span>
                    </span>
                    <span className="text-right">
                      <span className={cn("block text-xs font-semibold", e.tone === "red" ? "text-red-700" : "text-amber-800")}>
                        {e.text}
                      </span>
                      <span className="block text-xs text-slate-600">{s.expiry_date}</span>
                    </span>
                  </li>
                );
              })}
            </ul>
          )}
        </ListCard>
      </div>
      <p className="text-center text-xs text-slate-600">
        Barcode scanner not reading?{" "}
        <Link to="/tools/scanner" className="font-medium text-blue-700 underline-offset-2 hover:underline">
          🔎 Scanner test
        </Link>
      </p>
    </div>
  );
}

/** A link inside a card's note. */
function RowInline({ to, label }: { to: string; label: string }) {
  return (
    <Link to={to} className="font-medium text-blue-700 underline-offset-2 hover:underline">
      {label}
    </Link>
  );
}

function RecentBills({ q }: { q: UseQueryResult<BillSummary[]> }) {
  const navigate = useNavigate();
  const rows = q.data ?? [];
  return (
    <Card className="min-w-0 xl:col-span-2">
      <CardHeader
        title="Recent bills"
        className="py-3"
        trailing={
          <Link to="/sales" className="shrink-0 rounded px-2 py-1 text-xs font-medium text-blue-700 hover:bg-blue-50">
            View all →
          </Link>
        }
      />
      <table className="w-full text-sm">
        <thead className="bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase">
          <tr>
            <th className="px-4 py-2 font-semibold">Date</th>
            <th className="px-4 py-2 font-semibold">Bill no.</th>
            <th className="px-4 py-2 font-semibold">Customer</th>
            <th className="px-4 py-2 font-semibold">Mode</th>
            <th className="px-4 py-2 text-right font-semibold">Amount</th>
          </tr>
        </thead>
        <tbody>
          {q.isError ? (
            <tr>
              <td colSpan={5} className="px-4 py-4 text-center text-slate-600">
                {FAILED}
              </td>
            </tr>
          ) : q.isLoading ? (
            <tr>
              <td colSpan={5} className="px-4 py-4 text-center text-slate-600">
                Loading…
              </td>
            </tr>
          ) : rows.length === 0 ? (
            <tr>
              <td colSpan={5} className="px-4 py-4 text-center text-slate-600">
                No bills yet. <RowInline to="/sales/new" label="Create the first sale"/>.
              </td>
            </tr>
          ) : (
            rows.map((b) => (
              <tr
                key={b.id}
                onClick={() => void navigate(`/sales/${b.id}`)}
                className="cursor-pointer border-t border-slate-100 hover:bg-blue-50/60"
              >
                <td className="px-4 py-2 font-mono text-xs">{b.bill_date}</td>
                <td className="px-4 py-2">
                  <Link
                    to={`/sales/${b.id}`}
                    onClick={(e) => e.stopPropagation()}
                    className="font-medium text-blue-700 hover:underline"
                  >
                    {b.bill_no}
                  </Link>
                </td>
                <td className={cn("px-4 py-2", !b.customer_name_snapshot && "text-slate-600")}>
                  {b.customer_name_snapshot || "Walk-in"}
                </td>
                <td className="px-4 py-2">
                  <Badge tone={paymentModeTone(b.payment_mode)}>{b.payment_mode}</Badge>
                </td>
                <td className="px-4 py-2 text-right font-mono">₹ {showRupees(b.grand_total)}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </Card>
  );
}
