// The journal page's words: a voucher's lines in one cell, the list's count,
// a new voucher's blank form and the colour of its balance line.

import type { JournalVoucher } from "../../api/types";
import { blankJournalLine, type JournalBalance } from "./vouchers";
import type { JournalForm } from "./voucherForms";

/** A new voucher: today, no narration, two blank lines (the fewest a voucher has). */
export const blankJournal = (today: string): JournalForm => ({ date: today, narration: "", lines: [blankJournalLine(), blankJournalLine()] });

/** "CUSTOMER: Ravi Kumar · CASH": each line's kind, with its party's name when it has one. */
export function journalLinesText(v: Pick<JournalVoucher, "lines">): string {
  return v.lines.map((l) => (l.party_name ? `${l.party_type}: ${l.party_name}` : l.party_type)).join(" · ");
}

export const voucherCount = (n: number) => `${n} voucher${n === 1 ? "" : "s"}`;

/** The balance line's colour: green when balanced, grey before any amount, red when out of balance. */
export function balanceTone(b: JournalBalance): string {
  if (b.balanced) return "text-emerald-700";
  return b.dr.isZero() && b.cr.isZero() ? "text-slate-600" : "text-red-700";
}
