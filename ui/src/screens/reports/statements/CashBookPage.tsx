import { useState } from "react";
import { Link, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { financials } from "../../../api/client";
import type { CashBookQuery, DateRange } from "../../../api/types";
import { buttonClasses, Card, CardHeader, PageHeader, StatCard } from "../../../components/ui";
import { readDecimal } from "../../../lib/decimal";
import { DateRangeBar } from "../frame";
import { ExportButton, MoneyCell, rupees, StateLine } from "./kit";
import { cashBookCsv, positiveOrDash, refTypeLabel } from "./statements";

/** The cash book, or the bank book for ?type=BANK: every movement with its running balance. */
export function CashBookPage() {
  const [params] = useSearchParams();
  const type = (params.get("type") ?? "CASH").toUpperCase();
  const cash = type === "CASH";
  const [range, setRange] = useState<DateRange>({ from_date: null, to_date: null });
  const q = useQuery({
    queryKey: ["financials", "cash-book", type, range.from_date, range.to_date],
    queryFn: () => financials.cashBook({ party_type: type as CashBookQuery["party_type"], ...range }),
  });
  const b = q.data;
  const name = cash ? "Cash" : "Bank";
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={`${name} book`}
        subtitle={
          cash
            ? "All cash movements: inflows from sales/receipts, outflows to suppliers/expenses, with running balance."
            : "All bank/UPI/card/cheque movements with running balance."
        }
        actions={
          <>
            <Link to={cash ? "/accounting/cash-book?type=BANK" : "/accounting/cash-book?type=CASH"} className={buttonClasses("secondary")}>
              {cash ? "🏦 Bank book →" : "💵 Cash book →"}
            </Link>
            <ExportButton csv={b ? () => cashBookCsv(type, b) : null} />
          </>
        }
      />
      <DateRangeBar value={range} onChange={setRange} autoFocus />
      {q.isLoading ? (
        <StateLine>Loading…</StateLine>
      ) : !b ? (
        <StateLine>No data</StateLine>
      ) : (
        <>
          <div className="grid gap-4 md:grid-cols-4">
            <StatCard label="Opening balance" value={rupees(b.opening_balance)} />
            <StatCard label="Total in" value={rupees(b.total_in)} sub="Receipts + sales" accent="emerald" />
            <StatCard label="Total out" value={rupees(b.total_out)} sub="Payments + expenses" accent="amber" />
            <StatCard
              label="Closing balance"
              value={rupees(b.closing_balance)}
              icon={cash ? "💵" : "🏦"}
              accent={readDecimal(b.closing_balance).isNegative() ? "red" : "blue"}
            />
          </div>
          <Card>
            <CardHeader
              title={`${name} ledger`}
              subtitle={`${b.entries.length} entries · ${b.from_date ?? "all-time"} → ${b.to_date ?? "today"}`}
            />
            <div className="max-h-[65vh] overflow-auto" tabIndex={0} role="region" aria-label="Entries">
              <table className="w-full text-sm">
                <thead className="sticky top-0 bg-slate-50">
                  <tr className="border-b border-slate-200 text-left text-[11px] font-semibold tracking-wide text-slate-500 uppercase">
                    <th className="px-3 py-2">Date</th>
                    <th className="px-3 py-2">Type</th>
                    <th className="px-3 py-2">Ref no.</th>
                    <th className="px-3 py-2">Notes</th>
                    <th className="px-3 py-2 text-right">In</th>
                    <th className="px-3 py-2 text-right">Out</th>
                    <th className="px-3 py-2 text-right">Balance</th>
                  </tr>
                </thead>
                <tbody>
                  <tr className="border-b border-slate-100 bg-slate-50 font-medium">
                    <td className="px-3 py-2" colSpan={6}>
                      Opening balance
                    </td>
                    <MoneyCell amount={b.opening_balance} />
                  </tr>
                  {b.entries.length === 0 ? (
                    <tr>
                      <td colSpan={7} className="px-3 py-6 text-center text-slate-500">
                        No transactions in this window
                      </td>
                    </tr>
                  ) : (
                    b.entries.map((e, i) => (
                      <tr key={`${e.ref_id}-${i}`} className="border-b border-slate-100">
                        <td className="px-3 py-2">{e.date}</td>
                        <td className="px-3 py-2">{refTypeLabel(e.ref_type)}</td>
                        <td className="px-3 py-2 font-mono">{e.ref_no || "—"}</td>
                        <td className="px-3 py-2">{e.notes}</td>
                        <MoneyCell amount={positiveOrDash(e.debit)} />
                        <MoneyCell amount={positiveOrDash(e.credit)} />
                        <MoneyCell amount={e.running_balance} />
                      </tr>
                    ))
                  )}
                  <tr className="bg-slate-50 font-semibold">
                    <td className="px-3 py-2" colSpan={4}>
                      Closing balance
                    </td>
                    <MoneyCell amount={b.total_in} />
                    <MoneyCell amount={b.total_out} />
                    <MoneyCell amount={b.closing_balance} />
                  </tr>
                </tbody>
              </table>
            </div>
          </Card>
        </>
      )}
    </div>
  );
}
