import { useState, type ReactNode } from "react";
import type { DateRange } from "../../../api/types";
import { Card, CardHeader, DataTable, EmptyState, PageHeader } from "../../../components/ui";
import type { DataTableProps } from "../../../components/ui/DataTable";
import { formatRupees, showRupees } from "../../../lib/money";
import { DateRangeBar } from "../frame";
import { BackToReports } from "../statements/kit";

/** The range a page starts with. */
export function useRange(initial: () => DateRange) {
  return useState<DateRange>(initial);
}

/**
 * The frame of a date-filtered report: title, "← Reports" and the page's
 * actions, the range bar (focused on open) with anything beside it, and the
 * card holding the table.
 */
export function ReportPage({
  title,
  subtitle,
  actions,
  range,
  onRange,
  beside,
  card,
  children,
}: {
  title: string;
  subtitle: string;
  actions?: ReactNode;
  range?: DateRange;
  onRange?: (r: DateRange) => void;
  beside?: ReactNode;
  card?: string;
  children: ReactNode;
}) {
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={title}
        subtitle={subtitle}
        actions={
          <>
            <BackToReports />
            {actions}
          </>
        }
      />
      {(range || beside) && (
        <div className="flex flex-wrap items-end gap-3">
          {range && onRange && <DateRangeBar value={range} onChange={onRange} autoFocus />}
          {beside}
        </div>
      )}
      {card ? (
        <Card>
          <CardHeader title={card} />
          {children}
        </Card>
      ) : (
        children
      )}
    </div>
  );
}

export const flat = "rounded-t-none border-0 shadow-none";
export const num = { className: "text-right font-mono", headerClassName: "text-right" };
/**
 * A money column: right-aligned, two decimals in Indian grouping ("1,718.00");
 * with `sign` ("₹" or "₹ ") the rupee sign stands before the digits and a
 * minus before the sign ("-₹1,718.00").
 */
export const money = <R,>(amount: (row: R) => string | null | undefined, sign: "" | "₹" | "₹ " = "") => ({
  ...num,
  cell: (row: R) => (sign ? formatRupees(amount(row), sign.slice(1)) : showRupees(amount(row))),
});

/**
 * A report's table in its card: the card's title (and subtitle), the rows
 * with the query's loading and failure states, and the empty state's icon,
 * title and line.
 */
export function ReportTable<R>({
  title,
  subtitle,
  query,
  empty,
  ...table
}: Omit<DataTableProps<R>, "className" | "isLoading" | "isError" | "emptyState"> & {
  title: string;
  subtitle?: string;
  query: { isLoading: boolean; isError: boolean };
  empty: [icon: string, title: string, description: string];
}) {
  return (
    <Card>
      <CardHeader title={title} subtitle={subtitle} />
      <DataTable
        {...table}
        className={flat}
        isLoading={query.isLoading}
        isError={query.isError}
        emptyState={<EmptyState size="sm" icon={empty[0]} title={empty[1]} description={empty[2]} />}
      />
    </Card>
  );
}
