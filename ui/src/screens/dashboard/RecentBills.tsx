import type { ReactNode } from "react";
import { Link, useNavigate } from "react-router";
import type { UseQueryResult } from "@tanstack/react-query";
import type { BillSummary } from "../../api/types";
import { Badge, Card, CardHeader } from "../../components/ui";
import { cn } from "../../lib/cn";
import { formatRupees } from "../../lib/money";
import { FAILED, RowInline } from "./cardKit";
import { paymentModeTone } from "./dashboard";
import { showDate } from "../../lib/dates";

/** A whole-width line of the bills table in place of its rows. */
function NoteRow({ children }: { children: ReactNode }) {
  return (
    <tr>
      <td colSpan={5} className="px-4 py-4 text-center text-slate-600">
        {children}
      </td>
    </tr>
  );
}

/** The latest bills, each opening on a click. */
export function RecentBills({ q }: { q: UseQueryResult<BillSummary[]> }) {
  const navigate = useNavigate();
  const rows = q.data ?? [];
  return (
    <Card className="min-w-0 xl:col-span-2">
      <CardHeader
        title="Recent bills"
        className="py-3"
        trailing={
          <Link to="/sales" className="shrink-0 rounded px-2 py-1 text-xs font-medium text-blue-700 hover:bg-blue-50">
            View all →
          </Link>
        }
      />
      <table className="w-full text-sm">
        <thead className="bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase">
          <tr>
            <th className="px-4 py-2 font-semibold">Date</th>
            <th className="px-4 py-2 font-semibold">Bill no.</th>
            <th className="px-4 py-2 font-semibold">Customer</th>
            <th className="px-4 py-2 font-semibold">Mode</th>
            <th className="px-4 py-2 text-right font-semibold">Amount</th>
          </tr>
        </thead>
        <tbody>
          {q.isError ? (
            <NoteRow>{FAILED}</NoteRow>
          ) : q.isLoading ? (
            <NoteRow>Loading…</NoteRow>
          ) : rows.length === 0 ? (
            <NoteRow>
              No bills yet. <RowInline to="/sales/new" label="Create the first sale" />.
            </NoteRow>
          ) : (
            rows.map((b) => (
              <tr
                key={b.id}
                onClick={() => void navigate(`/sales/${b.id}`)}
                className="cursor-pointer border-t border-slate-100 hover:bg-blue-50/60"
              >
                <td className="px-4 py-2 font-mono text-xs">{showDate(b.bill_date)}</td>
                <td className="px-4 py-2">
                  <Link
                    to={`/sales/${b.id}`}
                    onClick={(e) => e.stopPropagation()}
                    className="font-medium text-blue-700 hover:underline"
                  >
                    {b.bill_no}
                  </Link>
                </td>
                <td className={cn("px-4 py-2", !b.customer_name_snapshot && "text-slate-600")}>
                  {b.customer_name_snapshot || "Walk-in"}
                </td>
                <td className="px-4 py-2">
                  {b.bill_type === "RETURN" ? (
                    <Badge tone="red">Return</Badge>
                  ) : (
                    <Badge tone={paymentModeTone(b.payment_mode)}>{b.payment_mode}</Badge>
                  )}
                </td>
                <td className="px-4 py-2 text-right font-mono whitespace-nowrap">{formatRupees(b.grand_total, " ")}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </Card>
  );
}
