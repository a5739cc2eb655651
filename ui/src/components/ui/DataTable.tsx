import { useMemo, useRef, useState, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import {
  flexRender,
  getCoreRowModel,
  getSortedRowModel,
  useReactTable,
  type ColumnDef,
  type SortingState,
} from "@tanstack/react-table";
import { cn } from "../../lib/cn";
import { LoadFailureRow } from "./LoadFailure";
import { showDate } from "../../lib/dates";

export interface DataColumn<T> {
  /** Unique id; also the record's field read when no `value` is given. */
  id: string;
  header: ReactNode;
  /** Cell rendering (default: the value as text). */
  cell?: (row: T) => ReactNode;
  /** The value sorted on (default: the record's field named by `id`). */
  value?: (row: T) => unknown;
  sortable?: boolean;
  className?: string;
  headerClassName?: string;
}

export interface DataTableProps<T> {
  data: T[];
  columns: DataColumn<T>[];
  isLoading?: boolean;
  /** The rows could not be loaded: the table says so instead of passing for empty. */
  isError?: boolean;
  emptyState?: ReactNode;
  /** Rows drawn under the body (totals), given as <tr> elements. */
  footer?: ReactNode;
  /**
   * Rows drawn above the records (an opening balance), given as <tr> elements.
   * A table with these keeps its footer when it has no records too.
   */
  lead?: ReactNode;
  /** Names the scrolling frame, which is then a region reached by Tab even while short. */
  label?: string;
  /** Height the table scrolls within once it draws only the rows in view (default 70vh). */
  maxHeight?: string;
  onRowClick?: (row: T) => void;
  /** Rows that open something are Tab stops, opened by Enter too. */
  focusableRows?: boolean;
  initialSort?: SortingState;
  rowKey?: (row: T, index: number) => string;
  /** Extra classes of a row (an alarm's tint, say). */
  rowClassName?: (row: T) => string | undefined;
  className?: string;
}

/**
 * Bordered table with sortable headers. A sortable header is a button (Tab
 * reaches it, Enter or Space presses it); a press cycles its column through
 * its first direction (ascending for text, descending otherwise, judged by
 * the first row), the opposite direction and unsorted, and the header's
 * aria-sort says which; with Shift held it adds the column as a further key. Every record given is shown: there is no paging.
 * Past a few hundred rows only the rows in view are drawn (a month's sales
 * register, the stock valuation), within a scrolling frame whose header stays.
 * With `focusableRows` a row that opens something is a Tab stop, opened by Enter.
 * In this order the body shows: the load failure, "Loading…", the empty state,
 * the rows.
 */
export function DataTable<T>({
  data,
  columns,
  isLoading,
  isError,
  emptyState,
  footer,
  lead,
  label,
  maxHeight = "70vh",
  onRowClick,
  focusableRows,
  initialSort = [],
  rowKey,
  rowClassName,
  className,
}: DataTableProps<T>) {
  const [sorting, setSorting] = useState<SortingState>(initialSort);
  const defs = useMemo<ColumnDef<T>[]>(
    () =>
      columns.map((c) => ({
        id: c.id,
        accessorFn: (row: T) => (c.value ? c.value(row) : (row as Record<string, unknown>)[c.id]),
        header: () => c.header,
        cell: (info) => (c.cell ? c.cell(info.row.original) : formatCell(info.getValue())),
        // A header with no words would be a button without a name.
        enableSorting: c.sortable !== false && c.header !== "",
        sortUndefined: "last",
        meta: c,
      })),
    [columns],
  );
  const table = useReactTable({
    data,
    columns: defs,
    state: { sorting },
    onSortingChange: setSorting,
    getCoreRowModel: getCoreRowModel(),
    getSortedRowModel: getSortedRowModel(),
    enableSortingRemoval: true,
    enableMultiSort: true,
    isMultiSortEvent: (e) => (e as MouseEvent).shiftKey,
    getRowId: rowKey ? (row, i) => rowKey(row, i) : undefined,
  });
  const span = columns.length;
  const rows = table.getRowModel().rows;
  const scroller = useRef<HTMLDivElement>(null);
  const virtual = rows.length > VIRTUAL_FROM && !isError && !isLoading;
  const virtualizer = useVirtualizer({
    count: virtual ? rows.length : 0,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 12,
    initialRect: { width: 1000, height: 800 },
  });
  const items = virtual ? virtualizer.getVirtualItems() : [];
  const padTop = items.length ? items[0].start : 0;
  const padBottom = items.length ? virtualizer.getTotalSize() - items[items.length - 1].end : 0;

  const drawRow = (row: (typeof rows)[number]) => (
    <tr
      key={row.id}
      onClick={onRowClick ? () => onRowClick(row.original) : undefined}
      tabIndex={onRowClick && focusableRows ? 0 : undefined}
      onKeyDown={
        onRowClick && focusableRows
          ? (ev) => {
              if (ev.key === "Enter" && ev.target === ev.currentTarget) {
                ev.preventDefault();
                onRowClick(row.original);
              }
            }
          : undefined
      }
      className={cn(
        "border-b border-slate-100 last:border-0",
        onRowClick && "cursor-pointer hover:bg-blue-50/60 focus:bg-blue-50 focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-blue-500",
        rowClassName?.(row.original),
      )}
    >
      {row.getVisibleCells().map((cell) => (
        <td key={cell.id} className={cn("px-3 py-2 align-middle", (cell.column.columnDef.meta as DataColumn<T>).className)}>
          {flexRender(cell.column.columnDef.cell, cell.getContext())}
        </td>
      ))}
    </tr>
  );

  let body: ReactNode;
  if (isError) body = <LoadFailureRow colSpan={span} />;
  else if (isLoading)
    body = (
      <tr>
        <td colSpan={span} className="px-3 py-6 text-center text-slate-500">
          Loading…
        </td>
      </tr>
    );
  else if (rows.length === 0)
    body = (
      <tr>
        <td colSpan={span} className="px-3 py-6 text-center text-slate-500">
          {emptyState ?? "No rows"}
        </td>
      </tr>
    );
  else if (virtual)
    body = (
      <>
        {padTop > 0 && <tr aria-hidden style={{ height: padTop }} />}
        {items.map((item) => drawRow(rows[item.index]))}
        {padBottom > 0 && <tr aria-hidden style={{ height: padBottom }} />}
      </>
    );
  else body = rows.map(drawRow);

  return (
    <div
      ref={scroller}
      style={virtual || label ? { maxHeight } : undefined}
      tabIndex={virtual || label ? 0 : undefined}
      role={label ? "region" : undefined}
      aria-label={label}
      className={cn("overflow-auto rounded-xl border border-slate-200 bg-white shadow-sm", className)}
    >
      <table className="w-full border-collapse text-sm">
        <thead className={cn("bg-slate-50", (virtual || label) && "sticky top-0 z-10")}>
          {table.getHeaderGroups().map((hg) => (
            <tr key={hg.id} className="border-b border-slate-200">
              {hg.headers.map((h) => {
                const meta = h.column.columnDef.meta as DataColumn<T>;
                const dir = h.column.getIsSorted();
                const canSort = h.column.getCanSort();
                const heading = (
                  <>
                    {flexRender(h.column.columnDef.header, h.getContext())}
                    {dir === "asc" && <span aria-hidden>▲</span>}
                    {dir === "desc" && <span aria-hidden>▼</span>}
                  </>
                );
                return (
                  <th
                    key={h.id}
                    scope="col"
                    aria-sort={dir === "asc" ? "ascending" : dir === "desc" ? "descending" : undefined}
                    className={cn(
                      "px-3 py-2 text-left text-[11px] font-semibold tracking-wide text-slate-500 uppercase select-none",
                      meta.headerClassName,
                    )}
                  >
                    {canSort ? (
                      <button
                        type="button"
                        className="inline-flex cursor-pointer items-center gap-1 rounded font-semibold tracking-wide uppercase hover:text-slate-800 focus-visible:ring-2 focus-visible:ring-blue-500 focus-visible:outline-none"
                        onClick={h.column.getToggleSortingHandler()}
                      >
                        {heading}
                      </button>
                    ) : (
                      <span className="inline-flex items-center gap-1">{heading}</span>
                    )}
                  </th>
                );
              })}
            </tr>
          ))}
        </thead>
        <tbody>
          {lead && !isError && !isLoading && lead}
          {body}
        </tbody>
        {footer && !isError && !isLoading && (rows.length > 0 || lead) && (
          <tfoot className="border-t-2 border-slate-200 bg-slate-50 font-semibold">{footer}</tfoot>
        )}
      </table>
    </div>
  );
}

/** Tables longer than this draw only the rows in view. */
export const VIRTUAL_FROM = 300;
const ROW_HEIGHT = 37;

function formatCell(value: unknown): ReactNode {
  if (value === null || value === undefined) return "";
  if (typeof value === "boolean") return value ? "Yes" : "No";
  // Dates arrive as "YYYY-MM-DD" (sorted as such); every screen shows dd/mm/yyyy.
  return typeof value === "string" ? showDate(value) : String(value);
}
