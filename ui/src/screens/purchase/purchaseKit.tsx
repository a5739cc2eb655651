// Pieces the document screens share: the line table of an entry screen,
// its "Cancel" and save buttons, its total box, the facts row at the top of
// a document, the totals card, and the small cell style of the line tables.

import type { ReactNode } from "react";
import { Link } from "react-router";
import { useQuery } from "@tanstack/react-query";
import { suppliers } from "../../api/client";
import type { Product } from "../../api/types";
import { ProductPicker, type PickedProduct } from "../../components/picker/ProductPicker";
import { Button, buttonClasses, Card, CardBody, CardHeader, type Tone } from "../../components/ui";
import type Decimal from "decimal.js";
import { amountText } from "../../lib/decimal";
import { showRupees } from "../../lib/money";

/** A computed amount rounded to paise (half to even), shown with Indian grouping and two decimals. */
export const showMoney = (v: Decimal.Value) => showRupees(amountText(v));

export const cell = "px-2 py-1.5 align-top";
export const headRow = "bg-slate-50 text-left text-[11px] tracking-wide text-slate-600 uppercase";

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

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

/** The colour of an order's status (and of a line's DONE / PARTIAL / PENDING). */
export const PO_TONE = (status: string): Tone =>
  status === "COMPLETED" || status === "DONE" ? "emerald" : status === "PARTIAL" ? "amber" : status === "CANCELLED" ? "red" : "blue";

/** The "Lines" card of an entry screen: "+ Add line", the column heads, and the rows given. */
export function LinesCard({
  title = "Lines",
  subtitle,
  onAdd,
  columns,
  children,
  footer,
}: {
  title?: string;
  subtitle?: ReactNode;
  onAdd: () => void;
  /** Each head with its extra cell classes (width, alignment). */
  columns: [head: string, className?: string][];
  children: ReactNode;
  /** Under the table, inside the card. */
  footer?: ReactNode;
}) {
  return (
    <Card>
      <CardHeader
        title={title}
        subtitle={subtitle}
        trailing={
          <Button variant="secondary" size="sm" onClick={onAdd}>
            + Add line
          </Button>
        }
      />
      <div className="overflow-x-auto">
        <table className="w-full text-sm">
          <thead className={headRow}>
            <tr>
              {columns.map(([head, extra]) => (
                <th key={head} className={extra ? `${cell} ${extra}` : cell}>
                  {head}
                </th>
              ))}
              <th className={cell}>
                <span className="sr-only">Remove</span>
              </th>
            </tr>
          </thead>
          <tbody>{children}</tbody>
        </table>
      </div>
      {footer}
    </Card>
  );
}

/** The first cells of an entry row: its number, and the product picker named "Product, line {n}". */
export function LineStartCells({
  n,
  product,
  onSelect,
}: {
  n: number;
  product: PickedProduct | null;
  onSelect: (product: Product) => void;
}) {
  return (
    <>
      <td className={`${cell} pt-3 text-slate-600`}>{n}</td>
      <td className={cell}>
        <ProductPicker aria-label={`Product, line ${n}`} value={product} onSelect={onSelect} />
      </td>
    </>
  );
}

/** The last cell of an entry row: "×" removes the line. */
export function RemoveLineCell({ onRemove }: { onRemove: () => void }) {
  return (
    <td className={cell}>
      <Button variant="ghost" size="sm" aria-label="Remove line" onClick={onRemove}>
        ×
      </Button>
    </td>
  );
}

/** "Cancel", back to the list the entry screen came from. */
export function CancelLink({ to }: { to: string }) {
  return (
    <Link to={to} className={buttonClasses("secondary")}>
      Cancel
    </Link>
  );
}

/** "Cancel" and the save button of an entry screen; the button says `busyLabel` and waits while the save runs. */
export function SaveButtons({
  cancelTo,
  saveLabel,
  busyLabel,
  busy,
  onSave,
}: {
  cancelTo: string;
  saveLabel: string;
  busyLabel: string;
  busy: boolean;
  onSave: () => void;
}) {
  return (
    <>
      <CancelLink to={cancelTo} />
      <Button onClick={onSave} disabled={busy}>
        {busy ? busyLabel : saveLabel}
      </Button>
    </>
  );
}

/** The total of an entry screen beside its note, with "Cancel" and the save button under it. */
export function SaveBox({
  note,
  label,
  total,
  testId,
  sub,
  cancelTo,
  saveLabel,
  busyLabel,
  busy,
  onSave,
  className,
  tone = "text-slate-900",
}: {
  note: ReactNode;
  label: string;
  total: string;
  testId: string;
  sub?: ReactNode;
  cancelTo: string;
  saveLabel: string;
  busyLabel: string;
  busy: boolean;
  onSave: () => void;
  className?: string;
  tone?: string;
}) {
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-[1fr_22rem]">
      <p className="self-center text-sm text-slate-600">{note}</p>
      <Card className={className}>
        <CardBody className={`flex flex-col gap-2 ${tone}`}>
          <p className="text-xs font-medium tracking-wide uppercase">{label}</p>
          <p className="font-mono text-3xl font-bold" data-testid={testId}>
            ₹ {total}
          </p>
          {sub && <p className="text-xs">{sub}</p>}
          <div className="mt-2 flex justify-end gap-2">
            <SaveButtons cancelTo={cancelTo} saveLabel={saveLabel} busyLabel={busyLabel} busy={busy} onSave={onSave} />
          </div>
        </CardBody>
      </Card>
    </div>
  );
}

/** The tax rows of a stored document: IGST, or CGST and SGST. */
export const taxRows = (d: { is_inter_state: boolean; igst_amount: string; cgst_amount: string; sgst_amount: string }): [string, string][] =>
  d.is_inter_state
    ? [["IGST", d.igst_amount]]
    : [
        ["CGST", d.cgst_amount],
        ["SGST", d.sgst_amount],
      ];

/** A titled column of computed amounts, each with a test id from its label ("Round off" → sum-round-off). */
export function AmountList({ title, rows }: { title: string; rows: readonly (readonly [label: string, value: Decimal.Value])[] }) {
  return (
    <dl className="flex flex-col gap-1 text-sm">
      <dt className="text-xs font-medium tracking-wide text-slate-600 uppercase">{title}</dt>
      {rows.map(([label, v]) => (
        <dd key={label} className="flex justify-between">
          <span>{label}</span>
          <span className="font-mono" data-testid={`sum-${label.toLowerCase().replace(/ /g, "-")}`}>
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
