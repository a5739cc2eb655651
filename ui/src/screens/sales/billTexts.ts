// What the bill screen writes about a saved bill: the WhatsApp and e-mail
// texts, the GST summary of the invoice sheet and the chips of the lists.

import type { Bill, BillSummary } from "../../api/types";
import { Dec, readDecimal, round2 } from "../../lib/decimal";
import type { Tone } from "../../components/ui";
import { formatRupees, showRupees } from "../../lib/money";
import { showDate } from "../../lib/dates";

const isPositive = (amount: unknown) => readDecimal(amount).gt(0);

function lineList(bill: Bill, currency: string): string[] {
  return bill.lines.map((l) => `${l.line_no}. ${l.product_name || "Item"} × ${l.pack_qty} = ${currency}${showRupees(l.line_total)}`);
}

/** The message sent by the WhatsApp button. */
export function billWhatsAppText(bill: Bill): string {
  return [
    `Hi ${bill.customer_name_snapshot || "there"}, here's your bill from us:`,
    "",
    `Bill: ${bill.bill_no}`,
    `Date: ${showDate(bill.bill_date)}`,
    "",
    ...lineList(bill, "₹"),
    "",
    `Grand total: ${formatRupees(bill.grand_total)}`,
    ...(isPositive(bill.credit_due) ? [`Credit due: ${formatRupees(bill.credit_due)}`] : []),
    `Paid via: ${bill.payment_mode}`,
    "",
    "Thank you for visiting!",
  ].join("\n");
}

/** Subject and body of the invoice e-mail; `signOff` is the mail's closing lines. */
export function billEmail(bill: Bill, signOff: string): { subject: string; body: string } {
  const body = [
    `Hi ${bill.customer_name_snapshot || "there"},`,
    "",
    "Thanks for your visit. Here is your bill:",
    "",
    `Bill no.: ${bill.bill_no}`,
    `Date: ${showDate(bill.bill_date)}`,
    "",
    ...lineList(bill, "INR "),
    "",
    `Grand total: INR ${showRupees(bill.grand_total)}`,
    ...(isPositive(bill.credit_due) ? [`Credit due: INR ${showRupees(bill.credit_due)}`] : []),
    `Paid via: ${bill.payment_mode}`,
    "",
    "Please reply to this email if you have any questions.",
    "",
    signOff,
  ].join("\n");
  return { subject: `Invoice ${bill.bill_no} from your medical store`, body };
}

export interface GstSummaryRow {
  rate: string;
  taxable: string;
  cgst: string;
  sgst: string;
  igst: string;
}

/**
 * The invoice's GST summary: the lines grouped by their GST rate text, each
 * group's taxable value and taxes summed exactly, groups by rate ascending.
 */
export function gstSummary(bill: Pick<Bill, "lines">): GstSummaryRow[] {
  const groups = new Map<string, { taxable: Dec; cgst: Dec; sgst: Dec; igst: Dec }>();
  for (const l of bill.lines) {
    const g = groups.get(l.gst_rate) ?? { taxable: new Dec(0), cgst: new Dec(0), sgst: new Dec(0), igst: new Dec(0) };
    g.taxable = g.taxable.plus(readDecimal(l.taxable_amount));
    g.cgst = g.cgst.plus(readDecimal(l.cgst_amount));
    g.sgst = g.sgst.plus(readDecimal(l.sgst_amount));
    g.igst = g.igst.plus(readDecimal(l.igst_amount));
    groups.set(l.gst_rate, g);
  }
  const two = (d: Dec) => round2(d).toFixed(2);
  return [...groups.entries()]
    .sort(([a], [b]) => readDecimal(a).comparedTo(readDecimal(b)))
    .map(([rate, g]) => ({ rate, taxable: two(g.taxable), cgst: two(g.cgst), sgst: two(g.sgst), igst: two(g.igst) }));
}

export const PAYMENT_TONE: Record<string, Tone> = {
  CASH: "emerald",
  CARD: "indigo",
  UPI: "violet",
  CREDIT: "amber",
  COD: "red",
  MIXED: "slate",
};

/** The chips beside a bill number: a return and a cancelled bill say so. */
export function billKindChips(bill: Pick<BillSummary, "bill_type" | "status">): { label: string; tone: Tone }[] {
  const chips: { label: string; tone: Tone }[] = [];
  if (bill.bill_type === "RETURN") chips.push({ label: "Return", tone: "violet" });
  if (bill.status === "CANCELLED") chips.push({ label: "Cancelled", tone: "red" });
  return chips;
}

export const ESTIMATE_TONE: Record<string, Tone> = {
  DRAFT: "amber",
  SENT: "blue",
  CONVERTED: "emerald",
  CANCELLED: "red",
  EXPIRED: "red",
};

export const CHALLAN_TONE: Record<string, Tone> = { OPEN: "amber", DELIVERED: "blue", BILLED: "emerald" };

/** A challan status outside the three live ones (that is, cancelled) shows red. */
export const challanTone = (status: string): Tone => CHALLAN_TONE[status] ?? "red";
