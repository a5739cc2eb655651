import { Link } from "react-router";
import { deliveryChallans } from "../../api/client";
import type { DeliveryChallanSummary } from "../../api/types";
import { Badge, type DataColumn } from "../../components/ui";
import { challanTone } from "./billTexts";
import { DocumentList } from "./DocumentList";
import { showDate } from "../../lib/dates";

const COLUMNS: DataColumn<DeliveryChallanSummary>[] = [
  { id: "dc_date", header: "Date", cell: (c) => showDate(c.dc_date) },
  {
    id: "dc_no",
    header: "DC no.",
    cell: (c) => (
      <Link to={`/sales/dc/${c.id}`} className="font-mono text-blue-800 hover:underline" onClick={(e) => e.stopPropagation()}>
        {c.dc_no}
      </Link>
    ),
  },
  { id: "customer_name_snapshot", header: "Customer", value: (c) => c.customer_name_snapshot || "—" },
  { id: "vehicle_no", header: "Vehicle", value: (c) => c.vehicle_no || "—" },
  { id: "bill_no", header: "Linked bill", value: (c) => c.bill_no || "—" },
  { id: "status", header: "Status", cell: (c) => <Badge tone={challanTone(c.status)}>{c.status}</Badge> },
];

export function ChallanListScreen() {
  return (
    <DocumentList
      title="Delivery Challans"
      subtitle="Goods movement notes for home delivery / dispatch. Print and hand to delivery person — bill follows separately."
      newLabel="+ New DC"
      newPath="/sales/dc/new"
      detailPath={(c) => `/sales/dc/${c.id}`}
      searchPlaceholder="Search DC no., customer…"
      statuses={[
        ["OPEN", "Open"],
        ["DELIVERED", "Delivered"],
        ["BILLED", "Billed"],
        ["CANCELLED", "Cancelled"],
      ]}
      countLabel={(n) => `${n} DCs`}
      queryKey={["dc", "list"]}
      fetch={deliveryChallans.list}
      columns={COLUMNS}
      emptyIcon="🚚"
      emptyTitle="No delivery challans yet"
      emptyText="Use this when goods are dispatched without a bill (e.g. home delivery before payment)."
      filteredText="Clear filters to see all."
    />
  );
}
