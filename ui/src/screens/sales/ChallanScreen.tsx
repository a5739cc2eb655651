import { Link, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { deliveryChallans } from "../../api/client";
import { A4PrintPage, Badge, Button, buttonClasses, Card, CardHeader, PageHeader, PagedTable } from "../../components/ui";
import { printedPages } from "../../lib/printPages";
import { askConfirmation, printWindow } from "../../lib/platform";
import { challanTone } from "./billTexts";
import { useDocWrite } from "./docLines";
import { Facts } from "../purchase/purchaseKit";
import { showDate } from "../../lib/dates";
import { CHALLAN_HEADINGS, CHALLAN_PAGE, challanCells, challanColumns, challanHeadHeight, challanLineHeight } from "./challanPages";

const th = "px-4 py-2 print:px-2";
const td = "px-4 py-2 align-top break-words print:px-2";

/**
 * One delivery challan: print it, mark it delivered, cancel it. Printed, its
 * items run onto as many pages as they need, each page's under the column
 * headings and no line split between two pages.
 */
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
  const recipient = `${c.customer_name_snapshot || "—"}${c.customer_phone_snapshot ? ` · ${c.customer_phone_snapshot}` : ""}`;
  const details: [string, React.ReactNode][] = [
    ["DC no.", <span className="font-mono">{c.dc_no}</span>],
    ["Date", showDate(c.dc_date)],
    ["Status", <Badge tone={challanTone(c.status)}>{c.status}</Badge>],
    ["Linked bill", c.bill_no || "—"],
    ["Recipient", recipient],
    ["Vehicle", c.vehicle_no || "—"],
    ["Transporter", c.transporter || "—"],
    ...(c.delivery_address ? ([["Address", c.delivery_address]] as [string, string][]) : []),
  ];
  const count = c.lines.length;
  const subtitle = `${showDate(c.dc_date)} · ${c.customer_name_snapshot || "—"}`;
  const cells = c.lines.map(challanCells);
  const widths = challanColumns(cells);
  // The facts' texts as printed, for the room they leave page 1's lines.
  const head = challanHeadHeight(subtitle, [c.dc_no, showDate(c.dc_date), c.status, c.bill_no || "—", recipient,
    c.vehicle_no || "—", c.transporter || "—", ...(c.delivery_address ? [c.delivery_address] : [])]);
  const pages = printedPages(cells.map((row) => challanLineHeight(row, widths)), head, CHALLAN_PAGE);

  return (
    // Printed as plain blocks, as the bill is, each page's table of items starting a new page.
    <div className="flex flex-col gap-4 p-6 print:block print:space-y-4 print:p-0" data-print-document="challan">
      <A4PrintPage />
      <PageHeader
        title={`DC ${c.dc_no}`}
        subtitle={subtitle}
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
        <PagedTable
          pages={pages}
          label="Items"
          widths={widths}
          className="text-sm print:table-fixed"
          noteClassName="text-xs leading-4"
          continued={
            <>
              DC no.: <span className="font-mono">{c.dc_no}</span> (continued)
            </>
          }
          headings={
            <tr className="bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase">
              {CHALLAN_HEADINGS.map((h) => (
                <th key={h} className={`${th} whitespace-nowrap ${h === "Qty" ? "text-right" : ""}`}>
                  {h}
                </th>
              ))}
            </tr>
          }
          row={(i) => {
            const l = c.lines[i];
            return (
              <tr key={l.id} className="break-inside-avoid border-t border-slate-100">
                <td className={`${td} whitespace-nowrap`}>{l.line_no}</td>
                <td className={td}>{l.product_name || "—"}</td>
                <td className={`${td} font-mono text-xs whitespace-nowrap`}>{l.batch_no || "—"}</td>
                <td className={`${td} text-right whitespace-nowrap`}>{l.pack_qty}</td>
                <td className={td}>{l.notes}</td>
              </tr>
            );
          }}
        />
      </Card>
    </div>
  );
}
