// The cards of a stored document's screen: the facts row at the top, its
// lines, its totals and its notes; and the computed amounts of an entry.

import type { ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import type Decimal from "decimal.js";
import { suppliers } from "../../api/client";
import { Card, CardBody, CardHeader } from "../../components/ui";
import { showRupees } from "../../lib/money";
import { cell, headRow, plural, showMoney, sumTestId } from "./docKit";

const FACT_COLUMNS = { 4: "md:grid-cols-4", 5: "md:grid-cols-5" } as const;

/** Label above value, five to a row (or four). */
export function Facts({
  items,
  perRow = 5,
  className,
}: {
  items: [label: string, value: ReactNode][];
  perRow?: keyof typeof FACT_COLUMNS;
  className?: string;
}) {
  return (
    <Card className={className}>
      <CardBody>
        <dl className={`grid grid-cols-2 gap-x-8 gap-y-2 text-sm ${FACT_COLUMNS[perRow]}`}>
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

/** A titled column of computed amounts, each with a test id from its label ("Round off" → sum-round-off). */
export function AmountList({ title, rows }: { title: string; rows: readonly (readonly [label: string, value: Decimal.Value])[] }) {
  return (
    <dl className="flex flex-col gap-1 text-sm">
      <dt className="text-xs font-medium tracking-wide text-slate-600 uppercase">{title}</dt>
      {rows.map(([label, v]) => (
        <dd key={label} className="flex justify-between">
          <span>{label}</span>
          <span className="font-mono" data-testid={sumTestId(label)}>
            {showMoney(v)}
          </span>
        </dd>
      ))}
    </dl>
  );
}

/** A stored document's lines under the heads given, with "{n} item{s}" as the subtitle. */
export function DocLinesCard({ count, note, heads, children }: { count: number; note?: string | null; heads: string[]; children: ReactNode }) {
  return (
    <Card>
      <CardHeader title="Lines" subtitle={`${plural(count, "item")}${note ? ` · ${note}` : ""}`} />
      <div className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead className={headRow}>
            <tr>
              {heads.map((h) => (
                <th key={h} className={cell}>
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>{children}</tbody>
        </table>
      </div>
    </Card>
  );
}

/** The supplier of a stored document (phone and e-mail for its text), once the document is there. */
export function useSupplier(id: string | null | undefined) {
  return useQuery({
    queryKey: ["masters", "supplier", id],
    queryFn: () => suppliers.get(id!),
    enabled: !!id,
  });
}
