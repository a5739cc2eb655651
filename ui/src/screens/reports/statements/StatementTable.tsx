import type { ReactNode } from "react";
import type { LedgerEntry } from "../../../api/types";
import { DataTable, type DataColumn } from "../../../components/ui/DataTable";
import { showRupees } from "../../../lib/money";
import { MoneyCell } from "./kit";
import { ledgerNotes, positiveOrDash, refTypeLabel } from "./statements";

const money = (amount: string | null) => (amount === null ? "—" : showRupees(amount));
const right = "text-right font-mono";

/** In the order the statement lists them; the running balance forbids re-sorting. */
function columns(debit: string, credit: string): DataColumn<LedgerEntry>[] {
  return [
    { id: "date", header: "Date", sortable: false },
    { id: "ref_type", header: "Type", sortable: false, cell: (e) => refTypeLabel(e.ref_type) },
    { id: "ref_no", header: "Ref no.", sortable: false, className: "font-mono", cell: (e) => e.ref_no || "—" },
    { id: "notes", header: "Notes", sortable: false, cell: (e) => ledgerNotes(e.notes) },
    { id: "debit", header: debit, sortable: false, className: right, headerClassName: "text-right", cell: (e) => money(positiveOrDash(e.debit)) },
    { id: "credit", header: credit, sortable: false, className: right, headerClassName: "text-right", cell: (e) => money(positiveOrDash(e.credit)) },
    { id: "running_balance", header: "Balance", sortable: false, className: right, headerClassName: "text-right", cell: (e) => money(e.running_balance) },
  ];
}
const BOOK_COLUMNS = columns("In", "Out");
const LEDGER_COLUMNS = columns("Debit", "Credit");

/**
 * A book's or a party's entries between the opening and closing balances,
 * with the period's totals beside the closing balance. A long statement
 * draws only the rows in view.
 */
export function StatementTable({
  entries,
  opening,
  totals,
  sides,
  empty,
}: {
  entries: LedgerEntry[];
  opening: string;
  /** Total debit (in), total credit (out) and the closing balance. */
  totals: [string, string, string];
  /** The amount columns' headers: "In"/"Out" for a book, "Debit"/"Credit" for a party. */
  sides: "book" | "party";
  empty: ReactNode;
}) {
  return (
    <DataTable
      data={entries}
      columns={sides === "book" ? BOOK_COLUMNS : LEDGER_COLUMNS}
      rowKey={(e, i) => `${e.ref_id}-${i}`}
      label="Entries"
      maxHeight="65vh"
      className="rounded-none border-0 shadow-none"
      emptyState={empty}
      lead={
        <tr className="border-b border-slate-100 bg-slate-50 font-medium">
          <td className="px-3 py-2" colSpan={6}>
            Opening balance
          </td>
          <MoneyCell amount={opening} />
        </tr>
      }
      footer={
        <tr className="bg-slate-50 font-semibold">
          <td className="px-3 py-2" colSpan={4}>
            Closing balance
          </td>
          {totals.map((t, i) => (
            <MoneyCell key={i} amount={t} />
          ))}
        </tr>
      }
    />
  );
}
