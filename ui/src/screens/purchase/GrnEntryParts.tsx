// The sections of the GRN entry screen: the purchase order banner, the
// supplier's invoice header, one line row and the totals.

import { Link } from "react-router";
import type { PendingPurchaseOrder, Product, Supplier } from "../../api/types";
import { PartyPicker } from "../../components/picker/PartyPicker";
import { ProductPicker } from "../../components/picker/ProductPicker";
import { Badge, Button, buttonClasses, Card, CardBody, CardHeader, SelectField, TextField } from "../../components/ui";
import { AmountList, cell, RemoveLineCell, showMoney } from "./purchaseKit";
import { grnLineAmounts, type grnTotals, type GrnDraftLine } from "./purchaseMath";

/** The order the GRN receives, or this supplier's pending orders to load from. */
export function PoBanner({
  linked,
  pending,
  onUnlink,
  onPick,
}: {
  linked: { po_no: string } | null;
  /** The supplier's pending orders once known; null before a supplier is chosen or while loading. */
  pending: PendingPurchaseOrder[] | null;
  onUnlink: () => void;
  onPick: (id: string) => void;
}) {
  if (linked) {
    return (
      <div className="flex flex-wrap items-center gap-3 rounded-lg border border-emerald-300 bg-emerald-50 px-4 py-2 text-sm text-emerald-900">
        <Badge tone="emerald">✓ Linked to PO</Badge>
        <span className="font-mono">{linked.po_no}</span>
        <span>This GRN will update the PO's received quantities and status on save.</span>
        <Button variant="ghost" size="sm" onClick={onUnlink}>
          Unlink
        </Button>
      </div>
    );
  }
  if (!pending) return null;
  return (
    <div className="flex flex-wrap items-center gap-3 rounded-lg border border-blue-200 bg-blue-50 px-4 py-2 text-sm text-slate-800">
      {pending.length > 0 ? (
        <>
          <Badge tone="blue">{`${pending.length} pending PO${pending.length === 1 ? "" : "s"}`}</Badge>
          <span>for this supplier — load items?</span>
          <SelectField
            aria-label="Pending purchase order"
            className="w-80"
            value=""
            onChange={(e) => onPick(e.target.value)}
            placeholder="— Pick a PO —"
            options={pending.map((p) => ({
              value: p.id,
              label: `${p.po_no} · ${p.lines.length} pending · ₹${p.total_estimated_value}`,
            }))}
          />
        </>
      ) : (
        <>
          <Badge tone="neutral">No pending PO</Badge>
          <span>— direct GRN ok (PO is optional). Or create a PO first to track procurement.</span>
          <Link to="/purchase/po/new" className={buttonClasses("secondary", "sm")}>
            + Create PO
          </Link>
        </>
      )}
      <Link to="/purchase/po" className={buttonClasses("ghost", "sm")}>
        View all POs →
      </Link>
    </div>
  );
}

/** The supplier's invoice as typed: every text as the screen holds it. */
export interface GrnHeaderTexts {
  invoiceNo: string;
  invoiceDate: string;
  refNo: string;
  terms: string;
  notes: string;
}

/** The header card: supplier, invoice number and date, reference, payment terms and notes. */
export function GrnHeaderCard({
  supplierKey,
  supplier,
  onSupplier,
  texts,
  onText,
}: {
  /** Changed to draw the supplier chooser afresh (after a refused change). */
  supplierKey: number;
  supplier: Supplier | null;
  onSupplier: (s: Supplier | null) => void;
  texts: GrnHeaderTexts;
  onText: (change: Partial<GrnHeaderTexts>) => void;
}) {
  return (
    <Card>
      <CardHeader title="Header" />
      <CardBody className="grid grid-cols-1 gap-3 md:grid-cols-3">
        <PartyPicker
          key={supplierKey}
          kind="supplier"
          id="grn-supplier"
          label="Supplier"
          value={supplier}
          onChange={onSupplier}
          placeholder="— Select —"
        />
        <TextField
          label="Supplier invoice no."
          markRequired
          placeholder="As printed on vendor's bill"
          data-first-field
          value={texts.invoiceNo}
          onChange={(e) => onText({ invoiceNo: e.target.value })}
        />
        <TextField
          label="Invoice date"
          type="date"
          markRequired
          value={texts.invoiceDate}
          onChange={(e) => onText({ invoiceDate: e.target.value })}
        />
        <TextField label="Ref / LR no." placeholder="Transport, LR, eway" value={texts.refNo} onChange={(e) => onText({ refNo: e.target.value })} />
        <TextField
          label="Payment terms (days)"
          type="number"
          min={0}
          inputMode="numeric"
          value={texts.terms}
          onChange={(e) => onText({ terms: e.target.value })}
        />
        <TextField label="Notes" placeholder="Optional" value={texts.notes} onChange={(e) => onText({ notes: e.target.value })} />
      </CardBody>
    </Card>
  );
}

