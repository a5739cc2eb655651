import type { Product } from "../../../api/types";
import { Button, Card, CardBody, CardHeader } from "../../../components/ui";
import { ScanBox, type ScanStatus } from "../../../scan/ScanBox";
import { NEW_KEY_HINT } from "../../../shell/screenKeys";
import type { BillDraftLine } from "../billDraft";
import { wholePart } from "../billMath";
import { LineRow } from "./LineRow";

/** The scan box over the bill's lines, with "+ Add line". */
export function LinesTable({
  lines,
  totals,
  interState,
  scanStatus,
  onScan,
  onAdd,
  onPick,
  onChange,
  onRemove,
  onNoStock,
}: {
  lines: BillDraftLine[];
  /** Each line's total as shown, in line order. */
  totals: string[];
  interState: boolean;
  scanStatus: ScanStatus | null;
  onScan: (code: string) => Promise<void>;
  onAdd: () => void;
  onPick: (uid: string, p: Product) => void;
  onChange: (uid: string, change: Partial<BillDraftLine>) => void;
  onRemove: (uid: string) => void;
  onNoStock: () => void;
}) {
  const productLines = lines.filter((l) => l.product !== null);
  const itemCount = productLines.length;
  const qtyCount = productLines.reduce((s, l) => s + wholePart(l.pack_qty), 0);
  return (
    <Card>
      <CardHeader
        title="Lines"
        subtitle={interState ? "Inter-state — IGST" : "Intra-state — CGST + SGST"}
        trailing={
          <Button variant="secondary" size="sm" onClick={onAdd} title={`Add a line (${NEW_KEY_HINT})`} aria-keyshortcuts="Alt+N">
            + Add line
          </Button>
        }
      />
      <CardBody className="flex flex-col gap-3">
        <ScanBox onScan={onScan} status={scanStatus} summary={`${itemCount} ${itemCount === 1 ? "item" : "items"} · ${qtyCount} qty`} />
        <div className="overflow-x-auto">
          <table className="w-full text-sm">
            <thead>
              <tr className="border-b border-slate-200 text-left text-xs text-slate-600 uppercase">
                <th className="w-8 py-2 pr-2">#</th>
                <th className="min-w-48 py-2 pr-2">Product</th>
                <th className="min-w-72 py-2 pr-2">Batch (earliest expiry first)</th>
                <th className="w-20 py-2 pr-2">Qty</th>
                <th className="w-20 py-2 pr-2 text-right">MRP</th>
                <th className="w-24 py-2 pr-2">Rate</th>
                <th className="w-20 py-2 pr-2">Disc %</th>
                <th className="w-20 py-2 pr-2">GST %</th>
                <th className="w-24 py-2 pr-2 text-right">Total</th>
                <th className="w-8 py-2">
                  <span className="sr-only">Remove</span>
                </th>
              </tr>
            </thead>
            <tbody>
              {lines.map((line, i) => (
                <LineRow
                  key={line.uid}
                  index={i}
                  line={line}
                  total={totals[i]}
                  onPick={(p) => onPick(line.uid, p)}
                  onChange={(change) => onChange(line.uid, change)}
                  onRemove={() => onRemove(line.uid)}
                  onNoStock={onNoStock}
                />
              ))}
            </tbody>
          </table>
        </div>
      </CardBody>
    </Card>
  );
}
