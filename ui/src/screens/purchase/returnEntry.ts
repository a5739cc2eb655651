// The purchase return entry's line handling apart from the screen: rows
// loaded from a GRN, the rows a supplier change keeps, a product's batch
// chosen, and the return input built from the checked rows.

import type { BatchForProduct, GrnLine, Product, PurchaseReturnInput } from "../../api/types";
import { readDecimal } from "../../lib/decimal";
import { batchesWithStock, type ReturnDraftLine } from "./purchaseMath";

export const RETURN_REASONS: [value: string, label: string][] = [
  ["EXPIRY", "Expired stock"],
  ["DAMAGE", "Damaged in transit / storage"],
  ["WRONG_DELIVERY", "Wrong delivery / wrong product"],
  ["SURPLUS", "Surplus / over-stock"],
  ["OTHER", "Other"],
];

export const blankReturnLine = (uid: string): ReturnDraftLine => ({
  uid,
  grn_line_id: null,
  product: null,
  batches: null,
  batch_id: "",
  batch_no: "",
  expiry_date: "",
  pack_qty: "",
  pack_rate: "",
  gst_rate: "",
});

/** A batch's fields on a row; none clears them. */
export const batchFields = (b: BatchForProduct | undefined) =>
  b ? { batch_id: b.batch_id, batch_no: b.batch_no, expiry_date: b.expiry_date ?? "" } : { batch_id: "", batch_no: "", expiry_date: "" };

/** A row with a product and a quantity above zero: work the user would lose. */
export const typedQty = (l: ReturnDraftLine) => !!l.product && readDecimal(l.pack_qty).gt(0);

/**
 * Rows loaded from a GRN belong to its supplier. On a change of supplier:
 * whether to ask first (a GRN row has a quantity typed), and the rows kept
 * (the free-form ones; one blank row when none is left).
 */
export function afterSupplierChange(lines: ReturnDraftLine[], newUid: () => string): { ask: boolean; rows: ReturnDraftLine[] } {
  const fromGrn = lines.filter((l) => l.grn_line_id);
  if (fromGrn.length === 0) return { ask: false, rows: lines };
  const rest = lines.filter((l) => !l.grn_line_id);
  return { ask: fromGrn.some(typedQty), rows: rest.length ? rest : [blankReturnLine(newUid())] };
}

/** A GRN's lines as return rows: its batch, rate and GST, the quantity left to type; a failed product read counts one unit per pack. */
export async function rowsFromGrn(
  lines: GrnLine[],
  productOf: (id: string) => Promise<Product | null>,
  batchesOf: (productId: string) => Promise<BatchForProduct[] | null>,
  newUid: () => string,
): Promise<ReturnDraftLine[]> {
  return Promise.all(
    lines.map(async (gl) => {
      const [p, batches] = await Promise.all([productOf(gl.product_id).catch(() => null), batchesOf(gl.product_id)]);
      return {
        ...blankReturnLine(newUid()),
        grn_line_id: gl.id,
        product: { id: gl.product_id, name: gl.product_name || "—", gst_rate: gl.gst_rate, conv_pack_to_base: p?.conv_pack_to_base ?? 1 },
        batches,
        batch_id: gl.batch_id,
        batch_no: gl.batch_no,
        expiry_date: gl.expiry_date ?? "",
        pack_rate: gl.pack_rate,
        gst_rate: gl.gst_rate,
      };
    }),
  );
}

/** A chosen product on a row, before its batches are known: no batch, no GRN line; its GST where none is typed. */
export function returnProductChosen(before: ReturnDraftLine | undefined, p: Product): Partial<ReturnDraftLine> {
  return {
    product: { id: p.id, name: p.name, gst_rate: p.gst_rate, conv_pack_to_base: p.conv_pack_to_base },
    grn_line_id: null,
    batches: null,
    ...batchFields(undefined),
    ...(before && before.gst_rate.trim() === "" ? { gst_rate: p.gst_rate ?? "" } : {}),
  };
}

/**
 * Once the product's batches are read: the first-expiring batch with stock
 * (its GST where the row had none typed), and whether there is none to return.
 */
export function returnBatchesLoaded(
  gstTypedBefore: boolean,
  batches: BatchForProduct[] | null,
): { change: Partial<ReturnDraftLine>; noStock: boolean } {
  const first = batches ? batchesWithStock(batches)[0] : undefined;
  return {
    change: { batches, ...batchFields(first), ...(first && !gstTypedBefore ? { gst_rate: first.gst_rate } : {}) },
    noStock: !!batches && !first,
  };
}

/** The return as sent: the checked rows with their whole quantities; a blank rate goes as 0, blank texts as null. */
export function returnInput(
  header: { date: string; supplierId: string; grnId: string; reason: string; notes: string },
  rows: (ReturnDraftLine & { qty: number })[],
): PurchaseReturnInput {
  const orNull = (t: string) => (t.trim() === "" ? null : t.trim());
  return {
    return_date: orNull(header.date),
    supplier_id: header.supplierId,
    grn_id: header.grnId || null,
    reason: header.reason,
    notes: orNull(header.notes),
    lines: rows.map((l) => ({
      grn_line_id: l.grn_line_id,
      product_id: l.product!.id,
      batch_id: l.batch_id,
      pack_qty: l.qty,
      pack_rate: l.pack_rate.trim() === "" ? "0" : l.pack_rate,
      gst_rate: orNull(l.gst_rate),
    })),
  };
}
