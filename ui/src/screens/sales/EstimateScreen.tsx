import { Link, useNavigate, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { toast } from "sonner";
import { customers, estimates } from "../../api/client";
import { Badge, Button, buttonClasses, Card, CardHeader, PageHeader } from "../../components/ui";
import { readDecimal } from "../../lib/decimal";
import { showRupees } from "../../lib/money";
import { askConfirmation, openExternal } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { ESTIMATE_TONE } from "./billTexts";
import { useDocWrite } from "./docLines";
import { Facts } from "../purchase/purchaseKit";
import { estimatePrefill } from "./docPrefill";
import { estimateText } from "./estimateText";
import { writeBillPrefill } from "./prefill";
import { showDate } from "../../lib/dates";

/** One estimate: copy or send it, mark it sent, cancel it, or turn it into a bill. */
export function EstimateScreen() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const est = useQuery({ queryKey: ["estimates", "one", id], queryFn: () => estimates.get(id) });
  const e = est.data;
  const customer = useQuery({
    queryKey: ["masters", "customers", "one", e?.customer_id],
    queryFn: () => customers.get(e!.customer_id!),
    enabled: !!e?.customer_id,
    staleTime: 5 * 60_000,
  });
  const markSent = useDocWrite({ write: () => estimates.markSent(id), family: ["estimates"], success: () => "Marked as Sent" });
  const cancel = useDocWrite({
    write: () => estimates.cancel(id),
    family: ["estimates"],
    success: () => "Estimate cancelled",
    failure: "Could not cancel",
  });

  if (est.isLoading) return <p className="p-6 text-slate-500">Loading…</p>;
  if (!e) return <p className="p-6 text-slate-600">Estimate not found</p>;

  const text = estimateText(e);
  const phone = e.customer_phone_snapshot || customer.data?.phone || null;
  const whatsApp = whatsAppChatLink(phone, text);
  const open = e.status !== "CANCELLED" && e.status !== "CONVERTED";

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(text);
      toast.success("Estimate copied");
    } catch {
      toast.error("Could not copy");
    }
  };
  const onCancel = async () => {
    if (await askConfirmation(`Cancel estimate ${e.estimate_no}?`)) cancel.mutate(undefined);
  };
  const onConvert = async () => {
    const ok = await askConfirmation(
      `Convert estimate ${e.estimate_no} to a real bill?\n\nThe billing screen will open pre-filled. You'll select batches there.`,
    );
    if (!ok) return;
    try {
      navigate(writeBillPrefill(estimatePrefill(e)));
    } catch {
      toast.error("Could not open billing — storage refused the estimate");
    }
  };
  const count = e.lines.length;

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={`Estimate ${e.estimate_no}`}
        subtitle={`${showDate(e.estimate_date)} · ${e.customer_name_snapshot || "Walk-in"}`}
        actions={
          <>
            <Link to="/sales/estimates" className={buttonClasses("secondary")}>
              ← All
            </Link>
            <Button variant="secondary" onClick={() => void copy()}>
              📋 Copy
            </Button>
            {whatsApp && (
              <a href={whatsApp} onClick={(ev) => openExternal(whatsApp, ev)} className={buttonClasses("secondary")}>
                💬 WhatsApp
              </a>
            )}
            {e.status === "DRAFT" && (
              <Button variant="secondary" onClick={() => markSent.mutate(undefined)} disabled={markSent.isPending}>
                Mark Sent
              </Button>
            )}
            {open && (
              <>
                <Button onClick={() => void onConvert()}>→ Convert to bill</Button>
                <Button variant="danger" onClick={() => void onCancel()} disabled={cancel.isPending}>
                  Cancel
                </Button>
              </>
            )}
          </>
        }
      />
      <Facts
        items={[
          ["Estimate", <span className="font-mono">{e.estimate_no}</span>],
          ["Date", showDate(e.estimate_date)],
          ["Valid till", showDate(e.valid_till) || "—"],
          ["Total", <span className="font-mono">₹ {showRupees(e.grand_total)}</span>],
          ["Status", <Badge tone={ESTIMATE_TONE[e.status] ?? "neutral"}>{e.status}</Badge>],
        ]}
      />
      <Card>
        <CardHeader title="Lines" subtitle={`${count} items${e.notes ? ` · ${e.notes}` : ""}`} />
        <table className="w-full text-sm">
          <thead className="bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase">
            <tr>
              <th className="px-4 py-2">#</th>
              <th className="px-4 py-2">Product</th>
              <th className="px-4 py-2 text-right">Qty</th>
              <th className="px-4 py-2 text-right">Rate</th>
              <th className="px-4 py-2 text-right">Disc</th>
              <th className="px-4 py-2 text-right">GST</th>
              <th className="px-4 py-2 text-right">Line total</th>
            </tr>
          </thead>
          <tbody>
            {e.lines.map((l) => (
              <tr key={l.id} className="border-t border-slate-100">
                <td className="px-4 py-2">{l.line_no}</td>
                <td className="px-4 py-2">{l.product_name || "—"}</td>
                <td className="px-4 py-2 text-right">{l.pack_qty}</td>
                <td className="px-4 py-2 text-right font-mono">{showRupees(l.pack_rate)}</td>
                <td className="px-4 py-2 text-right">{readDecimal(l.discount_pct).gt(0) ? `${l.discount_pct}%` : "—"}</td>
                <td className="px-4 py-2 text-right">{l.gst_rate}%</td>
                <td className="px-4 py-2 text-right font-mono">₹ {showRupees(l.line_total)}</td>
              </tr>
            ))}
            <tr className="border-t-2 border-slate-300 font-semibold">
              <td className="px-4 py-2" colSpan={6}>
                Grand total
              </td>
              <td className="px-4 py-2 text-right font-mono" data-testid="estimate-grand-total">
                ₹ {showRupees(e.grand_total)}
              </td>
            </tr>
          </tbody>
        </table>
      </Card>
    </div>
  );
}
