// The printed A4 invoice's line table, laid out ahead of the printer: how
// wide each column must be for its longest text, and which lines go on
// which page. The window's web view does not repeat a table's headings on
// each printed page and cannot break a page between two rows of one table,
// so the sheet prints each page's lines as a table of their own, with the
// headings, under columns of the same widths on every page.
//
// Widths and heights are in ems of the line table's type (7.5 pt printed).

/** Advance widths of the sheet's text face (Noto Sans), in ems. */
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

/** The headings' type against the cells' (6.5 pt against 7.5 pt), and semibold. */
const HEADING = (6.5 / 7.5) * 1.02;
/** The line total is semibold. */
const BOLD = 1.03;
/** A cell's padding, both sides. */
const PADDING = 0.4;

/**
 * The width of each column but the item's (null), in ems: its heading or its
 * widest cell, whichever is wider. `cells` are the lines' texts, one array
 * per line in the order of `headings`; the last column is the bold total.
 */
export function columnWidths(headings: string[], cells: string[][], item: number): (number | null)[] {
  return headings.map((h, c) => {
    if (c === item) return null;
    const bold = c === headings.length - 1 ? BOLD : 1;
    const widest = Math.max(textWidth(h.toUpperCase()) * HEADING, ...cells.map((row) => textWidth(row[c] ?? "") * bold));
    return Math.ceil((widest + PADDING) * 10) / 10;
  });
}

/**
 * The printed page (A4 less 12 mm margins, 186 by 273 mm, at 0.75 pt a
 * pixel in the browser and in the window alike) in ems of the line table's
 * 10 px type.
 */
export const PRINT_WIDTH = 70.3;
const PRINT_HEIGHT = 103.2;
/** What the first page holds above the lines (title, store, customer, prescription, a banner). */
const FIRST_PAGE_HEAD = 36;
/** The headings' row, and the note that the lines go on overleaf. */
const TABLE_HEAD = 3.5;
const SLACK = 4;

/** A line's printed height: its item's text wrapped into the width the other columns leave. */
export function lineHeight(itemText: string, itemWidth: number): number {
  const room = Math.max(itemWidth - PADDING, 4);
  // Words wrap whole, so a line of text is seldom full.
  const rows = Math.max(1, Math.ceil((textWidth(itemText) * 1.15) / room));
  return 0.8 + rows * 1.375 + 0.1;
}

/**
 * The lines of each printed page, as [first, end) index ranges: as many
 * lines as fit the page, never fewer than one.
 */
export function printedPages(heights: number[]): [number, number][] {
  const pages: [number, number][] = [];
  let start = 0;
  let room = PRINT_HEIGHT - FIRST_PAGE_HEAD - TABLE_HEAD - SLACK;
  let used = 0;
  heights.forEach((h, i) => {
    if (i > start && used + h > room) {
      pages.push([start, i]);
      start = i;
      used = 0;
      room = PRINT_HEIGHT - TABLE_HEAD - SLACK;
    }
    used += h;
  });
  if (heights.length > 0) pages.push([start, heights.length]);
  return pages;
}
