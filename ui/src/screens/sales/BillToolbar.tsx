import type { ReactNode } from "react";
import { Link, useNavigate } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { deliveryChallans, printers } from "../../api/client";
import type { Bill } from "../../api/types";
import { ReasonButton, buttonClasses } from "../../components/ui";
import { openExternal, printWindow } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { billActionState, emailTitle, paymentAddress, paymentTitle, receiptPrinter } from "./billActions";
import { billWhatsAppText } from "./billTexts";
import { useEDocs, useGenerateIrn } from "./BillEDocs";
import { dcByBillKey, useBillActions } from "./useBillActions";

/** A toolbar button; while it cannot be used, its reason is said beside it. */
function ToolButton({
  children,
  onClick,
  disabled,
  title,
  reason,
  variant = "secondary",
}: {
  children: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
  title?: string;
  /** Why the button cannot be used now: disables it and is shown beside it. */
  reason?: string | null;
  variant?: "primary" | "secondary" | "danger";
}) {
  return (
    <ReasonButton size="sm" variant={variant} onClick={onClick} disabled={disabled} title={title} reason={reason}>
      {children}
    </ReasonButton>
  );
}

/** The buttons of a posted sale: return, amend, cancel and its delivery challan. */
function LiveSaleButtons({ bill }: { bill: Bill }) {
  const navigate = useNavigate();
  const { cancel, makeDc, askCancel, askEdit } = useBillActions(bill);
  const dc = useQuery({ queryKey: dcByBillKey(bill.id), queryFn: () => deliveryChallans.findByBill(bill.id) });
  return (
    <>
      <ToolButton onClick={() => navigate(`/sales/${bill.id}/return`)}>↩ Return items</ToolButton>
      <ToolButton
        disabled={cancel.isPending}
        onClick={() => void askEdit()}
        title="Cancels this bill and reopens its items on the billing screen, so the correction saves under a new number (audit-safe amend)"
      >
        ✏️ Edit (cancel & redo)
      </ToolButton>
      <ToolButton
        variant="danger"
        disabled={cancel.isPending}
        onClick={() => void askCancel()}
        title="Reverse stock + ledger and mark this bill CANCELLED"
      >
        {cancel.isPending ? "Cancelling…" : "🚫 Cancel bill"}
      </ToolButton>
      {dc.data ? (
        <ToolButton onClick={() => navigate(`/sales/dc/${dc.data!.id}`)} title={`Linked DC: ${dc.data.dc_no}`}>
          📦 DC: {dc.data.dc_no}
        </ToolButton>
      ) : (
        <ToolButton
          disabled={makeDc.isPending || !dc.isSuccess}
          onClick={() => makeDc.mutate()}
          title="Create a delivery challan pre-filled from this invoice"
        >
          {makeDc.isPending ? "Creating DC…" : "📦 Delivery challan"}
        </ToolButton>
      )}
    </>
  );
}

/** The row of every action on a saved bill, above its invoice (not printed). */
export function BillToolbar({
  bill,
  edocs,
  email,
  onMail,
  onEwb,
}: {
  bill: Bill;
  edocs: ReturnType<typeof useEDocs>;
  /** The customer's e-mail address on record, "" when none. */
  email: string;
  onMail: () => void;
  onEwb: () => void;
}) {
  const navigate = useNavigate();
  const state = billActionState(bill);
  const { printReceipt } = useBillActions(bill);
  const generateIrn = useGenerateIrn(bill);
  const printerConfigs = useQuery({ queryKey: ["printer-configs"], queryFn: printers.listConfigs });
  const printer = receiptPrinter(printerConfigs.data);
  const whatsApp = whatsAppChatLink(bill.customer_phone_snapshot, billWhatsAppText(bill));

  return (
    <div
      role="toolbar"
      aria-label="Bill actions"
      className="sticky top-0 z-10 flex flex-wrap items-center gap-2 border-b border-slate-200 bg-white/95 px-6 py-2 backdrop-blur print:hidden"
    >
      <Link to="/sales" className={buttonClasses("ghost", "sm")}>
        ← Back
      </Link>
      {state.canRecordPayment && (
        <ToolButton variant="primary" title={paymentTitle(state.cod)} onClick={() => navigate(paymentAddress(bill))}>
          💵 Record payment {state.cod && "(COD)"}
        </ToolButton>
      )}
      {state.liveSale && <LiveSaleButtons bill={bill} />}
      {state.isSale && (
        <>
          <ToolButton
            disabled={generateIrn.isPending}
            title={edocs.irnButton.title}
            reason={edocs.irnButton.disabled ? edocs.irnButton.title : null}
            onClick={() => generateIrn.mutate()}
          >
            {generateIrn.isPending ? "Generating IRN…" : "📜 Generate IRN"}
          </ToolButton>
          <ToolButton title={edocs.ewbButton.title} reason={edocs.ewbButton.disabled ? edocs.ewbButton.title : null} onClick={onEwb}>
            🚚 E-way bill
          </ToolButton>
        </>
      )}
      {whatsApp ? (
        <a href={whatsApp} onClick={(e) => openExternal(whatsApp, e)} className={buttonClasses("secondary", "sm")}>
          💬 WhatsApp customer
        </a>
      ) : (
        <ToolButton reason="No customer phone — add one to send via WhatsApp">
          💬 WhatsApp
        </ToolButton>
      )}
      <ToolButton onClick={onMail} title={emailTitle(email)}>
        📧 Email invoice
      </ToolButton>
      <ToolButton onClick={() => void printWindow()}>🖨 Print A4 invoice</ToolButton>
      <ToolButton
        disabled={printReceipt.isPending}
        title={printer.hint}
        reason={printer.ready ? null : printer.hint}
        onClick={() => printReceipt.mutate()}
      >
        {printReceipt.isPending ? "Sending…" : "🧾 Print receipt (configured)"}
      </ToolButton>
    </div>
  );
}
