// The product list's texts worked out from its counts and from the replies of
// the long actions: the page summary, the count badge and the notices of the
// catalogue load and the duplicate removal.

import type { DedupeResult, ExternalCatalogResult } from "../../api/types";
import { groupIndian } from "../../lib/money";

export const PRODUCT_PAGE = 100;
export const plural = (n: number, word: string) => `${word}${n === 1 ? "" : "s"}`;
const grouped = (n: number) => groupIndian(String(n));

/** "Showing 201–250 of 250 products (filtered from 1,000)" and the page count, from the two counts. */
export function pageSummary(page: number, matching: number, total: number, searching: boolean) {
  const pages = Math.max(1, Math.ceil(matching / PRODUCT_PAGE));
  const from = matching === 0 ? 0 : page * PRODUCT_PAGE + 1;
  const to = Math.min((page + 1) * PRODUCT_PAGE, matching);
  let text = `Showing ${grouped(from)}–${grouped(to)} of ${grouped(matching)} ${plural(matching, "product")}`;
  if (searching && matching !== total) text += ` (filtered from ${grouped(total)})`;
  return { pages, text };
}

/** Beside the search box: "12 of 2,50,000" while searching, else "2,50,000 products". */
export function countBadge(matching: number, total: number, searching: boolean): string {
  return searching ? `${grouped(matching)} of ${grouped(total)}` : `${grouped(total)} ${plural(total, "product")}`;
}

export interface Notice {
  title: string;
  description: string;
}

/** How many of the catalogue's unreadable rows the notice names. */
export const UNREADABLE_NAMED = 5;

/** " · 3 unreadable (rows 2, 5, 8)": the count and the first rows, by their place among the catalogue's rows. */
function unreadablePart(r: ExternalCatalogResult): string {
  if (r.skipped_unreadable === 0) return "";
  const named = r.unreadable_rows.slice(0, UNREADABLE_NAMED).map((e) => grouped(e.row_number));
  const more = r.skipped_unreadable - named.length;
  const list = named.length === 0 ? "" : ` (${plural(named.length, "row")} ${named.join(", ")}${more > 0 ? ` and ${grouped(more)} more` : ""})`;
  return ` · ${grouped(r.skipped_unreadable)} unreadable${list}`;
}

export function catalogLoaded(r: ExternalCatalogResult): Notice {
  return {
    title: `Imported ${grouped(r.created)} new ${plural(r.created, "medicine")}`,
    description:
      `Source: ${grouped(r.source_rows)} rows · ${grouped(r.skipped_duplicates)} duplicates skipped · ` +
      `${grouped(r.skipped_discontinued)} discontinued · ${grouped(r.skipped_invalid + r.skipped_other_errors)} other` +
      unreadablePart(r),
  };
}

export function duplicatesRemoved(r: DedupeResult): Notice {
  if (r.products_removed === 0) {
    return { title: "No duplicates found", description: `${grouped(r.products_remaining)} unique products in catalog.` };
  }
  return {
    title: `Removed ${r.products_removed} ${plural(r.products_removed, "duplicate")}`,
    description: `${r.duplicate_groups} ${plural(r.duplicate_groups, "group")} cleaned up · ${grouped(r.products_remaining)} products remaining.`,
  };
}
