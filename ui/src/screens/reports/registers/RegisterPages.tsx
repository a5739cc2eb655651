import { useMemo } from "react";
import { useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { commands, reports } from "../../../api/client";
import type { HsnSummaryRow, RegisterLine } from "../../../api/types";
import { Badge, DataTable, EmptyState, type DataColumn } from "../../../components/ui";
import { readDecimal, sumAmounts } from "../../../lib/decimal";
import { monthStartText, todayText } from "../../../lib/dates";
import { formatRupees, showRupees } from "../../../lib/money";
import { ExportButton } from "../statements/kit";
import { flat, money, num, ReportPage, useRange } from "./ReportPage";
import { hsnCsv, hsnTotals, narcoticCsv, scheduleHCsv } from "./registers";
import { showDate } from "../../../lib/dates";

const monthToDate = () => ({ from_date: monthStartText(), to_date: todayText() });
const Missing = () => <span className="font-semibold text-red-700">missing</span>;

/** Sales by HSN code and GST rate, with the page's totals. */
export function HsnSummaryPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({
    queryKey: ["reports", "hsn-summary", range.from_date, range.to_date],
    queryFn: () => commands.reportHsnSummary(range),
  });
  const rows = q.data ?? [];
  const t = hsnTotals(rows);
  const columns = useMemo<DataColumn<HsnSummaryRow>[]>(
    () => [
      { id: "hsn_code", header: "HSN", cell: (r) => <span className="font-mono">{r.hsn_code}</span> },
      { id: "gst_rate", header: "GST %", ...num },
      { id: "bill_count", header: "Bills", ...num },
      { id: "total_qty_packs", header: "Qty (packs)", ...num },
      ...(["taxable_amount", "cgst_amount", "sgst_amount", "igst_amount", "total"] as const).map((k, i) => ({
        id: k,
        header: ["Taxable", "CGST", "SGST", "IGST", "Total"][i],
        ...num,
        cell: (r: HsnSummaryRow) => showRupees(r[k]),
      })),
    ],
    [],
  );
  return (
    <ReportPage
      title="HSN Summary"
      subtitle="Sales aggregated by HSN code + GST rate. Required for GSTR-1 HSN summary section. Export CSV and import into GST portal."
      range={range}
      onRange={setRange}
      card={`${rows.length} HSN × rate buckets`}
      actions={<ExportButton csv={rows.length ? () => hsnCsv(rows, range) : null} />}
    >
      <DataTable
        className={flat}
        data={rows}
        columns={columns}
        isLoading={q.isLoading}
        isError={q.isError}
        rowKey={(r) => `${r.hsn_code}-${r.gst_rate}`}
        emptyState={<EmptyState size="sm" icon="📊" title="No sales in window" description="Try a different date range." />}
        footer={
          <tr>
            <td colSpan={3} className="px-3 py-2">
              Totals
            </td>
            {[String(t.packs), showRupees(t.taxable), showRupees(t.cgst), showRupees(t.sgst), showRupees(t.igst), showRupees(t.total)].map((v, i) => (
              <td key={i} className="px-3 py-2 text-right font-mono">
                {v}
              </td>
            ))}
          </tr>
        }
      />
    </ReportPage>
  );
}

