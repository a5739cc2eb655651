import { useState } from "react";
import { Link, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { financials } from "../../../api/client";
import type { CashBook, CashBookQuery, DateRange, LedgerEntry } from "../../../api/types";
import { buttonClasses, Card, CardHeader, PageHeader, StatCard } from "../../../components/ui";
import { DataTable, type DataColumn } from "../../../components/ui/DataTable";
import { readDecimal } from "../../../lib/decimal";
import { DateRangeBar } from "../frame";
import { showRupees } from "../../../lib/money";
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
            <CashBookTable book={b} />
          </Card>
        </>
      )}
    </div>
  );
}

const money = (amount: string | null) => (amount === null ? "—" : showRupees(amount));
const right = "text-right font-mono";

/** In the order the book lists them; the running balance forbids re-sorting. */
const COLUMNS: DataColumn<LedgerEntry>[] = [
  { id: "date", header: "Date", sortable: false },
  { id: "ref_type", header: "Type", sortable: false, cell: (e) => refTypeLabel(e.ref_type) },
  { id: "ref_no", header: "Ref no.", sortable: false, className: "font-mono", cell: (e) => e.ref_no || "—" },
  { id: "notes", header: "Notes", sortable: false },
  { id: "debit", header: "In", sortable: false, className: right, headerClassName: "text-right", cell: (e) => money(positiveOrDash(e.debit)) },
  { id: "credit", header: "Out", sortable: false, className: right, headerClassName: "text-right", cell: (e) => money(positiveOrDash(e.credit)) },
  { id: "running_balance", header: "Balance", sortable: false, className: right, headerClassName: "text-right", cell: (e) => money(e.running_balance) },
];

/** The book's entries between its opening and closing balances; a long book draws only the rows in view. */
export function CashBookTable({ book }: { book: CashBook }) {
  return (
    <DataTable
      data={book.entries}
      columns={COLUMNS}
      rowKey={(e, i) => `${e.ref_id}-${i}`}
      label="Entries"
      maxHeight="65vh"
      className="rounded-none border-0 shadow-none"
      emptyState="No transactions in this window"
      lead={
        <tr className="border-b border-slate-100 bg-slate-50 font-medium">
          <td className="px-3 py-2" colSpan={6}>
            Opening balance
          </td>
          <MoneyCell amount={book.opening_balance} />
        </tr>
      }
      footer={
        <tr className="bg-slate-50 font-semibold">
          <td className="px-3 py-2" colSpan={4}>
            Closing balance
          </td>
          <MoneyCell amount={book.total_in} />
          <MoneyCell amount={book.total_out} />
          <MoneyCell amount={book.closing_balance} />
        </tr>
      }
    />
  );
}
