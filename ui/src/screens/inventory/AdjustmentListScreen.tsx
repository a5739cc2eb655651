import { useState } from "react";
import { Link } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { stockAdjustments } from "../../api/client";
import type { StockAdjustment } from "../../api/types";
import {
  Badge,
  buttonClasses,
  DataTable,
  DebouncedSearchBox,
  EmptyState,
  PageHeader,
  SelectField,
  type DataColumn,
} from "../../components/ui";
import { showDate } from "../../lib/dates";
import { AdjustmentSheet } from "./AdjustmentSheet";
import { REASONS } from "./inventoryRules";

const NewButton = () => (
  <Link to="/inventory/adjustments/new" className={buttonClasses("primary")}>
    + New adjustment
  </Link>
);

/** Posted stock adjustments, newest first, by number, notes and reason; a row opens with its lines. */
export function AdjustmentListScreen() {
  const [q, setQ] = useState("");
  const search = q || null;
  const [reason, setReason] = useState("");
  const [opened, setOpened] = useState<StockAdjustment | null>(null);
  const list = useQuery({
    queryKey: ["inventory", "adjustments", search, reason || null],
    queryFn: () => stockAdjustments.list({ q: search, reason: reason || null, limit: 200 }),
  });
  const rows = list.data ?? [];

  const columns: DataColumn<StockAdjustment>[] = [
    { id: "n", header: "#", sortable: false, cell: (r) => rows.indexOf(r) + 1 },
    { id: "adjustment_date", header: "Date", sortable: false, cell: (r) => showDate(r.adjustment_date) },
    { id: "adjustment_no", header: "Adjustment no.", sortable: false, className: "font-mono" },
    {
      id: "reason",
      header: "Reason",
      sortable: false,
      cell: (r) => <Badge tone={REASONS.find((x) => x.value === r.reason)?.tone ?? "neutral"}>{r.reason}</Badge>,
    },
    {
      id: "notes",
      header: "Notes",
      sortable: false,
      cell: (r) => <span className="block max-w-md truncate">{r.notes || "—"}</span>,
    },
    {
      id: "status",
      header: "Status",
      sortable: false,
      cell: (r) => <Badge tone={r.status === "POSTED" ? "emerald" : "red"}>{r.status}</Badge>,
    },
  ];

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Stock Adjustments"
        subtitle="Cycle counts, expiry write-offs, damage, internal transfers — all stock changes outside sales/purchases."
        actions={
          <>
            <Link to="/inventory" className={buttonClasses("secondary")}>
              ← Inventory
            </Link>
            <NewButton />
          </>
        }
      />
      <div className="flex flex-wrap items-end gap-3">
        <DebouncedSearchBox aria-label="Search adjustments" placeholder="Search adjustment no., notes…" onSearch={setQ} />
        <SelectField
          aria-label="Reason"
          options={[{ value: "", label: "All reasons" }, ...REASONS.map((r) => ({ value: r.value, label: r.list }))]}
          value={reason}
          onChange={(e) => setReason(e.target.value)}
        />
        <Badge size="md">{rows.length} entries</Badge>
      </div>
      <DataTable
        data={rows}
        columns={columns}
        isLoading={list.isLoading}
        rowKey={(r) => r.id}
        onRowClick={setOpened}
        focusableRows
        emptyState={
          <EmptyState
            title="No stock adjustments"
            description="Use cycle counts to reconcile physical stock, or expiry/damage write-offs to remove unsellable items."
            action={<NewButton />}
          />
        }
      />
      <AdjustmentSheet adjustment={opened} onClose={() => setOpened(null)} />
    </div>
  );
}
