// What the outreach pages export and the choices they offer, apart from the
// messages (outreach.ts): the ageing and refill CSVs in the order of their
// tables, and the refill page's look-ahead.

import type { AgingBuckets, RefillReminder } from "../../../api/types";
import type { CsvRows } from "../frame";

export const BUCKET_HEADERS = ["0-30 days", "31-60 days", "61-90 days", "90+ days"];

/** What an ageing CSV reads of a party's row besides its buckets. */
export interface AgingParty<R> {
  name: (r: R) => string;
  phone: (r: R) => string | null;
  documents: (r: R) => number;
}

/** An ageing page's CSV: party and phone, the four buckets, the total, the documents with a due. */
export function agingCsv<R extends AgingBuckets>(party: string, total: string, documents: string, rows: R[], p: AgingParty<R>): CsvRows {
  return [
    [party, "Phone", ...BUCKET_HEADERS, total, documents],
    ...rows.map((r) => [
      p.name(r), p.phone(r), r.bucket_0_30, r.bucket_31_60, r.bucket_61_90, r.bucket_90_plus, r.total_outstanding, p.documents(r),
    ]),
  ];
}

export function refillCsv(rows: RefillReminder[]): CsvRows {
  return [
    ["Customer", "Phone", "Product", "Last sale", "Last qty", "Refill cycle (days)", "Due date", "Days overdue"],
    ...rows.map((r) => [
      r.customer_name, r.customer_phone, r.product_name, r.last_sale_date, r.last_pack_qty, r.refill_days, r.due_date, r.days_overdue,
    ]),
  ];
}

export const LOOKAHEADS: [days: number, label: string][] = [
  [0, "Only overdue"],
  [3, "+3 days"],
  [7, "+7 days"],
  [14, "+14 days"],
  [30, "+30 days"],
];

/** Why the refill list is empty: nobody overdue, or nobody due within the look-ahead chosen. */
export const refillEmptyText = (days: number) =>
  days === 0
    ? "No chronic-medicine customer is overdue. Mark products as chronic to enable this report."
    : "No customer is due in the selected window. Try widening the lookahead.";
