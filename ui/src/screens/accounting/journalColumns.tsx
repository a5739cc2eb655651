import type { JournalVoucher } from "../../api/types";
import { Badge, Button, type DataColumn } from "../../components/ui";
import { showRupees } from "../../lib/money";
import { journalLinesText } from "./journalList";

/** The journal list's columns; a posted voucher's row offers "Cancel". */
export function journalColumns(a: { onCancel: (v: JournalVoucher) => void; cancelling: boolean }): DataColumn<JournalVoucher>[] {
  return [
    { id: "voucher_date", header: "Date" },
    { id: "voucher_no", header: "Voucher", cell: (v) => <span className="font-mono">{v.voucher_no}</span> },
    { id: "narration", header: "Narration" },
    { id: "lines", header: "Lines", sortable: false, cell: (v) => <span className="text-xs">{journalLinesText(v)}</span> },
    { id: "total_amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (v) => showRupees(v.total_amount) },
    { id: "status", header: "Status", cell: (v) => <Badge tone={v.status === "CANCELLED" ? "red" : "emerald"}>{v.status}</Badge> },
    {
      id: "actions",
      header: <span className="sr-only">Actions</span>,
      sortable: false,
      cell: (v) =>
        v.status === "CANCELLED" ? null : (
          <Button
            size="sm"
            variant="ghost"
            aria-label={`Cancel ${v.voucher_no}`}
            disabled={a.cancelling}
            onClick={() => a.onCancel(v)}
          >
            Cancel
          </Button>
        ),
    },
  ];
}
