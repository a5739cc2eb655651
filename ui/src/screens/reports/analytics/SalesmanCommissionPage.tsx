import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { salesmen } from "../../../api/client";
import type { SalesmanCommissionRow } from "../../../api/types";
import { StatCard, type DataColumn } from "../../../components/ui";
import { money, num, ReportPage, ReportTable, useRange } from "../registers/ReportPage";
import { RangeExportButton } from "./RangeExportButton";
import { csvRows, salesmanTotals } from "./pageFigures";
import { monthToDate, rupees } from "./pageKit";

export function SalesmanCommissionPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({
    queryKey: ["reports", "salesman-commission", range.from_date, range.to_date],
    queryFn: () => salesmen.commissionReport(range),
  });
  const rows = q.data ?? [];
  const columns = useMemo<DataColumn<SalesmanCommissionRow>[]>(
    () => [
      { id: "salesman_name", header: "Salesman" },
      { id: "commission_pct", header: "Commission %", ...num, cell: (r) => `${r.commission_pct}%` },
      { id: "bill_count", header: "Bills", ...num },
      { id: "gross_sales", header: "Gross sales", ...money((r: SalesmanCommissionRow) => r.gross_sales, "₹ ") },
      { id: "commission_amount", header: "Commission ₹", ...money((r: SalesmanCommissionRow) => r.commission_amount, "₹ ") },
    ],
    [],
  );
  const t = salesmanTotals(rows);
  return (
    <ReportPage
      title="Salesman Commission"
      subtitle="Each salesman's gross sales × their commission % for the date range. Tag bills with a salesman to populate this."
      range={range}
      onRange={setRange}
      actions={
        <RangeExportButton prefix="salesman-commission-" range={range} rows={rows} toCsv={csvRows.salesmanCommission} />
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-3">
        <StatCard label="Salesmen" value={rows.length} />
        <StatCard label="Gross sales" value={rupees(t.gross)} sub={`${t.bills} bills`} accent="blue" />
        <StatCard label="Total commission" value={rupees(t.commission)} accent="emerald" />
      </div>
      <ReportTable
        title={"Per-salesman breakdown"}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.salesman_id}
        empty={["🧑‍💼", "No salesmen yet", "Add salesmen via Masters → Salesmen, then tag bills with a salesman to compute commission."]}
      />
    </ReportPage>
  );
}
