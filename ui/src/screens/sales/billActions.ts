// What the saved bill's toolbar offers and says, worked out from the bill and
// the store's printer set-up: which actions apply, the address that records a
// payment against the bill, the receipt printer's readiness and the questions
// asked before cancelling or amending.

import type { Bill, PrinterConfig } from "../../api/types";
import { readDecimal } from "../../lib/decimal";

type BillFacts = Pick<Bill, "bill_type" | "status" | "credit_due" | "customer_id" | "payment_mode">;

export interface BillActionState {
  isSale: boolean;
  cancelled: boolean;
  /** A posted sale: it can be returned against, amended, cancelled and delivered. */
  liveSale: boolean;
  /** A sale of a customer on record with money still owed on it. */
  canRecordPayment: boolean;
  /** Cash on delivery: the payment recorded is the cash collected. */
  cod: boolean;
}

/** Which of the toolbar's actions the bill allows. */
export function billActionState(bill: BillFacts): BillActionState {
  const isSale = bill.bill_type === "SALE";
  return {
    isSale,
    cancelled: bill.status === "CANCELLED",
    liveSale: isSale && bill.status === "POSTED",
    canRecordPayment: isSale && !!bill.customer_id && readDecimal(bill.credit_due).gt(0),
    cod: bill.payment_mode === "COD",
  };
}

/** The receipts screen opened on a new receipt of the bill's customer for what the bill still owes. */
export function paymentAddress(bill: Pick<Bill, "customer_id" | "credit_due" | "bill_no">): string {
  return (
    `/accounting/receipts?customer=${encodeURIComponent(bill.customer_id ?? "")}` +
    `&amount=${encodeURIComponent(bill.credit_due)}&ref=${encodeURIComponent(bill.bill_no)}`
  );
}

export const paymentTitle = (cod: boolean) =>
  cod
    ? "Record cash collected on delivery — clears this bill's outstanding"
    : "Record customer payment — clears this bill's outstanding";

/** Whether a receipt printer is set up for sale invoices, and the button's tooltip either way. */
export function receiptPrinter(configs: Pick<PrinterConfig, "document_type" | "printer_role">[] | undefined) {
  const ready = (configs ?? []).some((c) => c.document_type === "SALES_INVOICE" && c.printer_role === "PRIMARY");
  return {
    ready,
    hint: ready
      ? "Print to the configured thermal/receipt printer"
      : "No receipt printer configured yet — set one up in Settings → Printers first",
  };
}

export const emailTitle = (email: string) =>
  email ? "Email this invoice to the customer" : "No customer email on file — you can still type one in the dialog";

export const cancelQuestion = (billNo: string) =>
  `Cancel bill ${billNo}?\n\nStock goes back in and the customer/cash ledger entries are reversed. ` +
  "The bill stays on record as CANCELLED for audit. This cannot be undone.";

export const editQuestion = (billNo: string) =>
  `Edit bill ${billNo}?\n\nIts items reopen on the billing screen. When you save the corrected bill, ` +
  "this bill is CANCELLED (stock and ledger reversed) and the correction gets a NEW bill number. " +
  "Leaving the billing screen without saving keeps this bill as it is.";
