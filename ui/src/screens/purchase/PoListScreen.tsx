import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { purchaseOrders } from "../../api/client";
import type { PurchaseOrderSummary } from "../../api/types";
import { PICKER_DEBOUNCE_MS, useDebounced } from "../../components/picker/ProductPicker";
import { Badge, buttonClasses, DataTable, EmptyState, PageHeader, SearchBox, SelectField, type DataColumn } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { PO_TONE } from "./purchaseKit";

const STATUSES = [
  { value: "PENDING", label: "Pending" },
  { value: "PARTIAL", label: "Partial" },
  { value: "COMPLETED", label: "Completed" },
  { value: "CANCELLED", label: "Cancelled" },
];

/** Purchase orders, newest first, by number, supplier and status. */
export function PoListScreen() {
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [status, setStatus] = useState("");
  const q = useDebounced(text.trim(), PICKER_DEBOUNCE_MS);
  const list = useQuery({
    queryKey: ["purchase", "po-list", q, status],
    queryFn: () => purchaseOrders.list({ q: q || null, status: status || null, limit: 200 }),
    placeholderData: (prev) => prev,
  });
  const rows = list.data ?? [];
  const open = rows.filter((r) => r.status === "PENDING" || r.status === "PARTIAL").length;
  const filtered = q !== "" || status !== "";
  const actions = (
    <>
      <Link to="/purchase/auto-po" className={buttonClasses("secondary")}>
        🤖 Auto PO
      </Link>
      <Link to="/purchase/po/new" className={buttonClasses("primary")}>
        + New PO
      </Link>
    </>
  );
  const shown: DataColumn<PurchaseOrderSummary>[] = [
    { id: "#", header: "#", cell: (r) => rows.indexOf(r) + 1 },
    { id: "po_date", header: "Date", cell: (r) => showDate(r.po_date) },
    {
      id: "po_no",
      header: "PO no.",
      cell: (r) => (
        <Link to={`/purchase/po/${r.id}`} className="font-mono text-blue-800 hover:underline" onClick={(ev) => ev.stopPropagation()}>
          {r.po_no}
        </Link>
      ),
    },
    { id: "supplier_name", header: "Supplier", cell: (r) => r.supplier_name || "—" },
    { id: "expected_delivery_date", header: "Expected", cell: (r) => (r.expected_delivery_date ? showDate(r.expected_delivery_date) : "—") },
    {
      id: "total_estimated_value",
      header: "Estimated",
      className: "text-right",
      cell: (r) => <span className="font-mono">₹ {showRupees(r.total_estimated_value)}</span>,
    },
    { id: "status", header: "Status", cell: (r) => <Badge tone={PO_TONE(r.status)}>{r.status}</Badge> },
  ];
  const columns = shown.map((c) => ({ ...c, sortable: false }));

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Purchase orders"
        subtitle="Track POs sent to suppliers. Status updates automatically as GRNs link back to lines."
        actions={actions}
      />
      <div className="flex flex-wrap items-end gap-3">
        <SearchBox aria-label="Search POs" placeholder="Search PO no, supplier…" value={text} onChange={(e) => setText(e.target.value)} />
        <SelectField
          aria-label="Status"
          className="w-44"
          value={status}
          onChange={(e) => setStatus(e.target.value)}
          options={[{ value: "", label: "All statuses" }, ...STATUSES]}
        />
        <Badge tone="slate" size="md">{`${rows.length} POs`}</Badge>
        {open > 0 && (
          <Badge tone="blue" size="md">
            {`${open} open`}
          </Badge>
        )}
      </div>
      <DataTable
        data={rows}
        columns={columns}
        isLoading={list.isLoading}
        rowKey={(r) => r.id}
        onRowClick={(r) => navigate(`/purchase/po/${r.id}`)}
        emptyState={
          <EmptyState
            icon="📋"
            title={filtered ? "No matches" : "No purchase orders yet"}
            description={
              filtered
                ? "Try clearing filters or use Auto PO to suggest one."
                : "Use Auto PO to generate a draft from low-stock items, or create one manually."
            }
            action={<div className="flex gap-2">{actions}</div>}
          />
        }
      />
    </div>
  );
}
