// The sections of the label screen: the chosen products with their batch
// and count, and the sheet of labels as it prints.

import { useLayoutEffect, useRef } from "react";
import JsBarcode from "jsbarcode";
import { expiryMonthYear, labelCode, labelQty, type LabelItem, type LabelLayout, type labelsOf } from "./labels";
import { showDate } from "../../lib/dates";

function Bars({ value }: { value: string }) {
  const ref = useRef<SVGSVGElement>(null);
  useLayoutEffect(() => {
    const svg = ref.current;
    if (!svg) return;
    svg.replaceChildren();
    try {
      JsBarcode(svg, value, { format: "CODE128", displayValue: true, fontSize: 10, height: 28, margin: 0, textMargin: 1 });
    } catch {
      // A value the encoder refuses leaves the space empty.
      svg.replaceChildren();
    }
  }, [value]);
  return <svg ref={ref} role="img" aria-label={`Barcode ${value}`} className="h-[8mm] w-full" preserveAspectRatio="none" />;
}

/** The chosen products: each with its batch (optional), its label count and a Remove button. */
export function LabelItemsTable({
  items,
  onChange,
  onRemove,
}: {
  items: LabelItem[];
  onChange: (uid: string, patch: Partial<LabelItem>) => void;
  onRemove: (uid: string) => void;
}) {
  const update = onChange;
  return (
      <table className="w-full text-left text-sm">
        <thead className="text-xs text-slate-700 uppercase">
          <tr>
            <th className="py-1.5">Product</th>
            <th className="py-1.5">Batch (optional)</th>
            <th className="py-1.5">Qty</th>
            <th className="py-1.5" />
          </tr>
        </thead>
        <tbody>
          {items.map((it) => (
            <tr key={it.uid} className="border-t border-slate-100">
              <td className="py-1.5">
                <div className="font-medium">{it.product.name}</div>
                {it.product.manufacturer && <div className="text-xs text-slate-600">{it.product.manufacturer}</div>}
              </td>
              <td className="py-1.5">
                <select
                  aria-label={`Batch of ${it.product.name}`}
                  className="h-8 rounded-md border border-slate-300 bg-white px-2 text-sm"
                  value={it.batchId ?? ""}
                  onChange={(e) => update(it.uid, { batchId: e.target.value || null })}
                >
                  <option value="">— no batch (use product MRP) —</option>
                  {it.batches.map((b) => (
                    <option key={b.batch_id} value={b.batch_id}>
                      {`${b.batch_no} · exp ${b.expiry_date ? showDate(b.expiry_date) : "—"} · MRP ₹${b.mrp}${b.stock_base > 0 ? ` · stock ${b.stock_base}` : " · out of stock"}`}
                    </option>
                  ))}
                </select>
              </td>
              <td className="py-1.5">
                <input
                  aria-label={`Labels of ${it.product.name}`}
                  type="number"
                  min={1}
                  max={500}
                  className="h-8 w-20 rounded-md border border-slate-300 px-2 text-right text-sm"
                  value={it.qty}
                  onChange={(e) => update(it.uid, { qty: labelQty(e.target.value) })}
                />
              </td>
              <td className="py-1.5 text-right">
                <button
                  type="button"
                  className="text-sm text-red-700 hover:underline"
                  onClick={() => onRemove(it.uid)}
                >
                  Remove
                </button>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
  );
}

/** The labels as they print: store name and expiry, product, maker, barcode, batch and MRP as chosen. */
export function LabelSheet({
  labels,
  layout,
  storeText,
  show,
}: {
  labels: ReturnType<typeof labelsOf>;
  layout: LabelLayout;
  storeText: string;
  show: { mrp: boolean; batch: boolean; maker: boolean };
}) {
  const { mrp: showMrp, batch: showBatch, maker: showMaker } = show;
  return (
    <div
      className="label-sheet grid w-max border border-dashed border-slate-300 bg-white p-1"
      style={{ gridTemplateColumns: `repeat(${layout.columns}, ${layout.width})` }}
    >
      {labels.map(({ key, it }) => {
        const batch = it.batches.find((b) => b.batch_id === it.batchId) ?? null;
        const code = labelCode(it.product);
        return (
          <div
            key={key}
            className="label flex flex-col gap-[0.4mm] overflow-hidden px-[2mm] py-[1.5mm] font-sans text-black"
            style={{ width: layout.width, height: layout.height }}
          >
            {storeText && (
              <div className="flex items-center justify-between gap-1 border-b-[0.4mm] border-black">
                <span className="truncate text-[6.5pt] font-bold tracking-[0.02em] uppercase">{storeText}</span>
                {showBatch && batch?.expiry_date && (
                  <span className="font-mono text-[6pt]">{expiryMonthYear(batch.expiry_date)}</span>
                )}
              </div>
            )}
            <div className="truncate text-[9pt] font-bold">{it.product.name}</div>
            {showMaker && it.product.manufacturer && (
              <div className="truncate text-[6pt] text-slate-700">{it.product.manufacturer}</div>
            )}
            <Bars value={code} />
            <div className="flex items-center justify-between text-[6.5pt]">
              <span className="truncate font-mono text-slate-800">{showBatch && batch ? `B: ${batch.batch_no}` : ""}</span>
              {showMrp && batch?.mrp && <span className="font-mono text-[8pt] font-bold">₹{batch.mrp}</span>}
            </div>
          </div>
        );
      })}
    </div>
  );
}
