// The label sheet's logic apart from the screen: the layouts, the texts on a
// label, the store's own barcodes and the print page's rules.

import type { BatchForProduct, Product } from "../../api/types";

export interface LabelLayout {
  id: string;
  name: string;
  page: string;
  margin: string;
  columns: number;
  width: string;
  height: string;
  onePerPage: boolean;
}

export const LABEL_LAYOUTS: LabelLayout[] = [
  { id: "a4-21", name: "A4 sticker sheet — 21 labels (3×7, 70×30 mm) · Avery J8160 / DL21", page: "A4", margin: "8.5mm 7mm", columns: 3, width: "70mm", height: "30mm", onePerPage: false },
  { id: "a4-24", name: "A4 sticker sheet — 24 labels (3×8, 64×34 mm) · Avery L7159", page: "A4", margin: "12.7mm 7.6mm", columns: 3, width: "63.5mm", height: "33.9mm", onePerPage: false },
  { id: "a4-65", name: "A4 sticker sheet — 65 labels (5×13, 38.1×21.2 mm) · Avery L7651", page: "A4", margin: "13mm 4.8mm", columns: 5, width: "38.1mm", height: "21.2mm", onePerPage: false },
  { id: "roll-50x25", name: "Thermal roll — 50×25 mm (one label per page)", page: "50mm 25mm", margin: "1mm", columns: 1, width: "48mm", height: "23mm", onePerPage: true },
  { id: "roll-38x25", name: "Thermal roll — 38×25 mm (one label per page)", page: "38mm 25mm", margin: "1mm", columns: 1, width: "36mm", height: "23mm", onePerPage: true },
];

export interface LabelItem {
  uid: string;
  product: Pick<Product, "id" | "name" | "manufacturer" | "barcode">;
  qty: number;
  batchId: string | null;
  batches: BatchForProduct[];
}

/** "2027-03-31" → "03/27"; any other text as it is. */
export function expiryMonthYear(text: string): string {
  const m = /^(\d{2})(\d{2})-(\d{2})/.exec(text);
  return m ? `${m[3]}/${m[2]}` : text;
}

/** A typed label count: whole, 1 when unreadable, at most 500. */
export function labelQty(text: string): number {
  const n = Number.parseInt(text, 10);
  return Number.isFinite(n) ? Math.min(500, Math.max(1, n)) : 1;
}

/** EAN-13 check digit of twelve digits. */
export function ean13CheckDigit(twelve: string): number {
  const sum = [...twelve].reduce((s, d, i) => s + Number(d) * (i % 2 === 0 ? 1 : 3), 0);
  return (10 - (sum % 10)) % 10;
}

/** A store's own code: 13 digits beginning with "2" (the range kept for in-store numbering), its check digit last. */
export function inStoreCode(random: () => number = Math.random): string {
  let twelve = "2";
  while (twelve.length < 12) twelve += String(Math.floor(random() * 10));
  return twelve + ean13CheckDigit(twelve);
}

/** One printed label per count of each item, in order. */
export const labelsOf = (items: LabelItem[]) =>
  items.flatMap((it) => Array.from({ length: it.qty }, (_, i) => ({ key: `${it.uid}-${i}`, it })));

/** The code a label carries: the product's barcode, else the first 12 characters of its id in capitals. */
export const labelCode = (product: LabelItem["product"]): string => product.barcode?.trim() || product.id.slice(0, 12).toUpperCase();

/** The print rules of a layout: its page and margins, only the sheet printed, a page per label on a roll. */
export function labelPageCss(layout: LabelLayout): string {
  return (
    `@page { size: ${layout.page}; margin: ${layout.margin}; }\n` +
    "@media print {\n" +
    // The hidden screen still takes its room: held to one page and
    // clipped, it prints no blank pages after the labels, which are placed
    // from the page's own corner and so are not clipped with it.
    "  html, body, #root { height: 100% !important; overflow: hidden !important; }\n" +
    "  body * { visibility: hidden; }\n" +
    "  .label-sheet, .label-sheet * { visibility: visible; }\n" +
    "  .label-sheet { position: absolute; left: 0; top: 0; padding: 0 !important; border: 0 !important; background: #fff; }\n" +
    (layout.onePerPage ? "  .label { break-after: page; }\n  .label:last-child { break-after: auto; }\n" : "  .label { break-inside: avoid; }\n") +
    "}"
  );
}
