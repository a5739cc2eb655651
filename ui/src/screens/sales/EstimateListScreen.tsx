import { Link } from "react-router";
import { estimates } from "../../api/client";
import type { EstimateSummary } from "../../api/types";
import { Badge, type DataColumn } from "../../components/ui";
import { readDecimal } from "../../lib/decimal";
import { showRupees } from "../../lib/money";
import { ESTIMATE_TONE } from "./billTexts";
import { DocumentList } from "./DocumentList";
import { showDate } from "../../lib/dates";

const COLUMNS: DataColumn<EstimateSummary>[] = [
  { id: "estimate_date", header: "Date", cell: (e) => showDate(e.estimate_date) },
  {
    id: "estimate_no",
    header: "Estimate no.",
    cell: (e) => (
      <Link to={`/sales/estimates/${e.id}`} className="font-mono text-blue-800 hover:underline" onClick={(ev) => ev.stopPropagation()}>
        {e.estimate_no}
      </Link>
    ),
  },
  {
    id: "customer_name_snapshot",
    header: "Customer",
    cell: (e) => e.customer_name_snapshot || <span className="text-slate-600">Walk-in</span>,
  },
  { id: "valid_till", header: "Valid till", cell: (e) => showDate(e.valid_till) || "—" },
  {
    id: "grand_total",
    header: "Total",
    value: (e) => readDecimal(e.grand_total).toNumber(),
    cell: (e) => <span className="font-mono">₹ {showRupees(e.grand_total)}</span>,
    className: "text-right",
    headerClassName: "text-right",
  },
  { id: "status", header: "Status", cell: (e) => <Badge tone={ESTIMATE_TONE[e.status] ?? "neutral"}>{e.status}</Badge> },
];

export function EstimateListScreen() {
  return (
    <DocumentList
      title="Estimates / Quotations"
      subtitle="Pre-bill price quotes shown to the customer. Convert to a regular bill when accepted."
      newLabel="+ New estimate"
      newPath="/sales/estimates/new"
      detailPath={(e) => `/sales/estimates/${e.id}`}
      searchPlaceholder="Search estimate no, customer name…"
      statuses={[
        ["DRAFT", "Draft"],
        ["SENT", "Sent"],
        ["CONVERTED", "Converted"],
        ["EXPIRED", "Expired"],
        ["CANCELLED", "Cancelled"],
      ]}
      countLabel={(n) => `${n} estimates`}
      queryKey={["estimates", "list"]}
      fetch={estimates.list}
      columns={COLUMNS}
      emptyIcon="📑"
      emptyTitle="No estimates yet"
      emptyText="Create a quote when a customer asks for a price before purchasing."
      filteredText="Try clearing filters."
    />
  );
}
