// The billing prefills that the sales document screens write: a posted bill
// reopened for amending, and an estimate turned into a bill.

import type { Bill, Estimate } from "../../api/types";
import type { EstimatePrefill } from "./prefill";

const text = (v: unknown): string | null => (v === null || v === undefined ? null : String(v));

/** Reopens a posted bill's items on the billing screen; the bill is cancelled when the correction is saved. */
export function amendPrefill(bill: Bill): EstimatePrefill {
  return {
    customer_id: bill.customer_id,
    customer_name: bill.customer_name_snapshot,
    customer_phone: bill.customer_phone_snapshot,
    doctor_id: bill.doctor_id,
    notes: text(bill.notes),
    amend_bill_id: bill.id,
    amend_bill_no: bill.bill_no,
    bill_date: bill.bill_date,
    prescription_no: text(bill.prescription_no),
    prescription_date: text(bill.prescription_date),
    patient_name: text(bill.patient_name),
    patient_address: text(bill.patient_address),
    payment_mode: bill.payment_mode,
    payment_received: text(bill.payment_received),
    lines: bill.lines.map((l) => ({
      product_id: l.product_id,
      product_name: l.product_name,
      pack_qty: String(l.pack_qty),
      pack_rate: l.pack_rate,
      discount_pct: text(l.discount_pct),
      gst_rate: l.gst_rate,
    })),
  };
}

/** Turns an estimate into a bill; the estimate is marked converted when that bill is saved. */
export function estimatePrefill(e: Estimate): EstimatePrefill {
  return {
    estimate_id: e.id,
    customer_id: e.customer_id,
    customer_name: e.customer_name_snapshot,
    customer_phone: e.customer_phone_snapshot,
    doctor_id: e.doctor_id,
    notes: e.notes,
    lines: e.lines.map((l) => ({
      product_id: l.product_id,
      product_name: l.product_name,
      pack_qty: String(l.pack_qty),
      pack_rate: l.pack_rate,
      discount_pct: l.discount_pct,
      gst_rate: l.gst_rate,
    })),
  };
}
