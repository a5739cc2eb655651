// The checks of the voucher forms and the records they send. Fields are held
// as typed; a form that fails names its first problem, in the order the
// shopkeeper would fix them, as one notification.

import type { FieldErrors, FieldValues } from "react-hook-form";
import { z } from "../../lib/zod";
import type { ExpenseInput, PdcInput } from "../../api/types";
import { formatRupees } from "../../lib/money";
import { journalBalance, journalInputLines, positiveAmount, type JournalDraftLine } from "./vouchers";
import { pdcCheck } from "./pdc";

/** A chosen customer or supplier; only its id is sent. */
interface ChosenParty {
  id: string;
}

/** Trimmed text, null when blank. */
const orNull = (t: string) => (t.trim() === "" ? null : t.trim());
const party = (message: string) => z.custom<ChosenParty | null>().refine((p) => p != null && p.id !== "", message);
const amount = z.string().refine((t) => positiveAmount(t) !== null, "Enter amount");

/** The message of the first field in `order` that has one. */
export function firstProblem<F extends FieldValues>(errors: FieldErrors<F>, order: readonly (keyof F & string)[]): string | null {
  for (const name of order) {
    const message = errors[name]?.message;
    if (typeof message === "string" && message) return message;
  }
  return null;
}

// ---- receipts and payments ------------------------------------------------------

/** A receipt's or payment's form; `pick` is what a missing party is told ("Select a customer"). */
export function partyVoucherSchema(pick: string) {
  return z
    .object({
      date: z.string(),
      party: party(pick),
      amount,
      mode: z.string().min(1, "Select payment mode"),
      ref: z.string(),
      notes: z.string(),
    })
    .transform((v) => ({
      date: v.date || null,
      partyId: v.party!.id,
      amount: positiveAmount(v.amount)!,
      mode: v.mode,
      ref: orNull(v.ref),
      notes: orNull(v.notes),
    }));
}
export type PartyVoucherForm = z.input<ReturnType<typeof partyVoucherSchema>>;
export type PartyVoucherValues = z.output<ReturnType<typeof partyVoucherSchema>>;
export const PARTY_VOUCHER_ORDER = ["party", "amount", "mode"] as const;

export const blankPartyVoucher = (today: string): PartyVoucherForm => ({ date: today, party: null, amount: "", mode: "CASH", ref: "", notes: "" });

// ---- expenses -------------------------------------------------------------------

export const expenseSchema = z
  .object({
    date: z.string(),
    category: z.string(),
    description: z.string().refine((t) => t.trim() !== "", "Enter a description"),
    amount,
    mode: z.string(),
    ref: z.string(),
    notes: z.string(),
  })
  .transform(
    (v): ExpenseInput => ({
      expense_date: v.date || null,
      category: v.category,
      description: v.description.trim(),
      amount: positiveAmount(v.amount)!,
      payment_mode: v.mode,
      payment_ref: orNull(v.ref),
      notes: orNull(v.notes),
    }),
  );
export type ExpenseForm = z.input<typeof expenseSchema>;
export const EXPENSE_ORDER = ["description", "amount"] as const;

export const blankExpense = (today: string): ExpenseForm => ({
  date: today, category: "RENT", description: "", amount: "", mode: "CASH", ref: "", notes: "",
});

// ---- post-dated cheques ---------------------------------------------------------

/** The cheque form: one check over the whole form, so its problems come in their fixed order. */
export const pdcSchema = z
  .object({
    direction: z.string(),
    date: z.string(),
    chequeNo: z.string(),
    amount: z.string(),
    party: z.custom<ChosenParty | null>(),
    bank: z.string(),
    depositTo: z.string(),
    notes: z.string(),
  })
  .superRefine((v, ctx) => {
    const problem = pdcCheck({ chequeNo: v.chequeNo, date: v.date, amount: v.amount, partyId: v.party?.id ?? "" });
    if (problem) ctx.addIssue({ code: "custom", message: problem, path: ["chequeNo"] });
  })
  .transform(
    (v): PdcInput => ({
      cheque_no: v.chequeNo.trim(),
      cheque_date: v.date,
      amount: v.amount,
      direction: v.direction,
      party_type: v.direction === "RECEIVED" ? "CUSTOMER" : "SUPPLIER",
      party_id: v.party!.id,
      bank_name: orNull(v.bank),
      deposit_bank_id: v.depositTo || null,
      notes: orNull(v.notes),
    }),
  );
export type PdcForm = z.input<typeof pdcSchema>;
export const PDC_ORDER = ["chequeNo"] as const;

export const blankPdc = (today: string): PdcForm => ({
  direction: "RECEIVED", date: today, chequeNo: "", amount: "", party: null, bank: "", depositTo: "", notes: "",
});

export const bounceSchema = z.object({ reason: z.string() }).transform((v) => ({ reason: orNull(v.reason) }));

// ---- journal vouchers -----------------------------------------------------------

export const journalSchema = z
  .object({
    date: z.string(),
    narration: z.string().refine((t) => t.trim() !== "", "Narration is required"),
    lines: z.array(z.custom<JournalDraftLine>()),
  })
  .superRefine((v, ctx) => {
    const balance = journalBalance(v.lines);
    if (!balance.balanced)
      ctx.addIssue({ code: "custom", path: ["lines"], message: `Debits ${formatRupees(balance.dr)} ≠ credits ${formatRupees(balance.cr)}` });
  })
  .transform((v) => ({ voucher_date: v.date || null, narration: v.narration.trim(), lines: journalInputLines(v.lines) }));
export type JournalForm = z.input<typeof journalSchema>;
export const JOURNAL_ORDER = ["narration", "lines"] as const;
