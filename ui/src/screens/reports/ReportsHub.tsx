import { Suspense, useEffect, useRef } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../api/client";
import { Card, HubTile, PageHeader, StatCard } from "../../components/ui";
import { LastSevenDaysChart, useLastSevenDays } from "../../components/charts";
import { todayText } from "../../lib/dates";
import { REPORT_CATALOGUE } from "./catalogue";
import { outstanding, todaysSales } from "./hubFigures";

/** The reports hub: today's sales, what customers owe, the last week, and a tile per report screen. */
export function ReportsHub() {
  const today = todayText();
  const daily = useQuery({
    queryKey: ["reports", "today", today],
    queryFn: () => reports.dailyTotals({ from_date: today, to_date: today }),
  });
  const aging = useQuery({ queryKey: ["reports", "aging-summary"], queryFn: () => reports.customerAging() });
  const week = useLastSevenDays();
  const grid = useRef<HTMLDivElement>(null);
  useEffect(() => grid.current?.querySelector<HTMLElement>("a")?.focus(), []);

  const sales = todaysSales(daily.data);
  const owed = outstanding(aging.data);
  return (
    <div className="flex flex-col gap-5 p-6">
      <PageHeader title="Reports" subtitle="GST-ready summaries, registers, and outstanding balance views." />
      <div className="grid gap-4 md:grid-cols-3">
        <StatCard label="Today's sales" value={sales.value} sub={sales.sub} accent="emerald" icon="🧾" />
        <StatCard label="Outstanding" value={owed.value} sub={owed.sub} accent="amber" icon="💰" />
        <Card className="flex flex-col gap-2 p-4">
          <span className="text-xs font-medium tracking-wide text-slate-500 uppercase">Last 7 days</span>
          <Suspense fallback={<p className="py-6 text-center text-sm text-slate-500">Loading…</p>}>
            <LastSevenDaysChart rows={week.data} />
          </Suspense>
        </Card>
      </div>
      <div ref={grid} className="grid gap-3 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
        {REPORT_CATALOGUE.map((e) => (
          <HubTile key={e.route} to={e.route} title={e.title} blurb={e.blurb} icon={e.icon} accent={e.accent} cta="Open report" />
        ))}
      </div>
    </div>
  );
}
