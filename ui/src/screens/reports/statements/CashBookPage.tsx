import { useState } from "react";
import { Link, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { financials } from "../../../api/client";
import type { CashBook, CashBookQuery, DateRange } from "../../../api/types";
import { buttonClasses, Card, CardHeader, PageHeader, StatCard } from "../../../components/ui";
import { readDecimal } from "../../../lib/decimal";
import { DateRangeBar } from "../frame";
import { ExportButton, rupees, StateLine } from "./kit";
import { cashBookCsv } from "./statements";
import { StatementTable } from "./StatementTable";
import { showDate } from "../../../lib/dates";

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
              subtitle={`${b.entries.length} entries · ${b.from_date ? showDate(b.from_date) : "all-time"} → ${b.to_date ? showDate(b.to_date) : "today"}`}
            />
            <CashBookTable book={b} />
          </Card>
        </>
      )}
    </div>
  );
}

/** The book's entries between its opening and closing balances; a long book draws only the rows in view. */
export function CashBookTable({ book }: { book: CashBook }) {
  return (
    <StatementTable
      entries={book.entries}
      opening={book.opening_balance}
      totals={[book.total_in, book.total_out, book.closing_balance]}
      sides="book"
      empty="No transactions in this window"
    />
  );
}
