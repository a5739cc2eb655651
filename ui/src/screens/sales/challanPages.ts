// The delivery challan as printed (ChallanScreen): the width of its item
// table's columns, the height of each line, and what page 1 prints above
// the table, from the printed layout, for lib/printPages to put the lines
// on pages. Printed pixels of the 703 px page: the table's text-sm type is
// 14 px on rows of 20, cells padded 8 px each side and 8 px above and
// below; the headings are 11 px on rows of 15.7.

import type { DeliveryChallan } from "../../api/types";
import { columnWidths, EM, MONO, PAGE_PX, textWidth, wrappedRows, type ColumnStyle, type PageFurniture } from "../../lib/printPages";

/** The table's type, in printed pixels. */
const TYPE = 14;
const ROW = 20;
/** A cell's padding, each side. */
const PAD_X = 8;
const PAD_Y = 8;

export const CHALLAN_HEADINGS = ["#", "Product", "Batch", "Qty", "Notes"] as const;
const PRODUCT = 1;
const BATCH = 2;
const NOTES = 4;

/** The headings at 11 px semibold, uppercase and spaced, over 14 px cells; padding in ems of the cells' type. */
const COLUMNS: ColumnStyle = { heading: (11 / 14) * 1.02 * 1.05, padding: (2 * PAD_X) / TYPE, boldLast: false };

/**
 * Pages a challan's table: its headings' row (15.7 px type, 16 px padding), a
 * later page's "DC no.: … (continued)" over its lines and "Continued on
 * next page" under them (12 px type on rows of 16, 4 px apart).
 */
export const CHALLAN_PAGE: PageFurniture = { tableHead: (15.7 + 2 * PAD_Y + 1) / EM, note: (16 + 4) / EM, slack: 3 };

type Line = DeliveryChallan["lines"][number];

/** A line's cells as printed, in the order of the headings. */
export function challanCells(l: Line): string[] {
  return [String(l.line_no), l.product_name || "—", l.batch_no || "—", String(l.pack_qty), l.notes ?? ""];
}

/**
 * Each column's width in ems of the table's type: the number, the batch (in
 * 12 px monospace) and the quantity as wide as their widest text; the notes,
 * when any line has them, a third of what is left, and the product's name
 * the rest (null).
 */
export function challanColumns(cells: string[][]): (number | null)[] {
  const width = (t: string, c: number) => (c === BATCH ? (t.length * MONO * 12) / TYPE : textWidth(t));
  // A tenth and half an em more than measured: the engines' faces and
  // rounding differ, and these never wrap.
  const widths = columnWidths([...CHALLAN_HEADINGS], cells, [PRODUCT, NOTES], COLUMNS, width).map((w) =>
    w == null ? null : Math.ceil((w * 1.1 + 0.5) * 10) / 10,
  );
  const fixed = widths.reduce<number>((s, w) => s + (w ?? 0), 0);
  const left = PAGE_PX / TYPE - fixed;
  const anyNotes = cells.some((r) => r[NOTES].trim() !== "");
  const notesHeading = columnWidths(["Notes"], [], [], COLUMNS)[0] ?? 0;
  widths[NOTES] = anyNotes ? Math.max(notesHeading, Math.floor((left / 3) * 10) / 10) : notesHeading;
  return widths;
}

/** The product's column, whatever the others leave, in ems. */
export function productWidth(widths: (number | null)[]): number {
  return PAGE_PX / TYPE - widths.reduce<number>((s, w) => s + (w ?? 0), 0);
}

/** A line's printed height in print ems: its name and its notes wrapped into their columns, under a 1 px rule. */
export function challanLineHeight(cells: string[], widths: (number | null)[]): number {
  const room = (ems: number) => Math.max(ems * TYPE - 2 * PAD_X, 24);
  const rows = Math.max(
    1,
    wrappedRows(cells[PRODUCT], TYPE, room(productWidth(widths))),
    cells[NOTES].trim() === "" ? 1 : wrappedRows(cells[NOTES], TYPE, room(widths[NOTES] ?? 0)),
  );
  return (2 * PAD_Y + rows * ROW + 1) / EM;
}

/**
 * What page 1 prints above the table, in print ems: the screen's header (the
 * title at 20 px on a row of 28, the subtitle's rows of 20 under it, 12 px
 * and a rule below), the facts (each a 16 px label over its value's rows of
 * 20, rows 8 px apart, 16 px padding above and below), the items card's
 * title (24 px, 14 px padding each side and a rule), with 16 px between the
 * three. The facts lie two to a row on a narrow page and four on a wide
 * one; Chromium prints them two to a row, the window four: the taller of
 * the two.
 */
export function challanHeadHeight(subtitle: string, facts: string[]): number {
  const header = 28 + 2 + wrappedRows(subtitle, 14, PAGE_PX) * 20 + 12 + 1;
  const grid = (perRow: number) => {
    const column = (PAGE_PX - 2 * 20 - (perRow - 1) * 32) / perRow;
    let h = 0;
    for (let i = 0; i < facts.length; i += perRow) {
      const rows = Math.max(...facts.slice(i, i + perRow).map((f) => wrappedRows(f, 14, column, true)));
      h += (i > 0 ? 8 : 0) + 16 + rows * 20;
    }
    return h;
  };
  const factsCard = 32 + Math.max(grid(2), grid(4));
  const itemsTitle = 28 + 24 + 1;
  return (header + 16 + factsCard + 16 + itemsTitle) / EM;
}
