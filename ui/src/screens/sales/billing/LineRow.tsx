import { useState } from "react";
import type { Product } from "../../../api/types";
import { ProductPicker } from "../../../components/picker/ProductPicker";
import { Badge } from "../../../components/ui";
import { cn } from "../../../lib/cn";
import { expiryChip, fieldRefusal, isExpired, stockInPacks, type BillDraftLine, type LineField } from "../billDraft";
import { readPackQty } from "../billMath";
import { showDate } from "../../../lib/dates";

const cellInput =
  "h-8 w-full min-w-0 rounded-md border border-slate-300 bg-white px-2 text-sm focus:border-blue-500 focus:ring-2 focus:ring-blue-500/30 focus:outline-none";

/**
 * One line of the bill: product, batch, quantity, rate, discount, GST and
 * its total. A text a field cannot take (letters in the quantity, a
 * negative rate) is refused as it is typed, and the field says why.
 */
export function LineRow({
  index,
  line,
  total,
  onPick,
  onChange,
  onRemove,
  onNoStock,
}: {
  index: number;
  line: BillDraftLine;
  total: string;
  onPick: (p: Product) => void;
  onChange: (change: Partial<BillDraftLine>) => void;
  onRemove: () => void;
  onNoStock: () => void;
}) {
  const n = index + 1;
  const [refused, setRefused] = useState<{ field: LineField; message: string } | null>(null);
  const batch = line.batches.find((b) => b.batch_id === line.batch_id) ?? null;
  const chip = batch ? expiryChip(batch.days_to_expiry) : null;
  const qty = readPackQty(line.pack_qty);
  const qtyError = line.product !== null && !qty.ok ? qty.message : null;
  const listed = line.batches.filter((b) => b.stock_base > 0 || b.batch_id === line.batch_id);
  const p = line.product;

  const numberField = (field: LineField, label: string, extra: { inputMode: "numeric" | "decimal"; placeholder?: string; error?: string | null }) => {
    const message = refused?.field === field ? refused.message : (extra.error ?? null);
    const msgId = `line-${n}-${field}-msg`;
    return (
      <>
        <input
          aria-label={`${label}, line ${n}`}
          inputMode={extra.inputMode}
          aria-invalid={message ? true : undefined}
          aria-describedby={message ? msgId : undefined}
          className={cn(cellInput, "text-right font-mono", message && "border-red-500")}
          placeholder={extra.placeholder}
          value={line[field]}
          onChange={(e) => {
            const why = fieldRefusal(field, e.target.value);
            setRefused(why ? { field, message: why } : null);
            if (!why) onChange({ [field]: e.target.value });
          }}
          onBlur={() => setRefused((r) => (r?.field === field ? null : r))}
        />
        {message && (
          <p id={msgId} role="alert" className="mt-1 text-[11px] text-red-700">
            {message}
          </p>
        )}
      </>
    );
  };

  return (
    <tr className="border-b border-slate-100 align-top" data-testid={`line-${n}`}>
      <td className="py-2 pr-2 font-mono text-xs text-slate-600">{n}</td>
      <td className="py-2 pr-2">
        <ProductPicker aria-label={`Product, line ${n}`} value={p ? { id: p.id, name: p.name } : null} onlyWithStock onSelect={onPick} />
        {p && (p.rack_code || p.schedule === "H" || p.schedule === "H1") && (
          <div className="mt-1 flex gap-1">
            {p.rack_code && (
              <span title={p.rack_label ? `Rack: ${p.rack_label}` : "Rack location"}>
                <Badge tone="amber">📍 {p.rack_code}</Badge>
              </span>
            )}
            {(p.schedule === "H" || p.schedule === "H1") && <Badge tone="red">Schedule {p.schedule}</Badge>}
          </div>
        )}
      </td>
      <td className="py-2 pr-2">
        {!p ? (
          <span className="text-xs text-slate-500">Pick a product</span>
        ) : !line.batchesLoaded ? (
          <span className="text-xs text-slate-500">Loading…</span>
        ) : line.batches.length === 0 ? (
          <button
            type="button"
            className="text-xs font-medium text-amber-800 hover:underline"
            title="No stock for this product yet — click to record a GRN"
            onClick={onNoStock}
          >
            ⚠ No stock — record GRN
          </button>
        ) : (
          <>
            <select
              aria-label={`Batch, line ${n}`}
              className={cellInput}
              value={line.batch_id}
              onChange={(e) => {
                const b = line.batches.find((x) => x.batch_id === e.target.value);
                onChange({
                  batch_id: e.target.value,
                  ...(b?.mrp ? { pack_rate: b.mrp } : {}),
                  ...(b?.gst_rate ? { gst_rate: b.gst_rate } : {}),
                });
              }}
            >
              {line.batch_id === "" && <option value="">— Pick batch —</option>}
              {listed.map((b) => (
                <option key={b.batch_id} value={b.batch_id}>
                  {b.batch_no} · exp {b.expiry_date ? showDate(b.expiry_date) : "—"} · {stockInPacks(b, p)}
                  {isExpired(b) ? " · EXPIRED" : ""}
                </option>
              ))}
            </select>
            {chip && (
              <span
                className={cn(
                  "mt-1 inline-block rounded px-1.5 text-[11px] font-semibold",
                  chip.tone === "red" ? "bg-red-100 text-red-800" : "bg-amber-100 text-amber-900",
                )}
              >
                {chip.text}
              </span>
            )}
          </>
        )}
      </td>
      <td className="py-2 pr-2">{numberField("pack_qty", "Qty", { inputMode: "numeric", error: qtyError })}</td>
      <td className="py-2 pr-2 text-right font-mono text-slate-700">{batch?.mrp ?? "—"}</td>
      <td className="py-2 pr-2">{numberField("pack_rate", "Rate", { inputMode: "decimal", placeholder: batch?.mrp ?? "" })}</td>
      <td className="py-2 pr-2">{numberField("discount_pct", "Disc %", { inputMode: "decimal" })}</td>
      <td className="py-2 pr-2">
        {numberField("gst_rate", "GST %", { inputMode: "decimal", placeholder: batch?.gst_rate ?? p?.gst_rate ?? "" })}
      </td>
      <td className="py-2 pr-2 text-right font-mono font-semibold" data-testid={`line-total-${n}`}>
        {total}
      </td>
      <td className="py-2">
        <button
          type="button"
          aria-label={`Remove line ${n}`}
          className="rounded px-1.5 text-slate-500 hover:bg-red-50 hover:text-red-700"
          onClick={onRemove}
        >
          ×
        </button>
      </td>
    </tr>
  );
}
