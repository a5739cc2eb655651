import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import { Card, CardHeader, LoadFailureNotice } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { formatRupees } from "../../../lib/money";
import { NULLS, rangeName } from "../registers/registers";
import { ReportPage, useRange } from "../registers/ReportPage";
import { ExportButton } from "../statements/kit";
import { hourlySummary } from "./analytics";
import { csvRows } from "./pageFigures";
import { monthToDate } from "./pageKit";

export function HourlySalesPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({ queryKey: ["reports", "hourly", range.from_date, range.to_date], queryFn: () => reports.hourlySales(range) });
  const rows = q.data ?? [];
  const s = hourlySummary(rows);
  return (
    <ReportPage
      title="Hourly Sales Distribution"
      subtitle="When are bills happening through the day? Use this for staff scheduling and peak-hour preparedness."
      range={range}
      onRange={setRange}
      actions={
        <ExportButton
          csv={rows.length ? () => ({ fileName: rangeName("hourly-sales-", range, NULLS), rows: csvRows.hourly(s.bars) }) : null}
        />
      }
    >
      {q.isError ? (
        <LoadFailureNotice />
      ) : (
        <Card>
          <CardHeader title={s.title} subtitle={s.subtitle} />
          <div className="flex flex-col gap-1.5 px-5 py-4">
            {q.isLoading ? (
              <p className="text-sm text-slate-500">Loading…</p>
            ) : s.bills === 0 ? (
              <p className="text-sm text-slate-500">No data for the selected window.</p>
            ) : (
              s.bars.map((b) => (
                <div key={b.hour} className="grid grid-cols-[8rem_1fr_3rem_8rem] items-center gap-3 text-sm">
                  <span className="font-mono text-slate-700">{b.label}</span>
                  <span className="h-3 rounded bg-slate-100">
                    <span className={cn("block h-3 rounded", b.peak ? "bg-emerald-500" : "bg-blue-500")} style={{ width: `${b.widthPct}%` }} />
                  </span>
                  <span className="text-right font-mono">{b.bill_count}</span>
                  <span className="text-right font-mono">{formatRupees(b.revenue, " ")}</span>
                </div>
              ))
            )}
          </div>
        </Card>
      )}
    </ReportPage>
  );
}
