// The printed A4 invoice's line table, laid out ahead of the printer: how
// wide each column must be for its longest text, and which lines go on
// which page. The window's web view does not repeat a table's headings on
// each printed page and cannot break a page between two rows of one table,
// so the sheet prints each page's lines as a table of their own, with the
// headings, under columns of the same widths on every page. Page 1 holds
// only the lines that fit under what it prints first (the cancelled, IRN
// and e-way bill panels, the invoice's head), reckoned from their layout.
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
/** An em of the line table's type, in pixels of the printed page. */
const EM = 10;
/** The headings' row. */
const TABLE_HEAD = 2;
/** A page's note "Bill no.: … (continued)" over its lines, and "Continued on next page" under them. */
const PAGE_NOTE = 1.9;
/** Kept free on every page, for the engines' rounding of rows. */
const SLACK = 2.5;

/** A line's printed height: its item's text wrapped into the width the other columns leave. */
export function lineHeight(itemText: string, itemWidth: number): number {
  const room = Math.max(itemWidth - PADDING, 4);
  // Words wrap whole, so a line of text is seldom full.
  const rows = Math.max(1, Math.ceil((textWidth(itemText) * 1.15) / room));
  return 0.8 + rows * 1.375 + 0.1;
}

/**
 * The lines of each printed page, as [first, end) index ranges: as many
 * lines as fit the page, never fewer than one. `head` is what page 1 prints
 * above its lines (panelsHeight and sheetHeadHeight), in ems.
 */
export function printedPages(heights: number[], head: number): [number, number][] {
  const pages: [number, number][] = [];
  let start = 0;
  let room = PRINT_HEIGHT - head - TABLE_HEAD - PAGE_NOTE - SLACK;
  let used = 0;
  heights.forEach((h, i) => {
    if (i > start && used + h > room) {
      pages.push([start, i]);
      start = i;
      used = 0;
      room = PRINT_HEIGHT - PAGE_NOTE - TABLE_HEAD - PAGE_NOTE - SLACK;
    }
    used += h;
  });
  if (heights.length > 0) pages.push([start, heights.length]);
  return pages;
}

// What page 1 prints above the lines, reckoned from the printed layout (the
// panels of BillScreen and BillEDocs, the sheet's head in InvoiceSheet),
// in pixels of the printed page, 703 wide: text-sm rows of 20 px, text-xs
// of 16, text-lg of 28, text-2xl of 32, an 11 px heading of 15.7; texts
// wrapped into their block's width.

/** Widths measured against the face's: a little wider, so a wrap is never missed. */
const WRAP_MARGIN = 1.06;
/** A monospaced character, in ems. */
const MONO = 0.6;
const PAGE_PX = PRINT_WIDTH * EM;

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

/** The printed panels above the invoice: the cancelled banner, the IRN's and the e-way bill's. */
export interface Panels {
  cancelled: boolean;
  irn: { irn: string; ack: string; qr: string | null } | null;
  ewb: { ewb: string; vehicle: string } | null;
}

/** The sheet's own head: title block and store block side by side, then the customer and prescription blocks. */
export interface SheetHead {
  /** Under the title: the cancelled or return mark, the number, the date, the bill a credit note is against. */
  mark: boolean;
  titleLines: string[];
  store: { name: string; lines: string[] } | null;
  customer: string[];
  prescription: string[];
}

export const CANCELLED_BANNER = "✖ CANCELLED — stock and ledger entries have been reversed";

/** A panel's frame: 1 px borders, 12 px padding above and below, its title row (with its chip), 12 px under it. */
const PANEL = 2 + 24 + 21 + 12;
/** The width inside a panel: 16 px padding each side. */
const PANEL_TEXT = PAGE_PX - 2 - 32;

/** The height of the panels above the invoice, in ems. */
export function panelsHeight({ cancelled, irn, ewb }: Panels): number {
  let px = 0;
  // "✖ CANCELLED — …" in a banner: 8 px padding, 12 px under it.
  if (cancelled) px += 2 + 16 + wrappedRows(CANCELLED_BANNER, 14, PANEL_TEXT, true) * 20 + 12;
  if (irn) {
    px += PANEL + brokenRows(irn.irn, 12, PANEL_TEXT) * 16 + wrappedRows(irn.ack, 12, PANEL_TEXT) * 16;
    if (irn.qr) px += brokenRows(irn.qr, 12, PANEL_TEXT) * 16;
  }
  if (ewb) px += PANEL + (wrappedRows(ewb.ewb, 12, PANEL_TEXT) + wrappedRows(ewb.vehicle, 12, PANEL_TEXT)) * 16;
  return px / EM;
}

/** The height of the sheet's head above its line table, in ems. */
export function sheetHeadHeight({ mark, titleLines, store, customer, prescription }: SheetHead): number {
  // Title (text-2xl), the mark, 4 px, then the rest.
  const left = 32 + (mark ? 20 : 0) + 4 + titleLines.reduce((h, t) => h + wrappedRows(t, 14, PAGE_PX * 0.45) * 20, 0);
  // The store's block takes at most 55 % of the width: its name in bold text-lg.
  const storeWidth = PAGE_PX * 0.55;
  const right = store
    ? wrappedRows(store.name, 18, storeWidth, true) * 28 + store.lines.reduce((h, t) => h + wrappedRows(t, 14, storeWidth) * 20, 0)
    : 0;
  // Ruled under with 12 px above the rule.
  const header = Math.max(left, right) + 12 + 2;
  // Two columns 24 px apart, 12 px above and below, each under its heading.
  const column = (PAGE_PX - 24) / 2;
  const block = (rows: string[]) => 15.7 + rows.reduce((h, t) => h + wrappedRows(t, 14, column) * 20, 0);
  return (header + 12 + Math.max(block(customer), block(prescription)) + 12) / EM;
}
