import type { Scheme } from "../../api/types";
import { Badge, type DataColumn } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { EditDeleteButtons } from "../masters/masterControls";
import { schemeTargets } from "./schemes";

/** The schemes list's columns; each row offers edit and a confirmed delete. */
export function schemeColumns(a: { onEdit: (s: Scheme) => void; onDelete: (s: Scheme) => void }): DataColumn<Scheme>[] {
  return [
    {
      id: "name",
      header: "Name",
      cell: (s) => (
        <div>
          <div className="font-medium">{s.name}</div>
          {s.description && <div className="text-xs text-slate-600">{s.description}</div>}
        </div>
      ),
    },
    { id: "targets", header: "Targets", value: schemeTargets },
    { id: "discount_pct", header: "Discount", value: (s) => `${s.discount_pct}%` },
    {
      id: "valid",
      header: "Valid",
      value: (s) => `${s.valid_from ? showDate(s.valid_from) : "—"} → ${s.valid_to ? showDate(s.valid_to) : "—"}`,
    },
    {
      id: "is_active",
      header: "Status",
      cell: (s) => (s.is_active ? <Badge tone="emerald">Active</Badge> : <Badge tone="neutral">Inactive</Badge>),
    },
    {
      id: "actions",
      header: "Actions",
      sortable: false,
      cell: (s) => <EditDeleteButtons onEdit={() => a.onEdit(s)} question={`Remove scheme "${s.name}"?`} onDelete={() => a.onDelete(s)} />,
    },
  ];
}
