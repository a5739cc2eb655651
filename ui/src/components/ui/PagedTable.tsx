import type { ReactNode } from "react";
import { cn } from "../../lib/cn";

/**
 * A document's table printed one table per page (lib/printPages decides
 * which rows go on which page; on the screen the tables join seamlessly):
 * every page opens with the column headings, no row is split between pages,
 * and the columns are as wide on every page (`widths` in ems of the table's
 * type, null for a column that takes what the others leave). A later page
 * opens with `continued` (the document it continues) and every page but the
 * last closes with "Continued on next page".
 */
export function PagedTable({
  pages,
  label,
  widths,
  headings,
  row,
  continued,
  className,
  noteClassName = "text-[11px] print:text-[7.5pt]",
}: {
  pages: [number, number][];
  /** The table's accessible name; a later page's is "{label}, page n". */
  label: string;
  widths: (number | null)[];
  /** The headings' row (a <tr>). */
  headings: ReactNode;
  /** Row i (a <tr> with its key). */
  row: (i: number) => ReactNode;
  continued: ReactNode;
  className?: string;
  noteClassName?: string;
}) {
  const laid = pages.length > 0 ? pages : [[0, 0] as [number, number]];
  return (
    <>
      {laid.map(([from, to], n) => (
        <div key={from} className={n > 0 ? "print:break-before-page" : ""}>
          {n > 0 && <p className={cn("hidden text-slate-600 print:mb-1 print:block", noteClassName)}>{continued}</p>}
          <table className={cn("w-full border-collapse", className)} aria-label={n === 0 ? label : `${label}, page ${n + 1}`}>
            <colgroup>
              {widths.map((w, c) => (
                <col key={c} style={w == null ? undefined : { width: `${w}em` }} />
              ))}
            </colgroup>
            <thead className={n > 0 ? "hidden print:table-header-group" : ""}>{headings}</thead>
            <tbody>{Array.from({ length: to - from }, (_, i) => row(from + i))}</tbody>
          </table>
          {n < laid.length - 1 && (
            <p className={cn("hidden text-right text-slate-600 italic print:mt-1 print:block", noteClassName)}>Continued on next page</p>
          )}
        </div>
      ))}
    </>
  );
}
