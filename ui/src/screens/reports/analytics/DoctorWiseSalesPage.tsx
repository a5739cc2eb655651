import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { DoctorWiseRow } from "../../../api/types";
import { Badge, StatCard, type DataColumn } from "../../../components/ui";
import { money, num, ReportPage, ReportTable, useRange } from "../registers/ReportPage";
import { RangeExportButton } from "./RangeExportButton";
import { csvRows, doctorTotals } from "./pageFigures";
import { monthToDate, rank, rupees } from "./pageKit";

export function DoctorWiseSalesPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({ queryKey: ["reports", "doctor-wise", range.from_date, range.to_date], queryFn: () => reports.doctorWiseSales(range) });
  const rows = q.data ?? [];
  const columns = useMemo<DataColumn<DoctorWiseRow>[]>(
    () => [
      rank(rows),
      { id: "doctor_name", header: "Doctor" },
      { id: "doctor_registration", header: "Registration", cell: (r) => r.doctor_registration || "—" },
      { id: "bill_count", header: "Bills", ...num },
      { id: "patient_count", header: "Patients", ...num },
      { id: "schedule_h_count", header: "Sch H/H1", ...num, cell: (r) => (r.schedule_h_count > 0 ? <Badge tone="amber">{r.schedule_h_count}</Badge> : "—") },
      { id: "revenue", header: "Revenue", ...money((r: DoctorWiseRow) => r.revenue, "₹ ") },
    ],
    [rows],
  );
  const t = doctorTotals(rows);
  return (
    <ReportPage
      title="Doctor-Wise Sales"
      subtitle="Sales attributed to each prescribing doctor. Useful for identifying referral patterns and Schedule H prescription volume."
      range={range}
      onRange={setRange}
      actions={
        <RangeExportButton prefix="doctor-wise-sales-" range={range} rows={rows} toCsv={csvRows.doctorWise} />
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-4">
        <StatCard label="Doctors with sales" value={rows.length} />
        <StatCard label="Total bills" value={t.bills} />
        <StatCard label="Unique patients" value={t.patients} />
        <StatCard
          label="Revenue"
          value={rupees(t.revenue)}
          sub={`${t.scheduleH} bills with Schedule H/H1`}
          accent="emerald"
        />
      </div>
      <ReportTable
        title={"Doctors ranked by revenue"}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.doctor_id}
        empty={["🩺", "No doctor-attributed sales", "Bills must have a doctor selected to appear here. Schedule H bills are normally captured."]}
      />
    </ReportPage>
  );
}
