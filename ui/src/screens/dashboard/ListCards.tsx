// The bottom row of list cards: the month's best customers, orders awaiting
// delivery, the latest purchases and the batches expiring soonest.

import { Badge } from "../../components/ui";
import { cn } from "../../lib/cn";
import { formatRupees } from "../../lib/money";
import { FAILED, QueryBody, RowInline } from "./cardKit";
import { expiryText, pendingOrders, pendingOrdersSubtitle, plural, topCustomers, topCustomersSubtitle } from "./dashboard";
import { ListCard, RowLink } from "./parts";
import type { DashboardData } from "./useDashboardData";
import { showDate } from "../../lib/dates";

export function TopCustomersCard({ d }: { d: DashboardData }) {
  const top = topCustomers(d.monthBills.data);
  return (
    <ListCard title="Top customers (MTD)" subtitle={topCustomersSubtitle(d.monthBills.data?.length ?? 0)}>
      <QueryBody q={d.monthBills} isEmpty={top.length === 0} empty="No bills this month yet">
        {() => (
          <ol className="flex flex-col">
            {top.map((c, i) => (
              <li key={c.key} className="flex items-start justify-between gap-2 px-3 py-1.5 text-sm">
                <span className="min-w-0">
                  <span className="mr-1 text-xs text-slate-600">{i + 1}.</span>
                  <span className="font-medium text-slate-900">{c.name}</span>
                </span>
                <span className="shrink-0 text-right">
                  <span className="block font-mono whitespace-nowrap">{formatRupees(c.total, " ")}</span>
                  <span className="block text-xs text-slate-600">{plural(c.bills, "bill")}</span>
                </span>
              </li>
            ))}
          </ol>
        )}
      </QueryBody>
    </ListCard>
  );
}

export function PendingOrdersCard({ d }: { d: DashboardData }) {
  const pend = pendingOrders(d.orders.data);
  return (
    <ListCard
      title="Pending POs"
      subtitle={d.orders.isError ? FAILED : pendingOrdersSubtitle(pend, d.orders.data?.length ?? 0)}
      link={{ to: "/purchase/po", label: "All →" }}
    >
      <QueryBody
        q={d.orders}
        isEmpty={pend.count === 0}
        empty={
          <>
            ✅ No pending POs. <RowInline to="/purchase/po/new" label="Place an order" />
          </>
        }
      >
        {() =>
          pend.rows.slice(0, 5).map((po) => (
            <RowLink key={po.id} to={`/purchase/po/${po.id}`}>
              <span className="min-w-0">
                <span className="block font-medium text-slate-900">{po.po_no}</span>
                <span className="block text-xs text-slate-600">
                  {po.supplier_name || "—"} · {showDate(po.po_date)}
                </span>
              </span>
              <span className="flex shrink-0 flex-col items-end gap-0.5">
                <Badge tone={po.status === "PARTIAL" ? "amber" : "indigo"}>{po.status}</Badge>
                <span className="font-mono text-xs whitespace-nowrap">{formatRupees(po.total_estimated_value, " ")}</span>
              </span>
            </RowLink>
          ))
        }
      </QueryBody>
    </ListCard>
  );
}

export function RecentPurchasesCard({ d }: { d: DashboardData }) {
  const rows = d.recentGrns.data ?? [];
  return (
    <ListCard title="Recent purchases" link={{ to: "/purchase", label: "All →" }}>
      <QueryBody
        q={d.recentGrns}
        isEmpty={rows.length === 0}
        empty={
          <>
            No GRNs yet. <RowInline to="/purchase/new" label="Add one" />
          </>
        }
      >
        {() =>
          rows.slice(0, 5).map((g) => (
            <RowLink key={g.id} to={`/purchase/${g.id}`}>
              <span className="min-w-0">
                <span className="block font-medium text-slate-900">{g.grn_no}</span>
                <span className="block text-xs text-slate-600">
                  {g.supplier_name || "—"} · {showDate(g.supplier_invoice_date)}
                </span>
              </span>
              <span className="shrink-0 font-mono text-xs whitespace-nowrap">{formatRupees(g.grand_total, " ")}</span>
            </RowLink>
          ))
        }
      </QueryBody>
    </ListCard>
  );
}

export function ExpiringSoonCard({ d }: { d: DashboardData }) {
  const rows = d.expiring.data ?? [];
  return (
    <ListCard title="Expiring soon" subtitle="Top 5 batches ≤ 60 days" link={{ to: "/inventory", label: "All →" }}>
      <QueryBody q={d.expiring} isEmpty={rows.length === 0} empty="✅ No batches expiring soon">
        {() => (
          <ul className="flex flex-col">
            {rows.map((s) => {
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
                    <span className="block text-xs text-slate-600">{showDate(s.expiry_date)}</span>
                  </span>
                </li>
              );
            })}
          </ul>
        )}
      </QueryBody>
    </ListCard>
  );
}
