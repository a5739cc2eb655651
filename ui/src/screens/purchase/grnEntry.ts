// The GRN entry's line handling apart from the screen: rows loaded from a
// purchase order's pending lines, a product chosen or scanned into a row.

import type { PendingPurchaseOrder, Product } from "../../api/types";
import { blankGrnLine, type GrnDraftLine, type GrnProduct } from "./purchaseMath";

export const asGrnProduct = (p: Product): GrnProduct => ({
  id: p.id,
  name: p.name,
  gst_rate: p.gst_rate,
  conv_pack_to_base: p.conv_pack_to_base,
});

/**
 * The rows of an order's pending lines, in order: each still pending line
 * with its pending packs, the order's rate, the product's GST and the link
 * to the order line. A product that cannot be fetched leaves its row without one.
 */
export async function rowsFromPendingOrder(
  po: { po_no: string; lines: Pick<PendingPurchaseOrder["lines"][number], "id" | "product_id" | "pack_rate" | "pending_qty">[] },
  productOf: (id: string) => Promise<Product | null>,
  newUid: () => string,
): Promise<GrnDraftLine[]> {
  const pending = po.lines.filter((l) => l.pending_qty > 0);
  return Promise.all(
    pending.map(async (l) => {
      const p = await productOf(l.product_id).catch(() => null);
      return {
        ...blankGrnLine(newUid()),
        product: p ? asGrnProduct(p) : null,
        pack_qty: String(l.pending_qty),
        pack_rate: l.pack_rate ?? "",
        gst_rate: p?.gst_rate ?? "",
        po_line_id: l.id,
        po_label: `${po.po_no} · ${l.pending_qty} pending`,
      };
    }),
  );
}

/**
 * The change a chosen product makes to its row: the product; its GST rate
 * where none is typed; and, when the product differs, the end of the row's
 * link to an order line (the order line is for the other product).
 */
export function productChosen(before: GrnDraftLine | undefined, p: Product): Partial<GrnDraftLine> {
  const changed = before?.product?.id !== p.id;
  return {
    product: asGrnProduct(p),
    ...(before && before.gst_rate.trim() === "" ? { gst_rate: p.gst_rate ?? "" } : {}),
    ...(changed ? { po_line_id: null, po_label: null } : {}),
  };
}

/** The rows after a scan: the product goes into the first row without one, else into a new row at the end. */
export function withScannedProduct(lines: GrnDraftLine[], p: Product, newUid: () => string): GrnDraftLine[] {
  const empty = lines.findIndex((l) => !l.product);
  if (empty >= 0) return lines.map((l, i) => (i === empty ? { ...l, ...productChosen(l, p) } : l));
  return [...lines, { ...blankGrnLine(newUid()), product: asGrnProduct(p), gst_rate: p.gst_rate ?? "" }];
}

/** The rows left once an order is unlinked: every row keeps its figures and loses its order line. */
export const unlinkedRows = (lines: GrnDraftLine[]): GrnDraftLine[] =>
  lines.map((l) => ({ ...l, po_line_id: null, po_label: null }));
