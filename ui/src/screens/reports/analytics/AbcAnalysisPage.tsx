import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { AbcAnalysis } from "../../../api/types";
import {
  Badge,
  Card,
  CardHeader,
  DataTable,
  EmptyState,
  LoadFailureNotice,
  StatCard,
  type DataColumn,
  type Tone,
} from "../../../components/ui";
import { todayText } from "../../../lib/dates";
import { NULLS, rangeName } from "../registers/registers";
import { flat, money, num, ReportPage, useRange } from "../registers/ReportPage";
import { ExportButton, StateLine } from "../statements/kit";
import { abcStart, csvRows } from "./pageFigures";
import { rank, rupees } from "./pageKit";

const CLASS_TONES: Record<string, Tone> = { A: "emerald", B: "amber", C: "neutral" };
type AbcRow = AbcAnalysis["rows"][number];

export function AbcAnalysisPage() {
  const [range, setRange] = useRange(() => ({ from_date: abcStart(new Date()), to_date: todayText() }));
  const q = useQuery({ queryKey: ["reports", "abc", range.from_date, range.to_date], queryFn: () => reports.abcAnalysis(range) });
  const a = q.data;
  const rows = a?.rows ?? [];
  const columns = useMemo<DataColumn<AbcRow>[]>(
    () => [
      rank(rows),
      { id: "class", header: "Class", cell: (r) => <Badge tone={CLASS_TONES[r.class]}>{r.class}</Badge> },
      { id: "product_name", header: "Product" },
      { id: "manufacturer", header: "Manufacturer", cell: (r) => r.manufacturer || "—" },
      { id: "revenue", header: "Revenue", ...money((r: AbcRow) => r.revenue, "₹ ") },
      { id: "revenue_share_pct", header: "% share", ...num, cell: (r) => `${r.revenue_share_pct}%` },
      { id: "cumulative_share_pct", header: "Cumulative", ...num, cell: (r) => `${r.cumulative_share_pct}%` },
    ],
    [rows],
  );
  return (
    <ReportPage
      title="ABC Analysis"
      subtitle="Pareto classification: A = top 80% revenue (critical few), B = next 15%, C = bottom 5% (trivial many)."
      range={range}
      onRange={setRange}
      actions={
        <ExportButton
          csv={a ? () => ({ fileName: rangeName("abc-", range, NULLS), rows: csvRows.abc(rows) }) : null}
        />
      }
    >
      {q.isError ? (
        <LoadFailureNotice />
      ) : !a ? (
        <StateLine>Computing…</StateLine>
      ) : (
        <>
          <div className="mb-4 grid gap-4 md:grid-cols-4">
            <StatCard label="Total revenue" value={rupees(a.total_revenue)} />
            <StatCard label="A class" value={a.a_count} sub="Top 80% revenue — keep stocked" accent="emerald" />
            <StatCard label="B class" value={a.b_count} sub="Next 15% — moderate priority" accent="amber" />
            <StatCard label="C class" value={a.c_count} sub="Bottom 5% — review for delisting" />
          </div>
          <Card>
            <CardHeader title="Products ranked & classified" />
            <DataTable
              className={flat}
              data={rows}
              columns={columns}
              rowKey={(r) => r.product_id}
              emptyState={<EmptyState size="sm" icon="📊" title="No sales in window" description="Need at least one bill in the date range." />}
            />
          </Card>
        </>
      )}
    </ReportPage>
  );
}
