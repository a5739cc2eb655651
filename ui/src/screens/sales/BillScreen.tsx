import { useState, type ReactNode } from "react";
import { showDate } from "../../lib/dates";
import { Link, useNavigate, useParams } from "react-router";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { bills, branch, commands, customers, deliveryChallans, printers } from "../../api/client";
import { families, invalidate, keys } from "../../api/keys";
import type { Bill } from "../../api/types";
import { ComposeEmailDialog, useMailSignOff } from "../../components/mail/ComposeEmailDialog";
import { Button, buttonClasses, PageHeader } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { readDecimal } from "../../lib/decimal";
import { askConfirmation, openExternal, printWindow } from "../../lib/platform";
import { whatsAppChatLink } from "../../lib/whatsapp";
import { billEmail, billWhatsAppText } from "./billTexts";
import { InvoiceSheet } from "./InvoiceSheet";
import {
  blankEwbForm,
  blankVehicleForm,
  CancelDocDialog,
  EwbDialog,
  EwbPanel,
  IrnPanel,
  useEDocs,
  useGenerateIrn,
  VehicleDialog,
} from "./BillEDocs";
import { amendPrefill } from "./docPrefill";
import { writeBillPrefill } from "./prefill";

export const billKey = (id: string) => ["bill", id] as const;
export const dcByBillKey = (id: string) => ["dc", "by-bill", id] as const;

/** Loads a bill for the bill and return screens (one cache entry for both). */
export function useBill(id: string) {
  return useQuery({ queryKey: billKey(id), queryFn: () => bills.get(id) });
}

/** A toolbar button that may be disabled with a reason shown as its tooltip. */
function ToolButton({
  children,
  onClick,
  disabled,
  title,
  variant = "secondary",
}: {
  children: ReactNode;
  onClick?: () => void;
  disabled?: boolean;
  title?: string;
  variant?: "primary" | "secondary" | "danger";
}) {
  return (
    <Button size="sm" variant={variant} onClick={onClick} disabled={disabled} title={title}>
      {children}
    </Button>
  );
}

/** The saved bill as an A4 tax invoice, with every action on it in the toolbar above. */
export function BillScreen() {
  const { id = "" } = useParams();
  const bill = useBill(id);

  if (bill.isLoading) return <p className="p-6 text-slate-500">Loading…</p>;
  if (bill.isError) return <p className="p-6 text-red-700">Could not load this bill.</p>;
  if (!bill.data) return <p className="p-6 text-slate-600">Bill not found.</p>;
  return <BillView bill={bill.data} />;
}