/** Every line of a sale with a Schedule H or H1 medicine, as the inspector reads it; a row opens its bill. */
export function ScheduleHRegisterPage() {
  const navigate = useNavigate();
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({ queryKey: ["reports", "schedule-h", range], queryFn: () => reports.scheduleHRegister(range) });
  const rows = q.data ?? [];
  const columns = useMemo<DataColumn<RegisterLine>[]>(
    () => [
      { id: "sr", header: "Sr", sortable: false, cell: (r) => rows.indexOf(r) + 1 },
      { id: "bill_date", header: "Date" },
      { id: "bill_no", header: "Bill", cell: (r) => <span className="font-mono">{r.bill_no}</span> },
      { id: "doctor_name", header: "Doctor", cell: (r) => r.doctor_name || <Missing /> },
      { id: "doctor_registration", header: "Reg. no.", cell: (r) => r.doctor_registration || "—" },
      {
        id: "prescription_no",
        header: "Rx",
        cell: (r) => (
          <span className="flex flex-col">
            <span>{r.prescription_no || "—"}</span>
            <span className="text-xs text-slate-500">{showDate(r.prescription_date)}</span>
          </span>
        ),
      },
      { id: "patient_name", header: "Patient", cell: (r) => r.patient_name || <Missing /> },
      { id: "product_name", header: "Drug" },
      { id: "schedule", header: "Sch." },
      { id: "batch_no", header: "Batch" },
      { id: "expiry_date", header: "Expiry" },
      { id: "pack_qty", header: "Qty", ...num },
      { id: "line_total", header: "Total", ...money((r: RegisterLine) => r.line_total) },
    ],
    [rows],
  );
  return (
    <ReportPage
      title="Schedule H / H1 register"
      subtitle="Mandatory register for restricted-drug sales. Each row is one line item from a sale containing a Schedule H or H1 medicine."
      range={range}
      onRange={setRange}
      actions={<ExportButton csv={rows.length ? () => scheduleHCsv(rows, range) : null} />}
    >
      <DataTable
        data={rows}
        columns={columns}
        isLoading={q.isLoading}
        isError={q.isError}
        onRowClick={(r) => void navigate(`/sales/${r.bill_id}`)}
        focusableRows
        emptyState="No Schedule H / H1 sales in this period."
      />
    </ReportPage>
  );
}

/** Sales of narcotic products, newest first, for the NDPS register. */
export function NarcoticRegisterPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({
    queryKey: ["reports", "narcotic", range.from_date, range.to_date],
    queryFn: () => reports.narcoticRegister(range),
  });
  const rows = q.data ?? [];
  const total = sumAmounts(rows.map((r) => readDecimal(r.line_total)));
  const dash = (v: string | number | null) => (v === null || v === "" ? "—" : v);
  const columns = useMemo<DataColumn<RegisterLine>[]>(
    () => [
      { id: "bill_date", header: "Date" },
      { id: "bill_no", header: "Bill", cell: (r) => <span className="font-mono">{r.bill_no}</span> },
      { id: "doctor_name", header: "Doctor", cell: (r) => dash(r.doctor_name) },
      { id: "doctor_registration", header: "Reg.", cell: (r) => dash(r.doctor_registration) },
      { id: "prescription_no", header: "Rx no.", cell: (r) => dash(r.prescription_no) },
      { id: "patient_name", header: "Patient", cell: (r) => dash(r.patient_name) },
      { id: "product_name", header: "Product" },
      { id: "schedule", header: "Sch", cell: (r) => (r.schedule ? <Badge tone="red">{r.schedule}</Badge> : "—") },
      { id: "batch_no", header: "Batch" },
      { id: "pack_qty", header: "Qty", ...num },
      { id: "pack_rate", header: "Rate", ...money((r: RegisterLine) => r.pack_rate) },
      { id: "line_total", header: "Total", ...money((r: RegisterLine) => r.line_total) },
    ],
    [],
  );
  return (
    <ReportPage
      title="Narcotic Register"
      subtitle="Sales of products marked as narcotic. Inspector-ready format with prescriber, registration, patient, batch, expiry — keep printed copies as required by NDPS Act."
      range={range}
      onRange={setRange}
      beside={
        <div className="flex gap-2 pb-1">
          <Badge size="md" tone="red">
            {rows.length} entries
          </Badge>
          <Badge size="md" tone="amber">
            {formatRupees(total, " ")} total
          </Badge>
        </div>
      }
      card="Narcotic sales register"
      actions={<ExportButton csv={rows.length ? () => narcoticCsv(rows, range) : null} />}
    >
      <DataTable
        className={flat}
        data={rows}
        columns={columns}
        isLoading={q.isLoading}
        isError={q.isError}
        emptyState={
          <EmptyState
            size="sm"
            icon="✅"
            title="No narcotic sales in window"
            description="Mark products as narcotic in Masters → Products. Sales of those will appear here for compliance audit."
          />
        }
      />
    </ReportPage>
  );
}
