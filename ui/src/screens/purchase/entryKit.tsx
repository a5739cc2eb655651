// The pieces of an entry screen: its "Lines" card, the first and last cells
// of a line, and its "Cancel" and save buttons with or without a total box.

import type { ReactNode } from "react";
import { Link } from "react-router";
import type { Product } from "../../api/types";
import { ProductPicker, type PickedProduct } from "../../components/picker/ProductPicker";
import { Button, buttonClasses, Card, CardBody, CardHeader } from "../../components/ui";
import { cell, headRow } from "./docKit";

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
