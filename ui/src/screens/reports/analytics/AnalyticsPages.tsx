import { useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports, salesmen } from "../../../api/client";
import type { AbcAnalysis, DoctorWiseRow, ManufacturerWiseRow, SalesmanCommissionRow, SlowMovingRow, TopProductRow } from "../../../api/types";
import {
  Badge,
  Card,
  CardHeader,
  DataTable,
  EmptyState,
  LoadFailureNotice,
  SelectField,
  StatCard,
  type DataColumn,
  type Tone,
} from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { Dec, readDecimal } from "../../../lib/decimal";
import { monthStartText, todayText } from "../../../lib/dates";
import { formatRupees } from "../../../lib/money";
import { rangeCaption } from "../frame";
import { NULLS, rangeName } from "../registers/registers";
import { flat, money, num, ReportPage, ReportTable, useRange } from "../registers/ReportPage";
import { ExportButton, StateLine } from "../statements/kit";
import { hourlySummary, sharePct, SLOW_MOVING_LIMIT, slowMovingTiles } from "./analytics";

const monthToDate = () => ({ from_date: monthStartText(), to_date: todayText() });
const rupees = (v: string | Dec) => formatRupees(v, " ");
const sum = (xs: string[]) => xs.reduce((a, x) => a.plus(readDecimal(x)), new Dec(0));
const rank = <T,>(rows: T[]) => ({ id: "rank", header: "#", sortable: false, cell: (r: T) => rows.indexOf(r) + 1 });

export function TopProductsPage() {
  const [range, setRange] = useRange(monthToDate);
  const [limit, setLimit] = useState(50);
  const q = useQuery({
    queryKey: ["reports", "top-products", range.from_date, range.to_date, limit],
    queryFn: () => reports.topProducts({ ...range, limit }),
  });
  const rows = q.data ?? [];
  const columns = useMemo<DataColumn<TopProductRow>[]>(
    () => [
      rank(rows),
      { id: "product_name", header: "Product" },
      { id: "manufacturer", header: "Manufacturer", cell: (r) => r.manufacturer || "—" },
      { id: "bill_count", header: "Bills", ...num },
      { id: "total_pack_qty", header: "Packs sold", ...num },
      { id: "total_base_qty", header: "Units sold", ...num },
      { id: "taxable", header: "Taxable", ...money((r: TopProductRow) => r.taxable, "₹ ") },
      { id: "revenue", header: "Revenue", ...num, cell: (r) => <b>{rupees(r.revenue)}</b> },
    ],
    [rows],
  );
  return (
    <ReportPage
      title="Top Products"
      subtitle="Best-selling products by revenue. Helps identify fast movers and re-order priorities."
      range={range}
      onRange={setRange}
      beside={
        <SelectField
          aria-label="Top N"
          className="w-32"
          options={[10, 25, 50, 100, 500].map((n) => ({ value: String(n), label: `Top ${n}` }))}
          value={String(limit)}
          onChange={(e) => setLimit(Number(e.target.value))}
        />
      }
      actions={
        <ExportButton
          csv={
            rows.length
              ? () => ({
                  fileName: rangeName("top-products-", range, NULLS),
                  rows: [
                    ["Rank", "Product", "Manufacturer", "Bills", "Pack qty", "Base qty", "Taxable", "Revenue"],
                    ...rows.map((r, i) => [i + 1, r.product_name, r.manufacturer, r.bill_count, r.total_pack_qty, r.total_base_qty, r.taxable, r.revenue]),
                  ],
                })
              : null
          }
        />
      }
    >
      <ReportTable
        title={`${rows.length} products by revenue`}
        subtitle={rangeCaption(range)}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.product_id}
        empty={["📈", "No sales in this window", "Try widening the date range or check that bills exist."]}
      />
    </ReportPage>
  );
}

