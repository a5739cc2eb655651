import { useState } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { purchaseReturns } from "../../api/client";
import type { PurchaseReturnSummary } from "../../api/types";
import { PICKER_DEBOUNCE_MS, useDebounced } from "../../components/picker/ProductPicker";
import { Badge, buttonClasses, DataTable, EmptyState, PageHeader, SearchBox, type DataColumn, type Tone } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { showRupees } from "../../lib/money";

const REASON_TONE: Record<string, Tone> = { EXPIRY: "red", DAMAGE: "amber", WRONG_DELIVERY: "indigo", SURPLUS: "blue" };

/** Purchase returns (debit notes), newest first, by number or supplier. */
export function ReturnListScreen() {
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const q = useDebounced(text.trim(), PICKER_DEBOUNCE_MS);
  const list = useQuery({
    queryKey: ["purchase", "returns", q],
    queryFn: () => purchaseReturns.list({ q: q || null, limit: 200 }),
    placeholderData: (prev) => prev,
  });
  const rows = list.data ?? [];
  const newButton = (
    <Link to="/purchase/returns/new" className={buttonClasses("primary")}>
      + New return
    </Link>
  );
  const shown: DataColumn<PurchaseReturnSummary>[] = [
    { id: "#", header: "#", cell: (r) => rows.indexOf(r) + 1 },
    { id: "return_date", header: "Date", cell: (r) => showDate(r.return_date) },
    {
      id: "return_no",
      header: "Return no.",
      cell: (r) => (
        <Link to={`/purchase/returns/${r.id}`} className="font-mono text-blue-800 hover:underline" onClick={(ev) => ev.stopPropagation()}>
          {r.return_no}
        </Link>
      ),
    },
    { id: "supplier_name", header: "Supplier", cell: (r) => r.supplier_name || "—" },
    { id: "reason", header: "Reason", cell: (r) => <Badge tone={REASON_TONE[r.reason] ?? "neutral"}>{r.reason}</Badge> },
    { id: "grn_no", header: "Linked GRN", cell: (r) => r.grn_no || "—" },
    { id: "grand_total", header: "Total", className: "text-right", cell: (r) => <span className="font-mono">₹ {showRupees(r.grand_total)}</span> },
    { id: "status", header: "Status", cell: (r) => <Badge tone={r.status === "POSTED" ? "emerald" : "red"}>{r.status}</Badge> },
  ];
  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Purchase Returns / Debit Notes"
        subtitle="Track items returned to suppliers (expired / damaged / wrong delivery / surplus). Each return reduces stock and our supplier payable."
        actions={
          <>
            <Link to="/purchase" className={buttonClasses("secondary")}>
              ← Purchase
            </Link>
            {newButton}
          </>
        }
      />
      <div className="flex flex-wrap items-end gap-3">
        <SearchBox aria-label="Search returns" placeholder="Search return no., supplier name…" value={text} onChange={(e) => setText(e.target.value)} />
        <Badge tone="slate" size="md">{`${rows.length} returns`}</Badge>
      </div>
      <DataTable
        data={rows}
        columns={shown.map((c) => ({ ...c, sortable: false }))}
        isLoading={list.isLoading}
        rowKey={(r) => r.id}
        onRowClick={(r) => navigate(`/purchase/returns/${r.id}`)}
        emptyState={
          <EmptyState
            icon="↩️"
            title={q ? "No matches" : "No purchase returns yet"}
            description={
              q
                ? "Clear search or create your first return."
                : "Use this for expired / damaged / surplus stock that goes back to your distributor."
            }
            action={newButton}
          />
        }
      />
    </div>
  );
}