function BillView({ bill }: { bill: Bill }) {
  const navigate = useNavigate();
  const client = useQueryClient();
  const [mailOpen, setMailOpen] = useState(false);

  const isSale = bill.bill_type === "SALE";
  const posted = bill.status === "POSTED";
  const cancelled = bill.status === "CANCELLED";
  const livesale = isSale && posted;

  // The seller's block of the invoice: the store as set up (kept fresh for 5 minutes, as billing reads it).
  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 5 * 60_000 });
  const dc = useQuery({
    queryKey: dcByBillKey(bill.id),
    queryFn: () => deliveryChallans.findByBill(bill.id),
    enabled: livesale,
  });
  const customer = useQuery({
    queryKey: ["masters", "customers", "one", bill.customer_id],
    queryFn: () => customers.get(bill.customer_id!),
    enabled: !!bill.customer_id,
    staleTime: 5 * 60_000,
  });

  const printerConfigs = useQuery({ queryKey: ["printer-configs"], queryFn: printers.listConfigs });
  const edocs = useEDocs(bill, !!customer.data?.gstin?.trim());
  const [ewbOpen, setEwbOpen] = useState(false);
  const [vehicleOpen, setVehicleOpen] = useState(false);
  const [cancelDoc, setCancelDoc] = useState<"irn" | "ewb" | null>(null);
  const [ewbForm, setEwbForm] = useState(blankEwbForm);
  const [vehicleForm, setVehicleForm] = useState(blankVehicleForm);

  const afterCancel = () =>
    invalidate(
      client,
      families.bill(bill.id),
      families.sales,
      families.inventory,
      families.dash,
      families.ledger,
      families.accounting,
      families.financials,
      families.reports,
    );

  const cancel = useMutation({
    mutationFn: () => commands.cancelBill(bill.id),
    onSuccess: async () => {
      toast.success("Bill cancelled — stock and ledger entries reversed");
      await afterCancel();
    },
  });

  const makeDc = useMutation({
    mutationFn: () => deliveryChallans.createFromBill(bill.id),
    onSuccess: async (made) => {
      toast.success(`Delivery challan ${made.dc_no} created`);
      await invalidate(client, dcByBillKey(bill.id), ["dc"]);
      navigate(`/sales/dc/${made.id}`);
    },
    onError: (e: AppError) => toast.error("Could not create delivery challan", { description: e.message }),
  });

  const printReceipt = useMutation({
    mutationFn: () => printers.printBill(bill.id, "SALES_INVOICE", "PRIMARY"),
    onSuccess: (r) => (r.warning ? toast.warning(r.message) : toast.success(r.message)),
  });

  const generateIrn = useGenerateIrn(bill);

  const onCancel = async () => {
    const ok = await askConfirmation(
      `Cancel bill ${bill.bill_no}?\n\nStock goes back in and the customer/cash ledger entries are reversed. ` +
        "The bill stays on record as CANCELLED for audit. This cannot be undone.",
    );
    if (ok) cancel.mutate();
  };

  // Amending only opens the billing screen prefilled: this bill stays posted
  // until the corrected bill is saved there, which cancels it first.
  const onEdit = async () => {
    const ok = await askConfirmation(
      `Edit bill ${bill.bill_no}?\n\nIts items reopen on the billing screen. When you save the corrected bill, ` +
        "this bill is CANCELLED (stock and ledger reversed) and the correction gets a NEW bill number. " +
        "Leaving the billing screen without saving keeps this bill as it is.",
    );
    if (!ok) return;
    let address: string;
    try {
      address = writeBillPrefill(amendPrefill(bill));
    } catch {
      toast.error("Could not open the bill for editing — storage refused it");
      return;
    }
    navigate(address);
  };

  const whatsApp = whatsAppChatLink(bill.customer_phone_snapshot, billWhatsAppText(bill));
  const email = customer.data?.email?.trim() ?? "";
  const mail = billEmail(bill, useMailSignOff());
  const creditDue = readDecimal(bill.credit_due).gt(0);
  const hasReceiptPrinter = (printerConfigs.data ?? []).some(
    (c) => c.document_type === "SALES_INVOICE" && c.printer_role === "PRIMARY",
  );
  const receiptHint = hasReceiptPrinter
        ? "Print to the configured thermal/receipt printer"
        : "No receipt printer configured yet — set one up in Settings → Printers first";

  const paymentAddress =
    `/accounting/receipts?customer=${encodeURIComponent(bill.customer_id ?? "")}` +
    `&amount=${encodeURIComponent(bill.credit_due)}&ref=${encodeURIComponent(bill.bill_no)}`;
  const cod = bill.payment_mode === "COD";

  return (
    <div className="flex flex-col print:block">
      <style>{"@page { size: A4; margin: 12mm; } @media print { html, body { background: #fff; } }"}</style>
      <div
        role="toolbar"
        aria-label="Bill actions"
        className="sticky top-0 z-10 flex flex-wrap items-center gap-2 border-b border-slate-200 bg-white/95 px-6 py-2 backdrop-blur print:hidden"
      >
        <Link to="/sales" className={buttonClasses("ghost", "sm")}>
          ← Back
        </Link>
        {isSale && creditDue && bill.customer_id && (
          <ToolButton
            variant="primary"
            title={
              cod
                  ? "Record cash collected on delivery — clears this bill's outstanding"
                  : "Record customer payment — clears this bill's outstanding"
            }
            onClick={() => navigate(paymentAddress)}
          >
            💵 Record payment {cod && "(COD)"}
          </ToolButton>
        )}
        {livesale && (
          <>
            <ToolButton onClick={() => navigate(`/sales/${bill.id}/return`)}>↩ Return items</ToolButton>
            <ToolButton
              disabled={cancel.isPending}
              onClick={() => void onEdit()}
              title="Cancels this bill and reopens its items on the billing screen, so the correction saves under a new number (audit-safe amend)"
            >
              ✏️ Edit (cancel & redo)
            </ToolButton>
            <ToolButton
              variant="danger"
              disabled={cancel.isPending}
              onClick={() => void onCancel()}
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
        )}
        {isSale && (
          <>
            <ToolButton
              disabled={edocs.irnButton.disabled || generateIrn.isPending}
              title={edocs.irnButton.title}
              onClick={() => generateIrn.mutate()}
            >
              {generateIrn.isPending ? "Generating IRN…" : "📜 Generate IRN"}
            </ToolButton>
            <ToolButton disabled={edocs.ewbButton.disabled} title={edocs.ewbButton.title} onClick={() => setEwbOpen(true)}>
              🚚 E-way bill
            </ToolButton>
          </>
        )}
        {whatsApp ? (
          <a
            href={whatsApp}
            onClick={(e) => openExternal(whatsApp, e)}
            className={buttonClasses("secondary", "sm")}
          >
            💬 WhatsApp customer
          </a>
        ) : (
          <ToolButton disabled title="No customer phone — add one to send via WhatsApp">
            💬 WhatsApp
          </ToolButton>
        )}
        <ToolButton
          onClick={() => setMailOpen(true)}
          title={
            email ? "Email this invoice to the customer" : "No customer email on file — you can still type one in the dialog"
          }
        >
          📧 Email invoice
        </ToolButton>
        <ToolButton onClick={() => void printWindow()}>🖨 Print A4 invoice</ToolButton>
        <ToolButton
          disabled={printReceipt.isPending || receiptHint !== "Print to the configured thermal/receipt printer"}
          title={receiptHint}
          onClick={() => printReceipt.mutate()}
        >
          {printReceipt.isPending ? "Sending…" : "🧾 Print receipt (configured)"}
        </ToolButton>
      </div>

      <div className="flex flex-col gap-4 p-6 print:p-0">
        <PageHeader className="print:hidden" title={`Bill ${bill.bill_no}`} subtitle={`${showDate(bill.bill_date)} · ${bill.customer_name_snapshot || "Walk-in"}`} />
        {cancelled && (
          <div
            role="alert"
            className="rounded-lg border border-red-300 bg-red-50 px-4 py-2 text-sm font-semibold text-red-800 print:mb-3"
          >
            ✖ CANCELLED — stock and ledger entries have been reversed
          </div>
        )}
        {edocs.irn && <IrnPanel record={edocs.irn} onCancel={() => setCancelDoc("irn")} cancelling={false} />}
        {edocs.ewb && (
          <EwbPanel record={edocs.ewb} onVehicle={() => setVehicleOpen(true)} onCancel={() => setCancelDoc("ewb")} cancelling={false} />
        )}
        <InvoiceSheet bill={bill} store={store.data} />
      </div>

      <EwbDialog bill={bill} open={ewbOpen} onClose={() => setEwbOpen(false)} configured={edocs.configured} form={ewbForm} setForm={setEwbForm} />
      <VehicleDialog bill={bill} open={vehicleOpen} onClose={() => setVehicleOpen(false)} form={vehicleForm} setForm={setVehicleForm} />
      <CancelDocDialog bill={bill} which={cancelDoc} onClose={() => setCancelDoc(null)} />
      <ComposeEmailDialog
        open={mailOpen}
        onClose={() => setMailOpen(false)}
        prefill={{ to: email, subject: mail.subject, body: mail.body }}
        attachInvoicePdfBillId={bill.id}
      />
    </div>
  );
}