export function SlowMovingStockPage() {
  const [days, setDays] = useState(60);
  const q = useQuery({
    queryKey: ["reports", "slow-moving", days],
    queryFn: () => reports.slowMovingStock({ days_no_sale: days, limit: SLOW_MOVING_LIMIT }),
  });
  const rows = q.data ?? [];
  const tiles = slowMovingTiles(rows, days);
  const columns = useMemo<DataColumn<SlowMovingRow>[]>(
    () => [
      rank(rows),
      { id: "product_name", header: "Product" },
      { id: "manufacturer", header: "Manufacturer", cell: (r) => r.manufacturer || "—" },
      { id: "schedule", header: "Schedule", cell: (r) => (r.schedule ? <Badge tone="amber">{r.schedule}</Badge> : "—") },
      { id: "on_hand_base", header: "On hand", ...num },
      { id: "last_sold_at", header: "Last sold", cell: (r) => r.last_sold_at ?? "Never sold" },
      { id: "days_since_last_sale", header: "Days idle", ...num, cell: (r) => r.days_since_last_sale ?? "∞" },
      { id: "stock_value_at_ptr", header: "Locked ₹", ...money((r: SlowMovingRow) => r.stock_value_at_ptr, "₹ ") },
    ],
    [rows],
  );
  return (
    <ReportPage
      title="Slow / Non-Moving Stock"
      subtitle="Products with on-hand stock but no sale within the threshold. Helps reduce dead inventory and plan returns to supplier."
      beside={
        <SelectField
          label="No sale in last"
          autoFocus
          className="w-40"
          options={[
            [30, "30 days"],
            [60, "60 days"],
            [90, "90 days"],
            [180, "180 days"],
            [365, "1 year"],
          ].map(([v, l]) => ({ value: String(v), label: String(l) }))}
          value={String(days)}
          onChange={(e) => setDays(Number(e.target.value))}
        />
      }
      actions={
        <ExportButton
          csv={
            rows.length
              ? () => ({
                  fileName: `slow-moving-${days}d-${todayText()}.csv`,
                  rows: [
                    ["Product", "Manufacturer", "Schedule", "On hand", "Last sold", "Days since", "Stock value"],
                    ...rows.map((r) => [r.product_name, r.manufacturer, r.schedule, r.on_hand_base, r.last_sold_at ?? "Never", r.days_since_last_sale, r.stock_value_at_ptr]),
                  ],
                })
              : null
          }
        />
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-3">
        <StatCard label="Slow-moving products" value={tiles.count} sub={tiles.countSub} accent="amber" />
        <StatCard label="Never sold" value={tiles.neverSold} sub="Possibly dead stock" accent="red" />
        <StatCard label="Locked capital" value={tiles.locked} sub={tiles.lockedSub} accent="indigo" />
      </div>
      <ReportTable
        title={"Items not selling"}
        subtitle={tiles.cut ? "Top 500 by stock value" : undefined}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.product_id}
        empty={["✅", "No slow-moving stock", `Every product with on-hand stock has sold in the last ${days} days.`]}
      />
    </ReportPage>
  );
}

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
  const bills = rows.reduce((a, r) => a + r.bill_count, 0);
  return (
    <ReportPage
      title="Doctor-Wise Sales"
      subtitle="Sales attributed to each prescribing doctor. Useful for identifying referral patterns and Schedule H prescription volume."
      range={range}
      onRange={setRange}
      actions={
        <ExportButton
          csv={
            rows.length
              ? () => ({
                  fileName: rangeName("doctor-wise-sales-", range, NULLS),
                  rows: [
                    ["Rank", "Doctor", "Registration", "Bills", "Unique patients", "Schedule H bills", "Revenue"],
                    ...rows.map((r, i) => [i + 1, r.doctor_name, r.doctor_registration, r.bill_count, r.patient_count, r.schedule_h_count, r.revenue]),
                  ],
                })
              : null
          }
        />
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-4">
        <StatCard label="Doctors with sales" value={rows.length} />
        <StatCard label="Total bills" value={bills} />
        <StatCard label="Unique patients" value={rows.reduce((a, r) => a + r.patient_count, 0)} />
        <StatCard
          label="Revenue"
          value={rupees(sum(rows.map((r) => r.revenue)))}
          sub={`${rows.reduce((a, r) => a + r.schedule_h_count, 0)} bills with Schedule H/H1`}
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

export function ManufacturerWiseSalesPage() {
  const [range, setRange] = useRange(monthToDate);
  const q = useQuery({ queryKey: ["reports", "mfr-wise", range.from_date, range.to_date], queryFn: () => reports.manufacturerWiseSales(range) });
  const rows = q.data ?? [];
  const total = sum(rows.map((r) => r.revenue));
  const columns = useMemo<DataColumn<ManufacturerWiseRow>[]>(
    () => [
      rank(rows),
      { id: "manufacturer", header: "Manufacturer" },
      { id: "product_count", header: "Products", ...num },
      { id: "bill_count", header: "Bills", ...num },
      { id: "total_pack_qty", header: "Packs sold", ...num },
      { id: "revenue", header: "Revenue", ...money((r: ManufacturerWiseRow) => r.revenue, "₹ ") },
      { id: "share", header: "% share", ...num, sortable: false, cell: (r) => `${sharePct(r.revenue, total, 1)}%` },
    ],
    [rows, total],
  );
  return (
    <ReportPage
      title="Manufacturer-Wise Sales"
      subtitle="Sales grouped by manufacturer (one line per maker). Helps negotiate volume discounts."
      range={range}
      onRange={setRange}
      actions={
        <ExportButton
          csv={
            rows.length
              ? () => ({
                  fileName: rangeName("manufacturer-wise-", range, NULLS),
                  rows: [
                    ["Rank", "Manufacturer", "Products", "Bills", "Packs", "Revenue", "% share"],
                    ...rows.map((r, i) => [i + 1, r.manufacturer, r.product_count, r.bill_count, r.total_pack_qty, r.revenue, sharePct(r.revenue, total, 2)]),
                  ],
                })
              : null
          }
        />
      }
    >
      <ReportTable
        title={`${rows.length} manufacturers · ${formatRupees(total, " ")} total`}
        data={rows}
        columns={columns}
        query={q}
        rowKey={(r) => r.manufacturer}
        empty={["🏭", "No sales in window", "Try a different date range."]}
      />
    </ReportPage>
  );
}

const CLASS_TONES: Record<string, Tone> = { A: "emerald", B: "amber", C: "neutral" };
type AbcRow = AbcAnalysis["rows"][number];

export function AbcAnalysisPage() {
  const [range, setRange] = useRange(() => {
    const now = new Date();
    const start = new Date(now.getFullYear(), now.getMonth() - 2, 1);
    return { from_date: monthStartText(start), to_date: todayText() };
  });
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
          csv={
            a
              ? () => ({
                  fileName: rangeName("abc-", range, NULLS),
                  rows: [
                    ["Rank", "Class", "Product", "Manufacturer", "Revenue", "% share", "Cumulative %"],
                    ...rows.map((r, i) => [i + 1, r.class, r.product_name, r.manufacturer, r.revenue, r.revenue_share_pct, r.cumulative_share_pct]),
                  ],
                })
              : null
          }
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
          csv={
            rows.length
              ? () => ({ fileName: rangeName("hourly-sales-", range, NULLS), rows: [["Hour", "Bills", "Revenue"], ...s.bars.map((b) => [b.label, b.bill_count, b.revenue])] })
              : null
          }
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
  return (
    <ReportPage
      title="Salesman Commission"
      subtitle="Each salesman's gross sales × their commission % for the date range. Tag bills with a salesman to populate this."
      range={range}
      onRange={setRange}
      actions={
        <ExportButton
          csv={
            rows.length
              ? () => ({
                  fileName: rangeName("salesman-commission-", range, NULLS),
                  rows: [
                    ["Salesman", "Commission %", "Bills", "Gross sales", "Commission ₹"],
                    ...rows.map((r) => [r.salesman_name, r.commission_pct, r.bill_count, r.gross_sales, r.commission_amount]),
                  ],
                })
              : null
          }
        />
      }
    >
      <div className="mb-4 grid gap-4 md:grid-cols-3">
        <StatCard label="Salesmen" value={rows.length} />
        <StatCard label="Gross sales" value={rupees(sum(rows.map((r) => r.gross_sales)))} sub={`${rows.reduce((a, r) => a + r.bill_count, 0)} bills`} accent="blue" />
        <StatCard label="Total commission" value={rupees(sum(rows.map((r) => r.commission_amount)))} accent="emerald" />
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
