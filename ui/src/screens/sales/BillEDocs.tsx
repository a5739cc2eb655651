import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { toast } from "sonner";
import { commands, einvoice } from "../../api/client";
import { invalidate } from "../../api/keys";
import type { Bill, EInvoiceRecord, EwayBillRecord } from "../../api/types";
import { Badge } from "../../components/ui";
import type { AppError } from "../../lib/bridge";
import { ewbButton, generatedRecord, irnButton } from "./billEInvoiceRules";
import { ewbKey, ewbPanelLines, irnKey, irnNotice, irnPanelLines } from "./eDocTexts";

// The bill screen's e-invoice (IRN) and e-way bill: their record lists, the
// toolbar buttons' states and the panels above the invoice (printed with it;
// panelsHeight in invoicePages reckons their printed height from their
// layout, so a change of their type or spacing goes there too). The dialogs
// that generate, change the vehicle of and cancel them live beside this
// file.

export { CancelDocDialog } from "./CancelDocDialog";
export { EwbDialog, VehicleDialog } from "./EwbDialogs";
export { blankEwbForm, blankVehicleForm, type EwbForm, type VehicleForm } from "./eDocTexts";

/** The e-invoice state of a sale bill and the two buttons' states. */
export function useEDocs(bill: Bill, registeredBuyer: boolean) {
  const isSale = bill.bill_type === "SALE";
  const status = useQuery({ queryKey: ["einvoice", "status"], queryFn: einvoice.status, enabled: isSale });
  const irns = useQuery({ queryKey: irnKey(bill.id), queryFn: () => einvoice.list(bill.id), enabled: isSale });
  const ewbs = useQuery({ queryKey: ewbKey(bill.id), queryFn: () => commands.ewbListRecords(bill.id), enabled: isSale });
  const irn = generatedRecord(irns.data);
  const ewb = generatedRecord(ewbs.data);
  const configured = status.data?.configured === true;
  const state = { cancelled: bill.status === "CANCELLED", registeredBuyer, configured, irnGenerated: !!irn, irnWithoutQr: !!irn && !irn.signed_qr_code, ewbGenerated: !!ewb };
  return { irn, ewb, configured, irnButton: irnButton(state), ewbButton: ewbButton(state) };
}

export function useGenerateIrn(bill: Bill) {
  const client = useQueryClient();
  return useMutation({
    mutationFn: () => einvoice.generate(bill.id),
    onSuccess: async (r) => {
      if (r.notice) toast.warning("IRN taken over without its QR code", { description: r.notice });
      else {
        const notice = irnNotice(r.record?.irn);
        toast.success("IRN generated", notice ? { description: notice } : undefined);
      }
      await invalidate(client, irnKey(bill.id));
    },
    onError: (e: AppError) => toast.error("IRN failed", { description: e.message }),
  });
}

/** The green IRN panel, printed with the invoice (its link is not). */
export function IrnPanel({ record, onCancel, cancelling }: { record: EInvoiceRecord; onCancel: () => void; cancelling: boolean }) {
  const lines = irnPanelLines(record);
  return (
    <section className="rounded-lg border border-emerald-300 bg-emerald-50 px-4 py-3 text-sm text-emerald-900 print:bg-white">
      <p className="font-semibold">
        E-invoice registered with NIC IRP <Badge tone="emerald">IRN ✓</Badge>
      </p>
      <p className="font-mono text-xs break-all">{lines.irn}</p>
      <p className="text-xs">{lines.ack}</p>
      {lines.qr && <p className="font-mono text-xs break-all">{lines.qr}</p>}
      <button type="button" className="mt-1 text-xs font-medium text-red-700 underline print:hidden" onClick={onCancel} disabled={cancelling}>
        {cancelling ? "Cancelling…" : "❌ Cancel IRN"}
      </button>
    </section>
  );
}

/** The blue e-way bill panel, printed with the invoice (its links are not). */
export function EwbPanel({
  record,
  onVehicle,
  onCancel,
  cancelling,
}: {
  record: EwayBillRecord;
  onVehicle: () => void;
  onCancel: () => void;
  cancelling: boolean;
}) {
  const lines = ewbPanelLines(record);
  return (
    <section className="rounded-lg border border-blue-300 bg-blue-50 px-4 py-3 text-sm text-blue-900 print:bg-white">
      <p className="font-semibold">
        E-way bill <Badge tone="blue">EWB ✓</Badge>
      </p>
      <p className="text-xs">{lines.ewb}</p>
      <p className="text-xs">{lines.vehicle}</p>
      <div className="mt-1 flex gap-3 print:hidden">
        <button type="button" className="text-xs font-medium text-blue-800 underline" onClick={onVehicle}>
          🚛 Change vehicle (Part-B)
        </button>
        <button type="button" className="text-xs font-medium text-red-700 underline" onClick={onCancel} disabled={cancelling}>
          {cancelling ? "Cancelling…" : "❌ Cancel EWB"}
        </button>
      </div>
    </section>
  );
}
