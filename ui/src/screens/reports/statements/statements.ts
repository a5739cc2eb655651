import type { BalanceSheet, CashBook, LedgerEntry, PartyStatement, ProfitAndLoss, TrialBalance } from "../../../api/types";
import { readDecimal } from "../../../lib/decimal";
import { todayText } from "../../../lib/dates";
import { fileNamePart, type CsvRows } from "../frame";

// What the statement pages lay out: words for ledger documents and
// balances, their CSV rows and file names, and the party statement e-mail.
// CSV files carry the backend's amount texts unchanged.

const REF_TYPES: Record<string, string> = {
  SALE: "Sale",
  SALE_RETURN: "Sale return",
  GRN: "Purchase",
  RECEIPT: "Receipt",
  RECEIPT_CANCEL: "Receipt cancelled",
  PAYMENT: "Payment",
  PAYMENT_CANCEL: "Payment cancelled",
  EXPENSE: "Expense",
  EXPENSE_CANCEL: "Expense cancelled",
  SALE_CANCEL: "Sale cancelled",
  PURCHASE_RETURN: "Purchase return",
  PURCHASE_RETURN_CANCEL: "Purchase return cancelled",
  JOURNAL: "Journal",
  JOURNAL_CANCEL: "Journal cancelled",
};

const MODE_WORDS: Record<string, string> = { CASH: "cash", UPI: "UPI", CARD: "card", BANK: "bank transfer", CHEQUE: "cheque" };

/** A ledger line's note with its payment mode in words: "Receipt RCT/1 via CASH" reads "… via cash". */
export function ledgerNotes(notes: string | null | undefined): string {
  return (notes ?? "").replace(/\bvia ([A-Z]+)\b/g, (whole, mode: string) => (MODE_WORDS[mode] ? `via ${MODE_WORDS[mode]}` : whole));
}

/** The words for a ledger document type; an unknown type shows as its code. */
export function refTypeLabel(type: string): string {
  return REF_TYPES[type] ?? type;
}

/** An amount only when above zero, else "—" (debit and credit columns). */
export function positiveOrDash(amount: string): string | null {
  return readDecimal(amount).greaterThan(0) ? amount : null;
}

export type PartyKind = "CUSTOMER" | "SUPPLIER";

/** What a closing balance means for the party. */
export function balanceWords(kind: PartyKind, closing: string): string {
  const d = readDecimal(closing);
  if (d.isZero()) return "Settled";
  if (d.greaterThan(0)) return kind === "CUSTOMER" ? "Customer owes us" : "We owe supplier";
  return kind === "CUSTOMER" ? "Advance from customer" : "Supplier overpaid";
}

const fromOr = (d: string | null) => d ?? "Beginning";
const toOr = (d: string | null) => d ?? "Today";

export function pnlCsv(p: ProfitAndLoss): { fileName: string; rows: CsvRows } {
  return {
    fileName: `pnl-${p.from_date ?? "all"}-to-${p.to_date ?? "today"}.csv`,
    rows: [
      ["Profit & Loss"],
      ["From", fromOr(p.from_date)],
      ["To", toOr(p.to_date)],
      [],
      ["Line", "Amount (₹)"],
      ...p.lines.map((l) => [`${"  ".repeat(l.indent)}${l.label}`, l.amount]),
    ],
  };
}

export function cashBookCsv(type: string, b: CashBook, now = new Date()): { fileName: string; rows: CsvRows } {
  return {
    fileName: `${type.toLowerCase()}-book-${todayText(now)}.csv`,
    rows: [
      [`${type} Book`],
      ["From", fromOr(b.from_date)],
      ["To", toOr(b.to_date)],
      ["Opening", b.opening_balance],
      ["Total in", b.total_in],
      ["Total out", b.total_out],
      ["Closing", b.closing_balance],
      [],
      ["Date", "Type", "Ref no.", "Notes", "In (Dr)", "Out (Cr)", "Balance"],
      ...b.entries.map((e) => [e.date, refTypeLabel(e.ref_type), e.ref_no ?? "", ledgerNotes(e.notes), e.debit, e.credit, e.running_balance]),
    ],
  };
}

