// Receipts and payments as the one list shows them, and the receipt the
// bill screen's "Record payment" asks for in the address.

import type { Payment, Receipt } from "../../api/types";
import { paymentEmail, receiptEmail } from "./vouchers";
import { blankPartyVoucher, type PartyVoucherForm } from "./voucherForms";

/** One voucher of either kind, as the list shows it. */
export interface Voucher {
  id: string;
  no: string;
  date: string;
  partyId: string;
  partyName: string;
  amount: string;
  mode: string;
  ref: string | null;
  status: string;
  mail: () => { subject: string; body: string };
}

export const fromReceipt = (r: Receipt): Voucher => ({
  id: r.id, no: r.receipt_no, date: r.receipt_date, partyId: r.customer_id, partyName: r.customer_name,
  amount: r.amount, mode: r.payment_mode, ref: r.payment_ref, status: r.status, mail: () => receiptEmail(r),
});
export const fromPayment = (p: Payment): Voucher => ({
  id: p.id, no: p.payment_no, date: p.payment_date, partyId: p.supplier_id, partyName: p.supplier_name,
  amount: p.amount, mode: p.payment_mode, ref: p.payment_ref, status: p.status, mail: () => paymentEmail(p),
});

/** Whether the address carries the bill screen's customer, amount or bill number. */
export const asksReceipt = (params: URLSearchParams) => params.has("customer") || params.has("amount") || params.has("ref");

/**
 * The receipt form the address asks for: the amount, the bill number as
 * reference and "Against bill {no}" as notes, on today's date; the customer
 * (by id) is looked up apart and only fills a form still without one.
 */
export function receiptFromAddress(params: URLSearchParams, today: string): { form: PartyVoucherForm; customerId: string | null } {
  const ref = params.get("ref") ?? "";
  return {
    form: { ...blankPartyVoucher(today), amount: params.get("amount") ?? "", ref, notes: ref ? `Against bill ${ref}` : "" },
    customerId: params.get("customer"),
  };
}
