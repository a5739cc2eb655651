import { useMemo } from "react";
import { useQuery } from "@tanstack/react-query";
import { reports } from "../../../api/client";
import type { DayBookRow, SaltWiseRow } from "../../../api/types";
import { Card, CardHeader, DataTable, type DataColumn } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { readDecimal } from "../../../lib/decimal";
import { daysAgoText, todayText } from "../../../lib/dates";
import { ExportButton } from "../statements/kit";
import { formatRupees, showRupees } from "../../../lib/money";
import { flat, money, num, ReportPage, useRange } from "./ReportPage";
import { dayBookCsv, saltCsv, saltTotals } from "./registers";
import { showDate } from "../../../lib/dates";

const lastThirtyDays = () => ({ from_date: daysAgoText(30), to_date: todayText() });
const nonZero = (t: string) => (readDecimal(t).isZero() ? "" : showRupees(t));

/** Day by day: sales and how they were paid against what went out to suppliers. */
export function DayBookPage() {
  const [range, setRange] = useRange(lastThirtyDays);
  const q = useQuery({ queryKey: ["reports", "day-book", range], queryFn: () => reports.dayBook(range) });
  const d = q.data;
  const rows = d?.rows ?? [];
  const columns = useMemo<DataColumn<DayBookRow>[]>(
    () => [
      { id: "date", header: "Date" },
      { id: "bill_count", header: "Bills", ...num },
      { id: "sales_total", header: "Sales", ...money((r: DayBookRow) => r.sales_total) },
      { id: "cash_received", header: "Cash", ...money((r: DayBookRow) => r.cash_received) },
      { id: "card_received", header: "Card", ...money((r: DayBookRow) => r.card_received) },
      { id: "upi_received", header: "UPI", ...money((r: DayBookRow) => r.upi_received) },
      { id: "credit_issued", header: "Credit", ...money((r: DayBookRow) => r.credit_issued) },
      { id: "supplier_payments", header: "Suppliers paid", ...num, cell: (r) => nonZero(r.supplier_payments) },
      {
        id: "net_cash_flow",
        header: "Net cash",
        ...num,
        cell: (r) => (
          <span className={readDecimal(r.net_cash_flow).isNegative() ? "text-red-700" : "text-emerald-700"}>{formatRupees(r.net_cash_flow)}</span>
        ),
      },
    ],
    [],
  );
  const t = d?.totals;
  return (
    <ReportPage
      title="Day book"
      subtitle="Date-wise cash position: sales receipts vs supplier payments. Net cash flow per day."
      range={range}
      onRange={setRange}
      actions={<ExportButton csv={d && rows.length ? () => dayBookCsv(d, range) : null} />}
    >
      <DataTable
        data={rows}
        columns={columns}
        isLoading={q.isLoading}
        isError={q.isError}
        rowKey={(r) => r.date}
        emptyState="No activity in this date range."
        footer={
          t && (
            <tr>
              <td className="px-3 py-2">{showDate(t.date)}</td>
              {[String(t.bill_count), ...[t.sales_total, t.cash_received, t.card_received, t.upi_received, t.credit_issued].map(showRupees), nonZero(t.supplier_payments)].map((v, i) => (
                <td key={i} className="px-3 py-2 text-right font-mono">
                  {v}
                </td>
              ))}
              <td className={cn("px-3 py-2 text-right font-mono", readDecimal(t.net_cash_flow).isNegative() ? "text-red-700" : "text-emerald-700")}>
                {formatRupees(t.net_cash_flow)}
              </td>
            </tr>
          )
        }
      />
    </ReportPage>
  );
}

/** Sales by generic name (salt), largest first. */
export function SaltWiseSalesPage() {
  const [range, setRange] = useRange(lastThirtyDays);
  const q = useQuery({ queryKey: ["reports", "salt-wise", range], queryFn: () => reports.saltWiseSales(range) });
  const rows = q.data ?? [];
  const t = saltTotals(rows);
  const columns = useMemo<DataColumn<SaltWiseRow>[]>(
    () => [
      { id: "salt", header: "Salt / generic" },
      { id: "bill_count", header: "Bills", ...num },
      { id: "line_count", header: "Lines", ...num },
      { id: "total_pack_qty", header: "Pack qty", ...num },
      { id: "total_base_qty", header: "Base qty", ...num },
      { id: "taxable_amount", header: "Taxable", ...money((r: SaltWiseRow) => r.taxable_amount) },
      { id: "line_total", header: "Line total", ...money((r: SaltWiseRow) => r.line_total, "₹") },
    ],
    [],
  );
  return (
    <ReportPage
      title="Salt-wise sales"
      subtitle="Sales grouped by generic name (composition / salt). Useful for ranking molecules by demand."
      range={range}
      onRange={setRange}
      actions={<ExportButton csv={rows.length ? () => saltCsv(rows, range) : null} />}
    >
      <Card>
        <CardHeader title={`${rows.length} salts`} />
        <DataTable
          className={flat}
          data={rows}
          columns={columns}
          isLoading={q.isLoading}
          isError={q.isError}
          rowKey={(r) => r.salt}
          emptyState={'No sales in this date range. (Make sure products have a generic_name set, otherwise they bucket as "(unspecified)".)'}
          footer={
            <tr>
              <td colSpan={5} className="px-3 py-2">
                Totals · {rows.length} salts
              </td>
              <td className="px-3 py-2 text-right font-mono">{showRupees(t.taxable)}</td>
              <td className="px-3 py-2 text-right font-mono">{formatRupees(t.total)}</td>
            </tr>
          }
        />
      </Card>
    </ReportPage>
  );
}
