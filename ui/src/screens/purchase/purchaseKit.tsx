// Pieces the purchase screens share: the facts row at the top of a
// document, the totals card, and the small cell style of the line tables.

import type { ReactNode } from "react";
import { Card, CardBody, CardHeader, type Tone } from "../../components/ui";
import type Decimal from "decimal.js";
import { amountText } from "../../lib/decimal";
import { showRupees } from "../../lib/money";

/** A computed amount rounded to paise (half to even), shown with Indian grouping and two decimals. */
export const showMoney = (v: Decimal.Value) => showRupees(amountText(v));

export const cell = "px-2 py-1.5 align-top";
export const headRow = "bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase";

/** Label above value, five to a row. */
export function Facts({ items }: { items: [label: string, value: ReactNode][] }) {
  return (
    <Card>
      <CardBody>
        <dl className="grid grid-cols-2 gap-x-8 gap-y-2 text-sm md:grid-cols-5">
          {items.map(([label, value]) => (
            <div key={label}>
              <dt className="text-xs text-slate-600">{label}</dt>
              <dd className="font-medium">{value}</dd>
            </div>
          ))}
        </dl>
      </CardBody>
    </Card>
  );
}

/** The stored totals of a document, the last one in bold under a rule. */
export function TotalsCard({ rows, grand }: { rows: [label: string, value: string][]; grand: string }) {
  return (
    <Card className="md:w-96 md:self-end">
      <CardHeader title="Totals" />
      <CardBody>
        <dl className="flex flex-col gap-1 text-sm">
          {rows.map(([label, value]) => (
            <div key={label} className="flex justify-between">
              <dt className="text-slate-600">{label}</dt>
              <dd className="font-mono">₹ {showRupees(value)}</dd>
            </div>
          ))}
          <div className="mt-1 flex justify-between border-t border-slate-300 pt-2 font-bold">
            <dt>Grand total</dt>
            <dd className="font-mono" data-testid="grand-total">
              ₹ {showRupees(grand)}
            </dd>
          </div>
        </dl>
      </CardBody>
    </Card>
  );
}

/** The notes of a document, line breaks kept, when there are any. */
export function NotesCard({ notes }: { notes: string | null | undefined }) {
  if (!notes) return null;
  return (
    <Card>
      <CardHeader title="Notes" />
      <CardBody className="text-sm whitespace-pre-line">{notes}</CardBody>
    </Card>
  );
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The colour of an order's status (and of a line's DONE / PARTIAL / PENDING). */
export const PO_TONE = (status: string): Tone =>
  status === "COMPLETED" || status === "DONE" ? "emerald" : status === "PARTIAL" ? "amber" : status === "CANCELLED" ? "red" : "blue";
