// A document's table printed on A4, laid out ahead of the printer: how wide
// each column must be for its longest text, how tall each row prints, and
// which rows go on which page. The window's web view does not repeat a
// table's headings on each printed page and cannot break a page between two
// rows of one table (it slices a row in two at the page's foot), so a
// printed document prints each page's rows as a table of their own, with
// the headings, under columns of the same widths on every page
// (components/ui/PagedTable). Page 1 holds only the rows that fit under
// what the document prints above its table, reckoned from that layout.
//
// Heights are in print ems: tenths of the printed page's pixels (10 px,
// 7.5 pt), the page being 703 by 1032 px (A4 less 12 mm margins at 0.75 pt
// a pixel, in the browser and in the window alike). Widths of a table's
// columns are in ems of that table's own type.

/** Advance widths of the page's text face (Noto Sans), in ems. */
function advance(ch: string): number {
  if (ch >= "0" && ch <= "9") return 0.572;
  if (ch === "," || ch === "." || ch === " " || ch === ":" || ch === ";") return 0.265;
  if (ch === "-" || ch === "(" || ch === ")") return 0.33;
  if (ch === "/") return 0.38;
  if (ch === "%") return 0.85;
  if (ch === "I" || ch === "J" || ch === "i" || ch === "j" || ch === "l") return 0.3;
  if (ch === "M" || ch === "W" || ch === "m" || ch === "w") return 0.92;
  if (ch >= "A" && ch <= "Z") return 0.7;
  return 0.58;
}

/** The width of a text in ems of its own type. */
export function textWidth(text: string): number {
  let w = 0;
  for (const ch of text) w += advance(ch);
  return w;
}

/** A monospaced character, in ems. */
export const MONO = 0.6;

/** The printed page's width and height in print ems (703 by 1032 px). */
export const PRINT_WIDTH = 70.3;
export const PRINT_HEIGHT = 103.2;
/** A print em, in pixels of the printed page. */
export const EM = 10;
/** The printed page's width in its pixels. */
export const PAGE_PX = PRINT_WIDTH * EM;

/** How a table's columns are measured: its headings' type against its cells', a cell's padding (both sides) and whether the last column is bold. */
export interface ColumnStyle {
  heading: number;
  padding: number;
  boldLast: boolean;
}

/** The invoice's line table: headings at 6.5 pt semibold over cells at 7.5 pt, the total semibold. */
export const COMPACT_COLUMNS: ColumnStyle = { heading: (6.5 / 7.5) * 1.02, padding: 0.4, boldLast: true };

/**
 * The width of each column but the flexible ones (null), in ems: its heading
 * or its widest cell, whichever is wider. `cells` are the rows' texts, one
 * array per row in the order of `headings`.
 */
export function columnWidths(
  headings: string[],
  cells: string[][],
  flexible: number | number[],
  style: ColumnStyle = COMPACT_COLUMNS,
  charWidth: (text: string, column: number) => number = (t) => textWidth(t),
): (number | null)[] {
  const free = typeof flexible === "number" ? [flexible] : flexible;
  return headings.map((h, c) => {
    if (free.includes(c)) return null;
    const bold = style.boldLast && c === headings.length - 1 ? 1.03 : 1;
    const widest = Math.max(textWidth(h.toUpperCase()) * style.heading, ...cells.map((row) => charWidth(row[c] ?? "", c) * bold));
    return Math.ceil((widest + style.padding) * 10) / 10;
  });
}

/** Widths measured against the face's: a little wider, so a wrap is never missed. */
const WRAP_MARGIN = 1.06;

/** Rows that `text` takes at `size` px in a block `width` px wide, words wrapping whole and a new row at each line break. */
export function wrappedRows(text: string, size: number, width: number, bold = false): number {
  const scale = size * WRAP_MARGIN * (bold ? 1.05 : 1);
  const space = textWidth(" ") * scale;
  return text.split("\n").reduce((rows, part) => {
    let n = 1;
    let used = 0;
    for (const word of part.split(/\s+/).filter(Boolean)) {
      const w = textWidth(word) * scale;
      if (used > 0 && used + space + w <= width) {
        used += space + w;
        continue;
      }
      if (used > 0) n += 1;
      // A word wider than the block breaks where it must.
      n += Math.max(0, Math.ceil(w / width) - 1);
      used = w - Math.max(0, Math.ceil(w / width) - 1) * width;
    }
    return rows + n;
  }, 0);
}

/** Rows of monospaced text broken anywhere (an IRN, a signed code). */
export function brokenRows(text: string, size: number, width: number): number {
  return Math.max(1, Math.ceil((text.length * MONO * size * WRAP_MARGIN) / width));
}

/** What a page prints besides its rows, in print ems. */
export interface PageFurniture {
  /** The headings' row. */
  tableHead: number;
  /** A later page's note of the document it continues, over its rows; and "Continued on next page" under them. */
  note: number;
  /** Kept free on every page, for the engines' rounding of rows. */
  slack: number;
}

/** The invoice's: a 2 em headings' row, notes of 1.9 em. */
export const COMPACT_PAGE: PageFurniture = { tableHead: 2, note: 1.9, slack: 2.5 };

/**
 * The rows of each printed page, as [first, end) index ranges: as many rows
 * as fit the page, never fewer than one. `head` is what page 1 prints above
 * its table, in print ems.
 */
export function printedPages(heights: number[], head: number, furniture: PageFurniture = COMPACT_PAGE): [number, number][] {
  const { tableHead, note, slack } = furniture;
  const pages: [number, number][] = [];
  let start = 0;
  let room = PRINT_HEIGHT - head - tableHead - note - slack;
  let used = 0;
  heights.forEach((h, i) => {
    if (i > start && used + h > room) {
      pages.push([start, i]);
      start = i;
      used = 0;
      room = PRINT_HEIGHT - note - tableHead - note - slack;
    }
    used += h;
  });
  if (heights.length > 0) pages.push([start, heights.length]);
  return pages;
}