export const GRN_COLUMNS: [string, string?][] = [
  ["#"],
  ["Product", "min-w-56"],
  ["Batch"],
  ["Expiry"],
  ["Pack qty"],
  ["Free"],
  ["Pack rate"],
  ["MRP"],
  ["Disc %"],
  ["GST %"],
  ["Total", "text-right"],
];

/** One line of the GRN: the product with its order link, the batch's texts and the line total. */
export function GrnLineRow({
  n,
  line,
  inter,
  onChange,
  onPick,
  onRemove,
}: {
  n: number;
  line: GrnDraftLine;
  inter: boolean;
  onChange: (change: Partial<GrnDraftLine>) => void;
  onPick: (p: Product) => void;
  onRemove: () => void;
}) {
  const field = (key: keyof GrnDraftLine, label: string, extra: Record<string, unknown> = {}) => (
    <TextField
      aria-label={`${label}, line ${n}`}
      value={line[key] as string}
      onChange={(e) => onChange({ [key]: e.target.value } as Partial<GrnDraftLine>)}
      {...extra}
    />
  );
  return (
    <tr className="border-t border-slate-100">
      <td className={`${cell} pt-3 text-slate-600`}>{n}</td>
      <td className={cell}>
        <ProductPicker aria-label={`Product, line ${n}`} value={line.product} onSelect={onPick} />
        {line.po_label && (
          <p className="mt-1 flex items-center gap-1 text-xs text-slate-600">
            <Badge tone="emerald">PO</Badge>
            {line.po_label}
          </p>
        )}
      </td>
      <td className={`${cell} w-28`}>{field("batch_no", "Batch")}</td>
      <td className={`${cell} w-36`}>{field("expiry_date", "Expiry", { type: "date" })}</td>
      <td className={`${cell} w-20`}>{field("pack_qty", "Pack qty", { type: "number", min: 0, inputMode: "numeric" })}</td>
      <td className={`${cell} w-20`}>{field("free_qty_packs", "Free", { type: "number", min: 0, inputMode: "numeric" })}</td>
      <td className={`${cell} w-24`}>{field("pack_rate", "Pack rate", { inputMode: "decimal" })}</td>
      <td className={`${cell} w-24`}>{field("mrp", "MRP", { inputMode: "decimal" })}</td>
      <td className={`${cell} w-20`}>{field("discount_pct", "Disc %", { inputMode: "decimal" })}</td>
      <td className={`${cell} w-20`}>{field("gst_rate", "GST %", { inputMode: "decimal", placeholder: line.product?.gst_rate ?? "" })}</td>
      <td className={`${cell} pt-3 text-right font-mono`} data-testid={`line-total-${n}`}>
        {showMoney(grnLineAmounts(line, inter).line_total)}
      </td>
      <RemoveLineCell onRemove={onRemove} />
    </tr>
  );
}

/** The summary, the tax split (IGST for another state) and the grand total. */
export function GrnTotalsCard({ totals, inter }: { totals: ReturnType<typeof grnTotals>; inter: boolean }) {
  return (
    <Card>
      <CardBody className="grid grid-cols-1 gap-4 md:grid-cols-3">
        <AmountList
          title="Summary"
          rows={[
            ["Subtotal", totals.subtotal],
            ["Discount", totals.discount],
            ["Taxable", totals.taxable],
          ]}
        />
        <AmountList
          title="Tax"
          rows={[
            ...(inter ? [["IGST", totals.igst] as const] : [["CGST", totals.cgst] as const, ["SGST", totals.sgst] as const]),
            ["Round off", totals.roundOff],
          ]}
        />
        <div className="flex flex-col gap-2 rounded-lg bg-slate-900 p-4 text-white">
          <span className="text-xs tracking-wide uppercase">Grand total</span>
          <span className="font-mono text-3xl font-bold" data-testid="grn-grand-total">
            ₹ {showMoney(totals.grandTotal)}
          </span>
        </div>
      </CardBody>
    </Card>
  );
}
