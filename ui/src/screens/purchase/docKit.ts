// The small rules the document screens share: how a computed amount is
// shown, the line tables' cell style, counts, status colours and tax rows.

import type Decimal from "decimal.js";
import type { Tone } from "../../components/ui";
import { amountText } from "../../lib/decimal";
import { showRupees } from "../../lib/money";

/** A computed amount rounded to paise (half to even), shown with Indian grouping and two decimals. */
export const showMoney = (v: Decimal.Value) => showRupees(amountText(v));

export const cell = "px-2 py-1.5 align-top";
export const headRow = "bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase";

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The colour of an order's status (and of a line's DONE / PARTIAL / PENDING). */
export const PO_TONE = (status: string): Tone =>
  status === "COMPLETED" || status === "DONE" ? "emerald" : status === "PARTIAL" ? "amber" : status === "CANCELLED" ? "red" : "blue";

/** The tax rows of a stored document: IGST, or CGST and SGST. */
export const taxRows = (d: { is_inter_state: boolean; igst_amount: string; cgst_amount: string; sgst_amount: string }): [string, string][] =>
  d.is_inter_state
    ? [["IGST", d.igst_amount]]
    : [
        ["CGST", d.cgst_amount],
        ["SGST", d.sgst_amount],
      ];

/** The test id of an amount in a list, from its label: "Round off" → "sum-round-off". */
export const sumTestId = (label: string) => `sum-${label.toLowerCase().replace(/ /g, "-")}`;
