import { useState } from "react";
import { showDate } from "../../lib/dates";
import { useParams } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { bills, branch, customers } from "../../api/client";
import { keys } from "../../api/keys";
import type { Bill } from "../../api/types";
import { ComposeEmailDialog, useMailSignOff } from "../../components/mail/ComposeEmailDialog";
import { A4PrintPage, PageHeader } from "../../components/ui";
import { billEmail } from "./billTexts";
import { InvoiceSheet } from "./InvoiceSheet";
import { CANCELLED_BANNER, panelsHeight } from "./invoicePages";
import { ewbPanelLines, irnPanelLines } from "./eDocTexts";
import {
  blankEwbForm,
  blankVehicleForm,
  CancelDocDialog,
  EwbDialog,
  EwbPanel,
  IrnPanel,
  useEDocs,
  VehicleDialog,
} from "./BillEDocs";
import { BillToolbar } from "./BillToolbar";

export const billKey = (id: string) => ["bill", id] as const;

/** Loads a bill for the bill and return screens (one cache entry for both). */
export function useBill(id: string) {
  return useQuery({ queryKey: billKey(id), queryFn: () => bills.get(id) });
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
  const [mailOpen, setMailOpen] = useState(false);

  // The seller's block of the invoice: the store as set up (kept fresh for 5 minutes, as billing reads it).
  const store = useQuery({ queryKey: keys.branch, queryFn: branch.get, staleTime: 5 * 60_000 });
  const customer = useQuery({
    queryKey: ["masters", "customers", "one", bill.customer_id],
    queryFn: () => customers.get(bill.customer_id!),
    enabled: !!bill.customer_id,
    staleTime: 5 * 60_000,
  });

  const edocs = useEDocs(bill, !!customer.data?.gstin?.trim());
  const [ewbOpen, setEwbOpen] = useState(false);
  const [vehicleOpen, setVehicleOpen] = useState(false);
  const [cancelDoc, setCancelDoc] = useState<"irn" | "ewb" | null>(null);
  const [ewbForm, setEwbForm] = useState(blankEwbForm);
  const [vehicleForm, setVehicleForm] = useState(blankVehicleForm);

  // What prints above the invoice on page 1, so that page holds only the lines there is room for.
  const above = panelsHeight({
    cancelled: bill.status === "CANCELLED",
    irn: edocs.irn ? irnPanelLines(edocs.irn) : null,
    ewb: edocs.ewb ? ewbPanelLines(edocs.ewb) : null,
  });
  const email = customer.data?.email?.trim() ?? "";
  const mail = billEmail(bill, useMailSignOff());

  return (
    <div className="flex flex-col print:block">
      <A4PrintPage />
      <BillToolbar bill={bill} edocs={edocs} email={email} onMail={() => setMailOpen(true)} onEwb={() => setEwbOpen(true)} />

      <div className="flex flex-col gap-4 p-6 print:block print:space-y-3 print:p-0">
        <PageHeader className="print:hidden" title={`Bill ${bill.bill_no}`} subtitle={`${showDate(bill.bill_date)} · ${bill.customer_name_snapshot || "Walk-in"}`} />
        {bill.status === "CANCELLED" && (
          <div
            role="alert"
            className="rounded-lg border border-red-300 bg-red-50 px-4 py-2 text-sm font-semibold text-red-800 print:mb-3"
          >
            {CANCELLED_BANNER}
          </div>
        )}
        {edocs.irn && <IrnPanel record={edocs.irn} onCancel={() => setCancelDoc("irn")} cancelling={false} />}
        {edocs.ewb && (
          <EwbPanel record={edocs.ewb} onVehicle={() => setVehicleOpen(true)} onCancel={() => setCancelDoc("ewb")} cancelling={false} />
        )}
        <InvoiceSheet bill={bill} store={store.data} above={above} />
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
