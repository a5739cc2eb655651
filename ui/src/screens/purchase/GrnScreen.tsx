import { useState } from "react";
import { Link, useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { grns } from "../../api/client";
import { ComposeEmailDialog } from "../../components/mail/ComposeEmailDialog";
import { Badge, Button, buttonClasses, PageHeader, ReasonButton } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { showRupees } from "../../lib/money";
import { openExternal } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { cell, DocLinesCard, Facts, NotesCard, taxRows, TotalsCard, useSupplier } from "./purchaseKit";
import { grnText } from "./purchaseTexts";

/** A posted goods received note with its text for the supplier. */
export function GrnScreen() {
  const { id = "" } = useParams();
  const grn = useQuery({ queryKey: ["purchase", "grn", id], queryFn: () => grns.get(id) });
  const g = grn.data;
  const supplier = useSupplier(g?.supplier_id);
  const [mailOpen, setMailOpen] = useState(false);

  if (grn.isLoading) return <p className="p-6 text-slate-600">Loading…</p>;
  if (!g) return <p className="p-6 text-slate-600">GRN not found</p>;

  const text = grnText(g);
  const whatsApp = whatsAppChatLink(supplier.data?.phone, text);
  const email = supplier.data?.email?.trim() || "";
  const copy = () => navigator.clipboard.writeText(text).catch(() => undefined);

  return (
    <div className="flex flex-col gap-4 p-6">
      <PageHeader
        title={`GRN ${g.grn_no}`}
        subtitle={`${showDate(g.supplier_invoice_date)} · ${g.supplier_name || "—"} · invoice ${g.supplier_invoice_no}`}
        actions={
          <>
            <Link to="/purchase" className={buttonClasses("secondary")}>
              ← All GRNs
            </Link>
            <Button variant="secondary" title="Copy details to clipboard" onClick={() => void copy()}>
              📋 Copy
            </Button>
            {whatsApp && (
              <a href={whatsApp} onClick={(ev) => openExternal(whatsApp, ev)} className={buttonClasses("secondary")}>
                💬 WhatsApp supplier
              </a>
            )}
            <ReasonButton
              variant="secondary"
              title="Email this GRN to supplier"
              reason={email ? null : "Add supplier email first"}
              onClick={() => setMailOpen(true)}
            >
              📧 Email
            </ReasonButton>
          </>
        }
      />
      <Facts
        items={[
          ["GRN no.", <span className="font-mono">{g.grn_no}</span>],
          ["Inv. date", showDate(g.supplier_invoice_date)],
          ["Vendor inv.", <span className="font-mono">{g.supplier_invoice_no}</span>],
          ["Due", g.due_date ? `${showDate(g.due_date)} (${g.payment_terms_days ?? 0}d)` : `${g.payment_terms_days ?? 0}d`],
          [
            "Status",
            <span className="flex gap-1">
              <Badge tone={g.status === "POSTED" ? "emerald" : "neutral"}>{g.status}</Badge>
              <Badge tone="slate">{g.is_inter_state ? "IGST" : "CGST + SGST"}</Badge>
            </span>,
          ],
        ]}
      />
      <DocLinesCard
        count={g.lines.length}
        heads={["#", "Product", "Batch", "Mfg / Exp", "Pack qty", "Free", "Rate", "MRP", "Disc%", "GST%", "Taxable", "Total"]}
      >
        {g.lines.map((l) => (
          <tr key={l.id} className="border-t border-slate-100">
            <td className={cell}>{l.line_no}</td>
            <td className={cell}>{l.product_name || "—"}</td>
            <td className={`${cell} font-mono`}>{l.batch_no}</td>
            <td className={cell}>{`${l.mfg_date ? showDate(l.mfg_date) : "—"} / ${showDate(l.expiry_date)}`}</td>
            <td className={cell}>{l.pack_qty}</td>
            <td className={cell}>{l.free_qty_packs}</td>
            <td className={`${cell} font-mono`}>{showRupees(l.pack_rate)}</td>
            <td className={`${cell} font-mono`}>{showRupees(l.mrp)}</td>
            <td className={cell}>{l.discount_pct}</td>
            <td className={cell}>{l.gst_rate}</td>
            <td className={`${cell} font-mono`}>{showRupees(l.taxable_amount)}</td>
            <td className={`${cell} font-mono`}>₹{showRupees(l.line_total)}</td>
          </tr>
        ))}
      </DocLinesCard>
      <TotalsCard
        rows={[
          ["Subtotal", g.subtotal],
          ["Discount", g.discount_amount],
          ["Taxable", g.taxable_amount],
          ...taxRows(g),
          ["Round off", g.round_off],
        ]}
        grand={g.grand_total}
      />
      <NotesCard notes={g.notes} />
      <ComposeEmailDialog
        open={mailOpen}
        onClose={() => setMailOpen(false)}
        prefill={{ to: email, subject: `GRN ${g.grn_no} — INR ${g.grand_total}`, body: text }}
      />
    </div>
  );
}
