import { useMemo, useState } from "react";
import { showDate } from "../../lib/dates";
import { Link, useNavigate, useSearchParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { bills } from "../../api/client";
import type { BillSummary } from "../../api/types";
import { Badge, buttonClasses, DataTable, DebouncedSearchBox, EmptyState, PageHeader, type DataColumn } from "../../components/ui";
import { readDecimal } from "../../lib/decimal";
import { showRupees } from "../../lib/money";
import { billKindChips, PAYMENT_TONE } from "./billTexts";

const COLUMNS: DataColumn<BillSummary>[] = [
  {
    id: "bill_no",
    header: "Bill no.",
    cell: (b) => (
      <span className="inline-flex items-center gap-1.5">
        <Link to={`/sales/${b.id}`} className="font-mono text-blue-800 hover:underline" onClick={(e) => e.stopPropagation()}>
          {b.bill_no}
        </Link>
        {billKindChips(b).map((c) => (
          <Badge key={c.label} tone={c.tone}>
            {c.label}
          </Badge>
        ))}
      </span>
    ),
  },
  { id: "bill_date", header: "Date", cell: (b) => showDate(b.bill_date) },
  {
    id: "customer_name_snapshot",
    header: "Customer",
    value: (b) => b.customer_name_snapshot || "Walk-in",
  },
  {
    id: "payment_mode",
    header: "Payment",
    cell: (b) => <Badge tone={PAYMENT_TONE[b.payment_mode] ?? "neutral"}>{b.payment_mode}</Badge>,
  },
  {
    id: "credit_due",
    header: "Due",
    value: (b) => readDecimal(b.credit_due).toNumber(),
    cell: (b) =>
      readDecimal(b.credit_due).gt(0) ? (
        <span className="font-mono text-red-700">₹ {showRupees(b.credit_due)}</span>
      ) : (
        <span className="text-slate-500">—</span>
      ),
    className: "text-right",
    headerClassName: "text-right",
  },
  {
    id: "grand_total",
    header: "Total",
    value: (b) => readDecimal(b.grand_total).toNumber(),
    cell: (b) => <span className="font-mono">₹ {showRupees(b.grand_total)}</span>,
    className: "text-right",
    headerClassName: "text-right",
  },
];

/** The store's recent bills: sales, returns and cancelled bills, newest first. */
export function SalesListScreen() {
  const navigate = useNavigate();
  const [params, setParams] = useSearchParams();
  const billType = params.get("bill_type") === "RETURN" ? "RETURN" : null;
  const [q, setQ] = useState("");
  const list = useQuery({
    queryKey: ["sales", "bills", q, billType],
    queryFn: () => bills.list({ q: q || null, ...(billType ? { bill_type: billType } : {}) }),
    // The rows of the previous text stay until the new ones arrive, without a "Loading…" flash per key.
    placeholderData: (prev) => prev,
  });

  const filtered = !!(q || billType);
  // The table is drawn again when its rows change, not when the search does: its rows stay until new ones come.
  const table = useMemo(
    () => (
      <DataTable
        data={list.data ?? []}
        columns={COLUMNS}
        isLoading={list.isLoading}
        rowKey={(b) => b.id}
        onRowClick={(b) => navigate(`/sales/${b.id}`)}
        emptyState={
          filtered ? (
            <EmptyState icon="🧾" title="No matches" description="No bill matches this search." />
          ) : (
            <EmptyState
              icon="🧾"
              title="No sales yet"
              description="Add stock via Purchase / GRN first, then create your first sale."
              action={
                <Link to="/sales/new" className={buttonClasses("primary")}>
                  Create first sale
                </Link>
              }
            />
          )
        }
      />
    ),
    [list.data, list.isLoading, filtered, navigate],
  );

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title="Sales"
        subtitle="Recent bills. Each line decremented stock and (for credit sales) added to customer ledger."
        actions={
          <>
            <DebouncedSearchBox aria-label="Search bills" placeholder="Bill no., customer name, phone…" onSearch={setQ} />
            <Link to="/sales/estimates" className={buttonClasses("secondary")}>
              📑 Estimates
            </Link>
            <Link to="/sales/dc" className={buttonClasses("secondary")}>
              🚚 DCs
            </Link>
            <Link to="/sales/new" className={buttonClasses("primary")}>
              + New sale
            </Link>
          </>
        }
      />
      {billType && (
        <div className="flex items-center gap-2 text-sm">
          <Badge tone="violet" size="md">
            Return bills only
          </Badge>
          <button type="button" className="text-blue-700 hover:underline" onClick={() => setParams({})}>
            Show all bills
          </button>
        </div>
      )}
      {table}
    </div>
  );
}