export function trialBalanceCsv(t: TrialBalance, asOnInput: string): { fileName: string; rows: CsvRows } {
  return {
    fileName: `trial-balance-${asOnInput}.csv`,
    rows: [
      ["Trial Balance"],
      ["As on", t.as_on || "Today"],
      ["Total debit", t.total_debit],
      ["Total credit", t.total_credit],
      ["Statement foots?", t.is_balanced ? "Yes" : "No"],
      ["Vouchers consistent?", t.vouchers_consistent ? "Yes" : "No"],
      [],
      ["Type", "Party", "Debit", "Credit"],
      ...t.rows.map((r) => [r.party_type, r.party_name, r.debit, r.credit]),
    ],
  };
}

export function balanceSheetCsv(b: BalanceSheet, asOnInput: string): { fileName: string; rows: CsvRows } {
  return {
    fileName: `balance-sheet-${asOnInput}.csv`,
    rows: [
      ["Balance Sheet"],
      ["As on", b.as_on || "Today"],
      [],
      ["ASSETS", ""],
      ...b.assets.map((a) => [a.label, a.amount]),
      ["Total assets", b.total_assets],
      [],
      ["LIABILITIES", ""],
      ...b.liabilities.map((l) => [l.label, l.amount]),
      ["Total liabilities", b.total_liabilities],
      [],
      ["Net worth (Equity)", b.net_worth],
    ],
  };
}

/**
 * The party statement as CSV, named "{customer|supplier}-ledger-{name}-{date}.csv"
 * with the name made safe for a file name and today's local date.
 */
export function ledgerCsv(kind: PartyKind, s: PartyStatement, now = new Date()): { fileName: string; rows: CsvRows } {
  return {
    fileName: `${kind.toLowerCase()}-ledger-${fileNamePart(s.party_name)}-${todayText(now)}.csv`,
    rows: [
      ["Party", s.party_name],
      ["Phone", s.party_phone ?? ""],
      ["From", fromOr(s.from_date)],
      ["To", toOr(s.to_date)],
      ["Opening", s.opening_balance],
      ["Closing", s.closing_balance],
      [],
      ["Date", "Type", "Ref no.", "Notes", "Debit", "Credit", "Balance"],
      ...s.entries.map((e) => [e.date, refTypeLabel(e.ref_type), e.ref_no ?? "", ledgerNotes(e.notes), e.debit, e.credit, e.running_balance]),
    ],
  };
}

const col = (text: string, width: number) => text.slice(0, width).padEnd(width, " ");

function entryLine(e: LedgerEntry): string {
  return (
    col(e.date, 12) +
    col(refTypeLabel(e.ref_type), 16) +
    col(e.ref_no || "—", 18) +
    col(positiveOrDash(e.debit) ?? "—", 12) +
    col(positiveOrDash(e.credit) ?? "—", 12) +
    e.running_balance
  );
}

/** The account statement e-mail: subject and plain-text body with the entries in fixed columns. */
export function ledgerEmail(kind: PartyKind, s: PartyStatement): { to: string; subject: string; body: string } {
  const rule = "-".repeat(80);
  const table = s.entries.length
    ? [
        "Transactions:",
        col("Date", 12) + col("Type", 16) + col("Ref no.", 18) + col("Debit", 12) + col("Credit", 12) + "Balance",
        rule,
        ...s.entries.map(entryLine),
        rule,
      ]
    : [];
  return {
    to: s.party_email ?? "",
    subject: `Account statement — ${s.party_name} (${s.from_date ?? "all"} to ${s.to_date ?? "today"})`,
    body: [
      `Dear ${s.party_name},`,
      "",
      `Account statement from ${s.from_date ?? "the beginning"} to ${s.to_date ?? "today"}.`,
      "",
      `Opening balance: INR ${s.opening_balance}`,
      "",
      ...table,
      `Closing balance: INR ${s.closing_balance} (${balanceWords(kind, s.closing_balance).toLowerCase()}).`,
      "",
      "Please reach out if any entry needs reconciliation.",
      "",
      "Regards,",
      "Your Medical Store",
    ].join("\n"),
  };
}
