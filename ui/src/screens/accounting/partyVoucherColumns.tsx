import { Badge, Button, type DataColumn } from "../../components/ui";
import { showRupees } from "../../lib/money";
import type { VoucherKind } from "./partyVoucherKinds";
import type { Voucher } from "./partyVouchers";
import { modeTone } from "./vouchers";

/** The list's columns; a live voucher's row offers "📧 Email" and "Cancel". */
export function voucherColumns(
  k: VoucherKind,
  a: { onMail: (v: Voucher) => void; onCancel: (v: Voucher) => void; cancelling: boolean },
): DataColumn<Voucher>[] {
  return [
    { id: "date", header: "Date" },
    { id: "no", header: k.noLabel, cell: (v) => <span className="font-mono">{v.no}</span> },
    { id: "partyName", header: k.Party, cell: (v) => v.partyName || "—" },
    { id: "mode", header: "Mode", cell: (v) => <Badge tone={modeTone(v.mode)}>{v.mode}</Badge> },
    { id: "ref", header: "Ref", cell: (v) => v.ref || "—" },
    { id: "amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (v) => showRupees(v.amount) },
    { id: "status", header: "Status", cell: (v) => <Badge tone={v.status === "CANCELLED" ? "red" : "emerald"}>{v.status}</Badge> },
    {
      id: "actions",
      header: <span className="sr-only">Actions</span>,
      sortable: false,
      cell: (v) =>
        v.status === "CANCELLED" ? null : (
          <span className="flex justify-end gap-1">
            <Button size="sm" variant="ghost" title={k.mailTip} aria-label={`Email ${v.no}`} onClick={() => a.onMail(v)}>
              📧 Email
            </Button>
            <Button size="sm" variant="ghost" aria-label={`Cancel ${v.no}`} onClick={() => a.onCancel(v)} disabled={a.cancelling}>
              Cancel
            </Button>
          </span>
        ),
    },
  ];
}
