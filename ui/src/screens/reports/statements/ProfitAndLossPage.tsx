import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { financials } from "../../../api/client";
import type { DateRange } from "../../../api/types";
import { Card, CardHeader, PageHeader, StatCard } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { readDecimal } from "../../../lib/decimal";
import { monthStartText, todayText } from "../../../lib/dates";
import { formatRupees } from "../../../lib/money";
import { DateRangeBar, rangeCaption } from "../frame";
import { BackToReports, ExportButton, rupees, StateLine } from "./kit";
import { pnlCsv } from "./statements";

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

/** The profit and loss statement of a period (this month so far unless chosen). */
export function ProfitAndLossPage() {
  const [range, setRange] = useState<DateRange>(() => ({ from_date: monthStartText(), to_date: todayText() }));
  const q = useQuery({
    queryKey: ["financials", "pnl", range.from_date, range.to_date],
    queryFn: () => financials.profitAndLoss(range),
  });
  const p = q.data;
  const loss = p ? readDecimal(p.net_profit).isNegative() : false;
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Profit & Loss"
        subtitle="Net profit = Revenue − Sale returns − COGS − Operating expenses. COGS uses the PTR captured per stock-out at sale time."
        actions={
          <>
            <BackToReports />
            <ExportButton csv={p ? () => pnlCsv(p) : null} />
          </>
        }
      />
      <DateRangeBar value={range} onChange={setRange} autoFocus />
      {q.isLoading ? (
        <StateLine>Computing P&L…</StateLine>
      ) : !p ? (
        <StateLine>No data</StateLine>
      ) : (
        <>
          <div className="grid gap-4 md:grid-cols-4">
            <StatCard label="Net revenue" value={rupees(p.net_revenue)} sub={`Revenue ${formatRupees(p.revenue)} − returns ${formatRupees(p.sale_returns)}`} accent="blue" />
            <StatCard label="Gross profit" value={rupees(p.gross_profit)} sub={`${p.gross_margin_pct}% margin · COGS ${formatRupees(p.cogs)}`} accent="indigo" />
            <StatCard
              label="Operating expenses"
              value={rupees(p.total_expenses)}
              sub={plural(p.expenses_by_category.length, "category", "categories")}
              accent="amber"
              link={{ to: "/accounting/expenses", label: "View expenses" }}
            />
            <StatCard
              label="Net profit"
              value={rupees(p.net_profit)}
              sub={`${p.net_margin_pct}% net margin`}
              accent={loss ? "red" : "emerald"}
              icon={loss ? "🔴" : "🟢"}
            />
          </div>
          <Card>
            <CardHeader title="Profit & Loss statement" subtitle={rangeCaption(p)} />
            <table className="w-full text-sm">
              <tbody>
                {p.lines.map((l, i) => {
                  const negative = l.amount.trim().startsWith("-");
                  return (
                    <tr key={i} className={cn("border-b border-slate-100", l.emphasis && "bg-slate-50 font-semibold")}>
                      <td className="py-2 pr-3" style={{ paddingLeft: `${0.75 + 1.5 * l.indent}rem` }}>
                        {l.label}
                      </td>
                      <td className={cn("px-3 py-2 text-right font-mono", negative && "text-red-700")}>
                        {formatRupees(readDecimal(l.amount).abs(), " ")}
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          </Card>
          {p.expenses_by_category.length > 0 && (
            <Card>
              <CardHeader title="Expenses breakdown" subtitle="By category" />
              <table className="w-full text-sm">
                <thead>
                  <tr className="border-b border-slate-200 text-left text-[11px] font-semibold tracking-wide text-slate-500 uppercase">
                    <th className="px-3 py-2">Category</th>
                    <th className="px-3 py-2 text-right">Amount</th>
                    <th className="px-3 py-2 text-right">% of total</th>
                  </tr>
                </thead>
                <tbody>
                  {p.expenses_by_category.map((c) => {
                    const total = readDecimal(p.total_expenses);
                    const pct = total.isZero() ? "0.0" : readDecimal(c.amount).div(total).times(100).toFixed(1);
                    return (
                      <tr key={c.category} className="border-b border-slate-100">
                        <td className="px-3 py-2">{c.category}</td>
                        <td className="px-3 py-2 text-right font-mono">{rupees(c.amount)}</td>
                        <td className="px-3 py-2 text-right font-mono">{pct}</td>
                      </tr>
                    );
                  })}
                </tbody>
              </table>
            </Card>
          )}
        </>
      )}
    </div>
  );
}
