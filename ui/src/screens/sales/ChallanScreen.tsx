import { Link, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { deliveryChallans } from "../../api/client";
import { A4PrintPage, Badge, Button, buttonClasses, Card, CardHeader, PageHeader } from "../../components/ui";
import { askConfirmation, printWindow } from "../../lib/platform";
import { challanTone } from "./billTexts";
import { useDocWrite } from "./docLines";
import { Facts } from "../purchase/purchaseKit";
import { showDate } from "../../lib/dates";

/** One delivery challan: print it, mark it delivered, cancel it. */
export function ChallanScreen() {
  const { id = "" } = useParams();
  const dc = useQuery({ queryKey: ["dc", "one", id], queryFn: () => deliveryChallans.get(id) });
  const deliver = useDocWrite({ write: () => deliveryChallans.markDelivered(id), family: ["dc"], success: () => "Marked as delivered" });
  const cancel = useDocWrite({ write: () => deliveryChallans.cancel(id), family: ["dc"], success: () => "DC cancelled" });

  if (dc.isLoading) return <p className="p-6 text-slate-500">Loading…</p>;
  const c = dc.data;
  if (!c) return <p className="p-6 text-slate-600">Delivery challan not found</p>;

  const onCancel = async () => {
    if (await askConfirmation(`Cancel DC ${c.dc_no}?`)) cancel.mutate(undefined);
  };
  const details: [string, React.ReactNode][] = [
    ["DC no.", <span className="font-mono">{c.dc_no}</span>],
    ["Date", showDate(c.dc_date)],
    ["Status", <Badge tone={challanTone(c.status)}>{c.status}</Badge>],
    ["Linked bill", c.bill_no || "—"],
    ["Recipient", `${c.customer_name_snapshot || "—"}${c.customer_phone_snapshot ? ` · ${c.customer_phone_snapshot}` : ""}`],
    ["Vehicle", c.vehicle_no || "—"],
    ["Transporter", c.transporter || "—"],
    ...(c.delivery_address ? ([["Address", c.delivery_address]] as [string, string][]) : []),
  ];
  const count = c.lines.length;

  return (
    <div className="flex flex-col gap-4 p-6 print:p-0">
      <A4PrintPage />
      <PageHeader
        title={`DC ${c.dc_no}`}
        subtitle={`${showDate(c.dc_date)} · ${c.customer_name_snapshot || "—"}`}
        actions={
          <div className="flex flex-wrap gap-2 print:hidden">
            <Link to="/sales/dc" className={buttonClasses("secondary")}>
              ← All
            </Link>
            <Button variant="secondary" onClick={() => void printWindow()}>
              🖨️ Print
            </Button>
            {c.status === "OPEN" && (
              <Button onClick={() => deliver.mutate(undefined)} disabled={deliver.isPending}>
                Mark delivered
              </Button>
            )}
            {c.status !== "CANCELLED" && c.status !== "BILLED" && (
              <Button variant="danger" onClick={() => void onCancel()} disabled={cancel.isPending}>
                Cancel
              </Button>
            )}
          </div>
        }
      />
      <Facts items={details} perRow={4} className="print:border-0 print:shadow-none" />
      <Card className="print:border-0 print:shadow-none">
        <CardHeader title={`${count} ${count === 1 ? "item" : "items"}`} />
        <table className="w-full text-sm">
          <thead className="bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase">
            <tr>
              <th className="px-4 py-2">#</th>
              <th className="px-4 py-2">Product</th>
              <th className="px-4 py-2">Batch</th>
              <th className="px-4 py-2 text-right">Qty</th>
              <th className="px-4 py-2">Notes</th>
            </tr>
          </thead>
          <tbody>
            {c.lines.map((l) => (
              <tr key={l.id} className="border-t border-slate-100">
                <td className="px-4 py-2">{l.line_no}</td>
                <td className="px-4 py-2">{l.product_name || "—"}</td>
                <td className="px-4 py-2 font-mono text-xs">{l.batch_no || "—"}</td>
                <td className="px-4 py-2 text-right">{l.pack_qty}</td>
                <td className="px-4 py-2">{l.notes}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </Card>
    </div>
  );
}
