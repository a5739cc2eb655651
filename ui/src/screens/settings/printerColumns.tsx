import type { PrinterConfig, SystemPrinter } from "../../api/types";
import { Badge, Button, type DataColumn } from "../../components/ui";
import { DOCUMENT_TYPES, labelOf, PRINTER_ROLES } from "./printerForm";

/** The mappings table's columns; each row offers "Edit" and "Delete". */
export function mappingColumns(a: {
  onEdit: (c: PrinterConfig) => void;
  onDelete: (c: PrinterConfig) => void;
  deleting: boolean;
}): DataColumn<PrinterConfig>[] {
  return [
    { id: "document_type", header: "Document", value: (c) => labelOf(DOCUMENT_TYPES, c.document_type) },
    { id: "printer_role", header: "Role", value: (c) => labelOf(PRINTER_ROLES, c.printer_role) },
    { id: "paper_format", header: "Format" },
    { id: "driver_name", header: "Driver" },
    { id: "columns", header: "Cols", value: (c) => c.columns ?? "—" },
    { id: "copies", header: "Copies" },
    {
      id: "flags",
      header: "Flags",
      sortable: false,
      value: (c) => `${c.cut_after ? "cut " : ""}${c.drawer_kick ? "drawer" : ""}`.trim(),
    },
    {
      id: "actions",
      header: <span className="sr-only">Actions</span>,
      sortable: false,
      cell: (c) => (
        <div className="flex justify-end gap-1">
          <Button size="sm" variant="secondary" onClick={() => a.onEdit(c)}>
            Edit
          </Button>
          <Button size="sm" variant="ghost" className="text-red-700" disabled={a.deleting} onClick={() => a.onDelete(c)}>
            Delete
          </Button>
        </div>
      ),
    },
  ];
}

/** The printers the system reports, the default one marked. */
export const SYSTEM_COLUMNS: DataColumn<SystemPrinter>[] = [
  { id: "name", header: "Name" },
  { id: "system_name", header: "System name", className: "font-mono text-xs" },
  { id: "state", header: "State" },
  { id: "is_default", header: "Default", cell: (p) => (p.is_default ? <Badge tone="blue">default</Badge> : null) },
];
