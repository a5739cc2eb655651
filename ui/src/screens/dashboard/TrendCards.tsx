import { lazy, Suspense } from "react";
import { showRupees } from "../../lib/money";
import { FAILED, QueryBody, RowInline } from "./cardKit";
import { chartBars, paymentMix, todayFigures } from "./dashboard";
import { ListCard, MixBar, Note } from "./parts";
import type { DashboardData } from "./useDashboardData";

// The chart and its library load in a chunk of their own, after the figures.
const DailyBarsChart = lazy(() => import("./DailyBarsChart"));

/** The fourteen days' sales chart and today's payment mix. */
export function TrendCards({ d }: { d: DashboardData }) {
  const bars = chartBars(d.last14.data);
  const mix = paymentMix(todayFigures(d.last14.data, d.today, d.yesterday));
  return (
    <div className="grid grid-cols-1 gap-4 xl:grid-cols-3">
      <ListCard
        title="Last 14 days"
        subtitle="Daily sales trend"
        link={{ to: "/reports/sales", label: "Sales register →" }}
        className="xl:col-span-2"
      >
        <QueryBody
          q={d.last14}
          isEmpty={bars.length === 0}
          empty={
            <>
              No sales in the last 14 days. <RowInline to="/sales/new" label="+ New sale" />
            </>
          }
        >
          {() => (
            <div className="px-3 pt-2">
              <Suspense fallback={<div className="h-44" aria-busy="true" />}>
                <DailyBarsChart bars={bars} today={d.today} />
              </Suspense>
            </div>
          )}
        </QueryBody>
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
  );
}
