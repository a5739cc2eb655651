import { useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { purchaseOrders } from "../../api/client";
import { ComposeEmailDialog } from "../../components/mail/ComposeEmailDialog";
import { Badge, Button, buttonClasses, PageHeader } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { formatRupees, showRupees } from "../../lib/money";
import { askConfirmation, openExternal } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { useDocWrite } from "../sales/docLines";
import { cell, DocLinesCard, Facts, plural, PO_TONE, useSupplier } from "./purchaseKit";
import { poLineStatus } from "./purchaseMath";
import { purchaseOrderText } from "./purchaseTexts";

/** One purchase order: its text for the supplier, cancellation, and receiving it on a GRN. */
export function PoScreen() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const order = useQuery({ queryKey: ["purchase", "po", id], queryFn: () => purchaseOrders.get(id) });
  const po = order.data;
  const supplier = useSupplier(po?.supplier_id);
  const [mailOpen, setMailOpen] = useState(false);
  const cancel = useDocWrite({
    write: () => purchaseOrders.cancel(id),
    family: ["purchase"],
    success: () => `PO ${po?.po_no} cancelled`,
    failure: "Could not cancel",
  });

  if (order.isLoading) return <p className="p-6 text-slate-600">Loading…</p>;
  if (!po) return <p className="p-6 text-slate-600">Purchase order not found</p>;

  const text = purchaseOrderText(po);
  const whatsApp = whatsAppChatLink(supplier.data?.phone, text);
  const email = supplier.data?.email?.trim() || "";
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      toast.success("PO copied to clipboard");
    } catch {
      toast.error("Could not copy");
    }
  };
  const onCancel = async () => {
    if (await askConfirmation(`Cancel PO ${po.po_no}? Already-received items remain.`)) cancel.mutate(undefined);
  };
  const cancellable = po.status !== "CANCELLED" && po.status !== "COMPLETED";

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={`PO ${po.po_no}`}
        subtitle={`${showDate(po.po_date)} · ${po.supplier_name || "—"}`}
        actions={
          <>
            <Link to="/purchase/po" className={buttonClasses("secondary")}>
              ← All POs
            </Link>
            <Button variant="secondary" onClick={() => void copy()}>
              📋 Copy
            </Button>
            {whatsApp ? (
              <a href={whatsApp} onClick={(ev) => openExternal(whatsApp, ev)} className={buttonClasses("secondary")}>
                💬 WhatsApp
              </a>
            ) : (
              <Button variant="secondary" className="border-dashed text-slate-500" onClick={() => toast.error("No supplier phone — add in Masters → Suppliers")}>
                💬 WhatsApp
              </Button>
            )}
            <Button
              variant="secondary"
              onClick={() => (email ? setMailOpen(true) : toast.error("No supplier email — add in Masters → Suppliers"))}
            >
              📧 Email
            </Button>
            {cancellable && (
              <Button variant="danger" disabled={cancel.isPending} onClick={() => void onCancel()}>
                Cancel PO
              </Button>
            )}
          </>
        }
      />
      <Facts
        items={[
          ["PO no.", <span className="font-mono">{po.po_no}</span>],
          ["Date", showDate(po.po_date)],
          ["Expected", po.expected_delivery_date ? showDate(po.expected_delivery_date) : "—"],
          ["Estimated total", <span className="font-mono">₹ {showRupees(po.total_estimated_value)}</span>],
          ["Status", <Badge tone={PO_TONE(po.status)}>{po.status}</Badge>],
        ]}
      />
      <DocLinesCard count={po.lines.length} note={po.notes} heads={["#", "Product", "Ordered", "Received", "Pending", "Rate", "Estimated", "Status"]}>
        {po.lines.map((l) => {
          const st = poLineStatus(l);
          return (
            <tr key={l.id} className="border-t border-slate-100">
              <td className={cell}>{l.line_no}</td>
              <td className={cell}>
                {l.product_name || "—"}
                {l.notes && <p className="text-xs text-slate-600">{l.notes}</p>}
              </td>
              <td className={cell} data-testid={`ordered-${l.line_no}`}>{`${l.ordered_qty} pk`}</td>
              <td className={cell}>{l.received_qty}</td>
              <td className={cell}>{l.pending_qty}</td>
              <td className={`${cell} font-mono`}>{l.pack_rate ? formatRupees(l.pack_rate) : "—"}</td>
              <td className={`${cell} font-mono`}>₹ {showRupees(l.estimated_value)}</td>
              <td className={cell}>
                <Badge tone={PO_TONE(st)}>{st}</Badge>
              </td>
            </tr>
          );
        })}
        <tr className="border-t-2 border-slate-300 font-semibold">
          <td className={cell} colSpan={6}>
            Estimated total
          </td>
          <td className={`${cell} font-mono`} colSpan={2}>
            ₹ {showRupees(po.total_estimated_value)}
          </td>
        </tr>
      </DocLinesCard>
      {po.status !== "CANCELLED" && (
        <div>
          <Button disabled={po.status === "COMPLETED"} onClick={() => navigate(`/purchase/new?po=${encodeURIComponent(po.id)}`)}>
            📦 Receive (New GRN from this PO)
          </Button>
        </div>
      )}
      <ComposeEmailDialog
        open={mailOpen}
        onClose={() => setMailOpen(false)}
        prefill={{ to: email, subject: `PO ${po.po_no} — ${plural(po.lines.length, "item")}`, body: text }}
      />
    </div>
  );
}
