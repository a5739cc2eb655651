// The sections of the purchase return entry: one line row with its batch choice.

import type { Product } from "../../api/types";
import { SelectField, TextField } from "../../components/ui";
import { showDate } from "../../lib/dates";
import { amountText } from "../../lib/decimal";
import { formatRupees } from "../../lib/money";
import { cell, LineStartCells, RemoveLineCell } from "./purchaseKit";
import { batchesWithStock, returnLineTotal, type ReturnDraftLine } from "./purchaseMath";
import { batchFields } from "./returnEntry";

export const RETURN_COLUMNS: [string, string?][] = [
  ["#"],
  ["Product", "w-[30%]"],
  ["Batch"],
  ["Expiry"],
  ["Pack qty", "w-20"],
  ["Pack rate", "w-24"],
  ["GST %", "w-20"],
  ["Total", "text-right"],
];

/**
 * One line of the return: the product, its batch (a choice when a free-form
 * row's product has several with stock), the quantity, rate and GST typed, and the total.
 */
export function ReturnLineRow({
  n,
  line,
  onChange,
  onPick,
  onRemove,
}: {
  n: number;
  line: ReturnDraftLine;
  onChange: (change: Partial<ReturnDraftLine>) => void;
  onPick: (p: Product) => void;
  onRemove: () => void;
}) {
  const total = returnLineTotal(line);
  const choices = !line.grn_line_id && line.batches ? batchesWithStock(line.batches) : [];
  return (
    <tr className="border-t border-slate-100">
      <LineStartCells n={n} product={line.product} onSelect={onPick} />
      <td className={choices.length > 1 ? cell : `${cell} pt-3`}>
        {choices.length > 1 ? (
          <SelectField
            aria-label={`Batch, line ${n}`}
            value={line.batch_id}
            onChange={(e) => onChange(batchFields(choices.find((b) => b.batch_id === e.target.value)))}
            options={choices.map((b) => ({ value: b.batch_id, label: `${b.batch_no} · ${b.stock_packs} pk` }))}
          />
        ) : (
          <span className="font-mono" data-testid={`batch-${n}`}>
            {line.batch_no || (line.product && line.batches ? "No stock" : "—")}
          </span>
        )}
      </td>
      <td className={`${cell} pt-3`}>{line.expiry_date ? showDate(line.expiry_date) : "—"}</td>
      <td className={cell}>
        <TextField
          aria-label={`Pack qty, line ${n}`}
          type="number"
          min={0}
          inputMode="numeric"
          value={line.pack_qty}
          onChange={(e) => onChange({ pack_qty: e.target.value })}
        />
      </td>
      <td className={cell}>
        <TextField aria-label={`Pack rate, line ${n}`} inputMode="decimal" value={line.pack_rate} onChange={(e) => onChange({ pack_rate: e.target.value })} />
      </td>
      <td className={cell}>
        <TextField aria-label={`GST %, line ${n}`} inputMode="decimal" value={line.gst_rate} onChange={(e) => onChange({ gst_rate: e.target.value })} />
      </td>
      <td className={`${cell} pt-3 text-right font-mono`}>{total.gt(0) ? formatRupees(amountText(total)) : "—"}</td>
      <RemoveLineCell onRemove={onRemove} />
    </tr>
  );
}
