import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { grns } from "../../api/client";
import type { GrnSummary } from "../../api/types";
import { PICKER_DEBOUNCE_MS, useDebounced } from "../../components/picker/ProductPicker";
import { Badge, Button, buttonClasses, DataTable, EmptyState, PageHeader, SearchBox, type DataColumn } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { NEW_KEY_HINT, useScreenKeys } from "../../shell/screenKeys";

/** The goods received notes, newest invoice first, searched by number, supplier or invoice. */
export function GrnListScreen() {
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const q = useDebounced(text.trim(), PICKER_DEBOUNCE_MS);
  const list = useQuery({
    queryKey: ["purchase", "grns", { q }],
    queryFn: () => grns.list({ q: q || null }),
    placeholderData: (prev) => prev,
  });
  const open = (r: GrnSummary) => navigate(`/purchase/${r.id}`);
  useScreenKeys({ onNew: () => void navigate("/purchase/new") });
  const columns: DataColumn<GrnSummary>[] = [
    { id: "grn_no", header: "GRN no.", cell: (r) => <span className="font-mono">{r.grn_no}</span> },
    { id: "supplier_invoice_date", header: "Inv. date", cell: (r) => showDate(r.supplier_invoice_date) },
    { id: "supplier_name", header: "Supplier", cell: (r) => r.supplier_name || "—" },
    { id: "supplier_invoice_no", header: "Vendor inv." },
    {
      id: "is_inter_state",
      header: "Tax",
      cell: (r) => <Badge tone={r.is_inter_state ? "indigo" : "slate"}>{r.is_inter_state ? "IGST" : "CGST+SGST"}</Badge>,
    },
    {
      id: "grand_total",
      header: "Total",
      value: (r) => Number(r.grand_total),
      cell: (r) => <span className="font-mono">₹ {showRupees(r.grand_total)}</span>,
      className: "text-right",
    },
    { id: "status", header: "Status", cell: (r) => <Badge tone={r.status === "POSTED" ? "emerald" : "neutral"}>{r.status}</Badge> },
    {
      id: "view",
      header: "",
      sortable: false,
      cell: (r) => (
        <Button
          variant="ghost"
          size="sm"
          onClick={(ev) => {
            ev.stopPropagation();
            open(r);
          }}
        >
          View
        </Button>
      ),
    },
  ];
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Purchase / GRN"
        subtitle="Goods received from suppliers — each GRN adds its batches to stock."
        actions={
          <>
            <SearchBox
              aria-label="Search GRNs"
              placeholder="Search GRN no., supplier, invoice no…"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
            <Link to="/purchase/po" className={buttonClasses("secondary")}>
              📋 Purchase Orders
            </Link>
            <Link to="/purchase/returns" className={buttonClasses("secondary")}>
              ↩️ Returns
            </Link>
            <Link to="/purchase/auto-po" className={buttonClasses("secondary")}>
              🤖 Auto PO
            </Link>
            <Link to="/purchase/new" className={buttonClasses("primary")} title={`New GRN (${NEW_KEY_HINT})`} aria-keyshortcuts="Alt+N">
              + New GRN
            </Link>
          </>
        }
      />
      <DataTable
        data={list.data ?? []}
        columns={columns}
        isLoading={list.isLoading}
        rowKey={(r) => r.id}
        onRowClick={open}
        emptyState={
          <EmptyState
            icon="📦"
            title="No purchase entries yet"
            description="Add a supplier and a few products first, then enter your first GRN to start building stock."
            action={
              <Link to="/purchase/new" className={buttonClasses("primary")}>
                Create first GRN
              </Link>
            }
          />
        }
      />
    </div>
  );
}
