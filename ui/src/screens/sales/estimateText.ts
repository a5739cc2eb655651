// The estimate as plain text for the clipboard and WhatsApp: a table in
// fixed-width columns for a monospaced font, every cell padded or cut to
// its width and one space between cells, so a long name never runs into
// the quantity.

import type { Estimate } from "../../api/types";
import { showDate } from "../../lib/dates";

const WIDTHS = [5, 36, 6, 10, 12] as const;

function row(cells: string[]): string {
  return cells
    .map((c, i) => c.slice(0, WIDTHS[i]).padEnd(WIDTHS[i]))
    .join(" ")
    .trimEnd();
}

const RULE = "-".repeat(WIDTHS.reduce((a, b) => a + b, 0) + WIDTHS.length - 1);

export function estimateText(e: Pick<Estimate, "estimate_no" | "estimate_date" | "customer_name_snapshot" | "valid_till" | "grand_total" | "lines">): string {
  return [
    `Estimate ${e.estimate_no} dated ${showDate(e.estimate_date)}`,
    ...(e.customer_name_snapshot ? [`For: ${e.customer_name_snapshot}`] : []),
    ...(e.valid_till ? [`Valid till: ${showDate(e.valid_till)}`] : []),
    "",
    row(["S.No", "Product", "Qty", "Rate", "Total"]),
    RULE,
    ...e.lines.map((l, i) =>
      row([String(i + 1), l.product_name || "—", String(l.pack_qty), String(l.pack_rate), String(l.line_total)]),
    ),
    RULE,
    `Total: ₹ ${e.grand_total}`,
  ].join("\n");
}
