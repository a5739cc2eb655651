import type { AgingBuckets, CustomerAgingRow, RefillReminder, SupplierAgingRow } from "../../../api/types";
import type { EmailJob, WhatsAppJob } from "../../../components/BulkSend";
import type { Tone } from "../../../components/ui";
import { Dec, readDecimal } from "../../../lib/decimal";
import { showDate } from "../../../lib/dates";

// The messages the ageing and refill pages send: dues reminders to
// customers, payable intimations to suppliers, refill reminders, and the
// figures and words those pages show beside them.

const s = (n: number, word: string) => (n === 1 ? word : `${word}s`);
const above0 = (amount: string) => readDecimal(amount).greaterThan(0);

export const BUCKETS: { key: keyof Omit<AgingBuckets, "total_outstanding">; column: string; line: string }[] = [
  { key: "bucket_0_30", column: "0-30", line: "0-30 days:" },
  { key: "bucket_31_60", column: "31-60", line: "31-60 days:" },
  { key: "bucket_61_90", column: "61-90", line: "61-90 days:" },
  { key: "bucket_90_plus", column: "90+", line: "90+ days:" },
];

/** A bucket's cell: its text when above zero, else "—". */
export const bucketCell = (amount: string) => (above0(amount) ? amount : null);

/** The sums of the ageing tiles: total first, then the four buckets. */
export function agingSums(rows: AgingBuckets[]): Dec[] {
  const add = (k: keyof AgingBuckets) => rows.reduce((a, r) => a.plus(readDecimal(r[k])), new Dec(0));
  return [add("total_outstanding"), ...BUCKETS.map((b) => add(b.key))];
}

/** "  0-30 days:   INR 1200" for each bucket above zero. */
function bucketLines(r: AgingBuckets): string[] {
  return BUCKETS.filter((b) => above0(r[b.key])).map((b) => `  ${b.line.padEnd(13)}INR ${r[b.key]}`);
}

export function duesEmail(r: CustomerAgingRow): EmailJob {
  const n = r.bills_with_due;
  return {
    to: r.customer_email ?? "",
    label: r.customer_name,
    subject: `Outstanding balance reminder — ₹${r.total_outstanding}`,
    body: [
      `Hi ${r.customer_name},`,
      "",
      "This is a friendly reminder that your outstanding balance with us is",
      `INR ${r.total_outstanding} across ${n} ${s(n, "bill")}.`,
      "",
      "Aging breakdown:",
      ...bucketLines(r),
      "",
      "Please clear at your convenience. Reach out if you have any questions.",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}

export function duesChatText(r: CustomerAgingRow): string {
  const n = r.bills_with_due;
  return `Hi ${r.customer_name}, this is a friendly reminder that your outstanding balance with us is ₹${r.total_outstanding} across ${n} ${s(n, "bill")}. Please clear at your convenience. Thank you!`;
}

export function duesWhatsApp(r: CustomerAgingRow): WhatsAppJob {
  return {
    to_phone: r.customer_phone ?? "",
    label: r.customer_name,
    body_params: [r.customer_name, r.total_outstanding, String(r.bills_with_due)],
  };
}

export function payableEmail(r: SupplierAgingRow): EmailJob {
  const n = r.grns_with_due;
  return {
    to: r.supplier_email ?? "",
    label: r.supplier_name,
    subject: `Payable balance — INR ${r.total_outstanding}`,
    body: [
      `Dear ${r.supplier_name},`,
      "",
      "This is a courtesy intimation of our outstanding payable to you:",
      "",
      `Total payable: INR ${r.total_outstanding} across ${n} ${s(n, "GRN")}.`,
      "",
      "Aging breakdown:",
      ...bucketLines(r),
      "",
      "We will reconcile and clear at the earliest. Please reach out if amounts differ from your records.",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}

/**
 * How a refill stands, from `days_overdue` d: above 0 overdue, 0 due today,
 * below 0 due in −d days. `words` is for people ("due in 1 day"), `param`
 * for the template, which always says "days".
 */
export function refillStatus(d: number): { kind: "overdue" | "today" | "upcoming"; badge: string; tone: Tone; words: string; param: string } {
  if (d > 0) return { kind: "overdue", badge: `${d}d overdue`, tone: "red", words: `${d} ${s(d, "day")} overdue`, param: `${d} days overdue` };
  if (d === 0) return { kind: "today", badge: "Due today", tone: "amber", words: "due today", param: "due today" };
  return { kind: "upcoming", badge: `in ${-d}d`, tone: "blue", words: `due in ${-d} ${s(-d, "day")}`, param: `due in ${-d} days` };
}

export function refillChatText(r: RefillReminder): string {
  return `Hi ${r.customer_name}, your refill of ${r.product_name} is ${refillStatus(r.days_overdue).words}. Visit us when convenient. Thanks!`;
}

export function refillEmail(r: RefillReminder): EmailJob {
  const d = r.days_overdue;
  const when =
    d > 0
      ? `is ${d} ${s(d, "day")} overdue (was due on ${showDate(r.due_date)}).`
      : d === 0
        ? `is due today (${showDate(r.due_date)}).`
        : `is due in ${-d} ${s(-d, "day")} (on ${showDate(r.due_date)}).`;
  return {
    to: r.customer_email ?? "",
    label: `${r.customer_name} (${r.product_name})`,
    subject: `Refill reminder — ${r.product_name}`,
    body: [
      `Hi ${r.customer_name},`,
      "",
      `This is a reminder that your prescription for ${r.product_name}`,
      when,
      "",
      "Please drop in to the store at your convenience.",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}

export function refillWhatsApp(r: RefillReminder): WhatsAppJob {
  return {
    to_phone: r.customer_phone ?? "",
    label: `${r.customer_name} (${r.product_name})`,
    body_params: [r.customer_name, r.product_name, refillStatus(r.days_overdue).param],
  };
}

/** The counts of the refill badges. */
export function refillCounts(rows: RefillReminder[]) {
  const c = { overdue: 0, today: 0, upcoming: 0 };
  for (const r of rows) c[refillStatus(r.days_overdue).kind]++;
  return c;
}
