// The printed A4 invoice's line table (lib/printPages lays out any printed
// table and components/ui/PagedTable prints it page by page): the height of
// a line, its item's name wrapping into the width the other columns leave,
// and what page 1 prints above the lines (the cancelled, IRN and e-way bill
// panels, the invoice's head), reckoned from their layout.
//
// Widths and heights are in ems of the line table's type (7.5 pt printed,
// a print em).

import { brokenRows, EM, PAGE_PX, wrappedRows, textWidth } from "../../lib/printPages";

/** A cell's padding, both sides. */
const PADDING = 0.4;

/** A line's printed height: its item's text wrapped into the width the other columns leave. */
export function lineHeight(itemText: string, itemWidth: number): number {
  const room = Math.max(itemWidth - PADDING, 4);
  // Words wrap whole, so a line of text is seldom full.
  const rows = Math.max(1, Math.ceil((textWidth(itemText) * 1.15) / room));
  return 0.8 + rows * 1.375 + 0.1;
}

// What page 1 prints above the lines, reckoned from the printed layout (the
// panels of BillScreen and BillEDocs, the sheet's head in InvoiceSheet),
// in pixels of the printed page, 703 wide: text-sm rows of 20 px, text-xs
// of 16, text-lg of 28, text-2xl of 32, an 11 px heading of 15.7; texts
// wrapped into their block's width.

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
