import type { Tone } from "../../components/ui";
import type { Payment, Receipt } from "../../api/types";
import { Dec, plainText, readDecimal } from "../../lib/decimal";
import { formatRupees } from "../../lib/money";

// What the voucher screens decide without the backend: the choices their
// forms offer, the amount a form sends, the journal's balance, the list
// totals and the confirmation e-mails.

export const PAYMENT_MODES: { value: string; label: string }[] = [
  { value: "CASH", label: "Cash" },
  { value: "UPI", label: "UPI" },
  { value: "CARD", label: "Card" },
  { value: "BANK", label: "Bank transfer" },
  { value: "CHEQUE", label: "Cheque" },
];

export function modeTone(mode: string): Tone {
  return ({ CASH: "emerald", UPI: "violet", CARD: "indigo", BANK: "blue" } as Record<string, Tone>)[mode] ?? "neutral";
}

export const EXPENSE_CATEGORIES: { value: string; label: string; tone: Tone }[] = [
  { value: "RENT", label: "Rent", tone: "indigo" },
  { value: "SALARY", label: "Salary", tone: "indigo" },
  { value: "UTILITY", label: "Utilities (electric / water / internet)", tone: "blue" },
  { value: "FREIGHT", label: "Freight / transport", tone: "neutral" },
  { value: "TRAVEL", label: "Travel", tone: "neutral" },
  { value: "OFFICE", label: "Office supplies", tone: "neutral" },
  { value: "MARKETING", label: "Marketing / promotions", tone: "violet" },
  { value: "TAX", label: "Tax / statutory", tone: "amber" },
  { value: "INTEREST", label: "Interest / bank charges", tone: "amber" },
  { value: "OTHER", label: "Other", tone: "neutral" },
];

export function categoryTone(category: string): Tone {
  return EXPENSE_CATEGORIES.find((c) => c.value === category)?.tone ?? "neutral";
}

/**
 * The amount a receipt, payment or expense form sends: the typed text read
 * as an exact decimal and written back plainly ("100.00" → "100"); null when
 * it is empty, not a plain decimal number ("1,000", "0x10", "1e3") or not
 * above zero, which the form refuses with "Enter amount".
 */
export function positiveAmount(text: string): string | null {
  const d = readDecimal(text, -1);
  return d.greaterThan(0) ? plainText(d) : null;
}

/** Posted and cancelled totals of the listed vouchers. */
export function voucherTotals(rows: { amount: string; status: string }[]) {
  let posted = new Dec(0);
  let cancelled = new Dec(0);
  for (const r of rows) {
    if (r.status === "CANCELLED") cancelled = cancelled.plus(readDecimal(r.amount));
    else posted = posted.plus(readDecimal(r.amount));
  }
  return { posted, cancelled };
}

/** "{n} voucher{s} · ₹{posted} posted", with " · ₹{cancelled} cancelled" when any was. */
export function voucherSubtitle(rows: { amount: string; status: string }[]): string {
  const { posted, cancelled } = voucherTotals(rows);
  const head = `${rows.length} voucher${rows.length === 1 ? "" : "s"} · ${formatRupees(posted)} posted`;
  return cancelled.greaterThan(0) ? `${head} · ${formatRupees(cancelled)} cancelled` : head;
}

// ---- journal ----------------------------------------------------------------------

export interface JournalDraftLine {
  key: string;
  party_type: string;
  party_id: string;
  /** The chosen party's name (customer or supplier lines). */
  party_name: string;
  debit: string;
  credit: string;
  notes: string;
}

export const JOURNAL_TYPES = [
  { value: "CASH", label: "Cash" },
  { value: "BANK", label: "Bank" },
  { value: "CUSTOMER", label: "Customer" },
  { value: "SUPPLIER", label: "Supplier" },
];

export function blankJournalLine(): JournalDraftLine {
  return { key: crypto.randomUUID(), party_type: "CASH", party_id: "", party_name: "", debit: "", credit: "", notes: "" };
}

export interface JournalBalance {
  dr: Dec;
  cr: Dec;
  balanced: boolean;
  /** "✓ Balanced", "Enter amounts to post." or "✗ Out of balance by ₹{diff}". */
  status: string;
}

/** Debits against credits (empty or non-numeric texts count 0); balanced within half a paisa with something on each side. */
export function journalBalance(lines: Pick<JournalDraftLine, "debit" | "credit">[]): JournalBalance {
  const dr = lines.reduce((a, l) => a.plus(readDecimal(l.debit)), new Dec(0));
  const cr = lines.reduce((a, l) => a.plus(readDecimal(l.credit)), new Dec(0));
  const diff = dr.minus(cr).abs();
  const balanced = diff.lessThan("0.005") && dr.greaterThan(0);
  const status = balanced
    ? "✓ Balanced"
    : dr.isZero() && cr.isZero()
      ? "Enter amounts to post."
      : `✗ Out of balance by ${formatRupees(diff)}`;
  return { dr, cr, balanced, status };
}

/** A line after typing into one amount: a non-empty debit empties the credit and the other way round. */
export function typeAmount(line: JournalDraftLine, side: "debit" | "credit", text: string): JournalDraftLine {
  if (side === "debit") return { ...line, debit: text, credit: text !== "" ? "" : line.credit };
  return { ...line, credit: text, debit: text !== "" ? "" : line.debit };
}

/** The lines the voucher posts: those with an amount above zero on either side, in table order. */
export function journalInputLines(lines: JournalDraftLine[]) {
  return lines
    .filter((l) => readDecimal(l.debit).greaterThan(0) || readDecimal(l.credit).greaterThan(0))
    .map((l) => ({
      party_type: l.party_type,
      party_id: (l.party_type === "CUSTOMER" || l.party_type === "SUPPLIER") && l.party_id ? l.party_id : null,
      debit: l.debit === "" ? null : l.debit,
      credit: l.credit === "" ? null : l.credit,
      notes: null,
    }));
}

// ---- e-mails ----------------------------------------------------------------------

const pad = (label: string) => label.padEnd(13, " ");

function detailLines(date: string, amount: string, mode: string, ref: string | null): string[] {
  const lines = [`${pad("Date:")}${date}`, `${pad("Amount:")}INR ${amount}`, `${pad("Mode:")}${mode}`];
  if (ref) lines.push(`${pad("Reference:")}${ref}`);
  return lines;
}

export function receiptEmail(r: Receipt): { subject: string; body: string } {
  return {
    subject: `Receipt ${r.receipt_no} — INR ${r.amount}`,
    body: [
      `Dear ${r.customer_name || "Customer"},`,
      "",
      "We confirm receipt of your payment with the following details:",
      "",
      `Receipt no.: ${r.receipt_no}`,
      ...detailLines(r.receipt_date, r.amount, r.payment_mode, r.payment_ref),
      "",
      "Thank you for your payment.",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}

export function paymentEmail(p: Payment): { subject: string; body: string } {
  return {
    subject: `Payment confirmation ${p.payment_no} — INR ${p.amount}`,
    body: [
      `Dear ${p.supplier_name || "Supplier"},`,
      "",
      "We confirm payment to your account with the following details:",
      "",
      `Payment no.: ${p.payment_no}`,
      ...detailLines(p.payment_date, p.amount, p.payment_mode, p.payment_ref),
      "",
      "Please confirm receipt at your end.",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}
