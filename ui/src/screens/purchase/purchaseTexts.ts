// The purchase documents as plain text for the clipboard, e-mail and
// WhatsApp: tables of fixed-width cells for a monospaced font, each cell
// padded or cut to its width with one space between cells, so a full cell
// (a date, a long name) never runs into the next.

import type { AutoPoSuggestion, Grn, PurchaseOrder } from "../../api/types";
import { amountText } from "../../lib/decimal";
import { showDate } from "../../lib/dates";
import { cut2, packSuggestion, packsCaption, suggestionValue } from "./purchaseMath";

/** Cells padded or cut to their widths, a space between; a cell beyond the widths keeps its length. */
export function fixedRow(widths: readonly number[], cells: string[]): string {
  return cells
    .map((c, i) => (i < widths.length ? c.slice(0, widths[i]).padEnd(widths[i]) : c))
    .join(" ")
    .trimEnd();
}

const ruleFor = (widths: readonly number[]) => "-".repeat(widths.reduce((a, b) => a + b, 0) + widths.length - 1);

const GRN_WIDTHS = [4, 28, 10, 10, 6, 6, 10] as const;

export function grnText(g: Grn): string {
  const taxes = g.is_inter_state
    ? [`IGST:        INR ${g.igst_amount}`]
    : [`CGST:        INR ${g.cgst_amount}`, `SGST:        INR ${g.sgst_amount}`];
  return [
    `Goods Receipt — ${g.grn_no}`,
    `Date: ${showDate(g.supplier_invoice_date)}`,
    `Supplier: ${g.supplier_name || "—"}`,
    `Vendor invoice: ${g.supplier_invoice_no}`,
    ...(g.due_date ? [`Due date: ${showDate(g.due_date)}`] : []),
    "",
    "Lines:",
    fixedRow(GRN_WIDTHS, ["#", "Item", "Batch", "Exp", "Qty", "Free", "Rate", "Total"]),
    ...g.lines.map((l) =>
      fixedRow(GRN_WIDTHS, [
        String(l.line_no),
        l.product_name || "Item",
        l.batch_no ?? "",
        l.expiry_date ?? "",
        String(l.pack_qty),
        String(l.free_qty_packs ?? 0),
        String(l.pack_rate),
        String(l.line_total),
      ]),
    ),
    "",
    `Subtotal:    INR ${g.subtotal}`,
    `Discount:    INR ${g.discount_amount}`,
    `Taxable:     INR ${g.taxable_amount}`,
    ...taxes,
    `Round off:   INR ${g.round_off}`,
    `Grand total: INR ${g.grand_total}`,
  ].join("\n");
}

type Group = AutoPoSuggestion["suppliers"][number];
const SUGGESTION_WIDTHS = [5, 38, 20, 12, 12] as const;

/** The draft order of a suggestion group, in packs, for the supplier. */
export function suggestionText(g: Group, storeName: string | null | undefined): string {
  const rule = ruleFor(SUGGESTION_WIDTHS);
  return [
    `Dear ${g.supplier_name},`,
    "",
    "Please supply the following items:",
    "",
    fixedRow(SUGGESTION_WIDTHS, ["S.No", "Product", "Qty", "Pack rate", "Estimated"]),
    rule,
    ...g.items.map((it, i) => {
      const s = packSuggestion(it);
      return fixedRow(SUGGESTION_WIDTHS, [
        String(i + 1),
        it.product_name,
        packsCaption(it),
        s.pack_rate ?? "—",
        amountText(cut2(s.value)),
      ]);
    }),
    rule,
    `Total estimated: ₹ ${amountText(suggestionValue(g.items))}`,
    "",
    "Please send delivery confirmation with expected date.",
    "",
    "Thanks,",
    storeName?.trim() || "Store team",
  ].join("\n");
}

const PO_WIDTHS = [5, 38, 8, 10, 12] as const;

export function purchaseOrderText(po: PurchaseOrder): string {
  const rule = ruleFor(PO_WIDTHS);
  return [
    `Dear ${po.supplier_name || "Supplier"},`,
    "",
    `PO ${po.po_no} dated ${showDate(po.po_date)} — please supply:`,
    "",
    fixedRow(PO_WIDTHS, ["S.No", "Product", "Qty", "Rate", "Estimated"]),
    rule,
    ...po.lines.map((l, i) =>
      fixedRow(PO_WIDTHS, [
        String(i + 1),
        l.product_name || "—",
        `${l.ordered_qty} pk`,
        l.pack_rate ? String(l.pack_rate) : "—",
        String(l.estimated_value),
      ]),
    ),
    rule,
    `Total estimated: ₹ ${po.total_estimated_value}`,
    ...(po.expected_delivery_date ? ["", `Expected delivery: ${showDate(po.expected_delivery_date)}`] : []),
    ...(po.notes ? ["", `Notes: ${po.notes}`] : []),
    "",
    "Please confirm receipt and expected dispatch date.",
    "",
    "Thanks",
  ].join("\n");
}
