import { Badge, Button, type DataColumn, type Tone } from "../../components/ui";
import type { Pdc } from "../../api/types";
import { showRupees } from "../../lib/money";

export const STATUS_FILTERS = [
  { value: "PENDING", label: "Pending" },
  { value: "CLEARED", label: "Cleared" },
  { value: "BOUNCED", label: "Bounced" },
  { value: "CANCELLED", label: "Cancelled" },
];

const statusTone = (s: string): Tone =>
  ({ CLEARED: "emerald", PENDING: "amber", BOUNCED: "red" } as Record<string, Tone>)[s] ?? "neutral";

/** The list's columns; a pending cheque's row offers "✓ Clear", "✗ Bounce" and "Cancel". */
export function pdcColumns(a: {
  onClear: (p: Pdc) => void;
  onBounce: (p: Pdc) => void;
  onCancel: (p: Pdc) => void;
  clearing: boolean;
  cancelling: boolean;
}): DataColumn<Pdc>[] {
  return [
    { id: "cheque_date", header: "Cheque date" },
    { id: "cheque_no", header: "Cheque no.", cell: (p) => <span className="font-mono">{p.cheque_no}</span> },
    { id: "direction", header: "Direction", cell: (p) => <Badge tone={p.direction === "RECEIVED" ? "emerald" : "amber"}>{p.direction}</Badge> },
    { id: "party_name", header: "Party", cell: (p) => p.party_name || "—" },
    { id: "bank_name", header: "Drawee bank", cell: (p) => p.bank_name || "—" },
    { id: "deposit_bank_name", header: "Deposit to", cell: (p) => p.deposit_bank_name || "—" },
    { id: "amount", header: "Amount", className: "text-right font-mono", headerClassName: "text-right", cell: (p) => showRupees(p.amount) },
    { id: "status", header: "Status", cell: (p) => <Badge tone={statusTone(p.status)}>{p.status}</Badge> },
    {
      id: "actions",
      header: <span className="sr-only">Actions</span>,
      sortable: false,
      cell: (p) =>
        p.status !== "PENDING" ? null : (
          <span className="flex justify-end gap-1">
            <Button size="sm" variant="ghost" aria-label={`Clear ${p.cheque_no}`} disabled={a.clearing} onClick={() => a.onClear(p)}>
              ✓ Clear
            </Button>
            <Button size="sm" variant="ghost" aria-label={`Bounce ${p.cheque_no}`} onClick={() => a.onBounce(p)}>
              ✗ Bounce
            </Button>
            <Button size="sm" variant="ghost" aria-label={`Cancel ${p.cheque_no}`} disabled={a.cancelling} onClick={() => a.onCancel(p)}>
              Cancel
            </Button>
          </span>
        ),
    },
  ];
}
