import type { StockValuation, StockValuationPage, StockValuationQuery } from "../../../api/types";

/** Rows a page of the table asks for; more than a table draws before it scrolls. */
export const TABLE_PAGE = 500;
/** Rows a page of the CSV file asks for. */
export const FILE_PAGE = 5000;

/** The query of the table's page after `after` (none: the first), for the search as typed. */
export function tablePageQuery(search: string, after: string | null): StockValuationQuery {
  const s = search.trim();
  return { search: s || null, after, limit: TABLE_PAGE, totals: after === null && s === "" };
}

/**
 * Every batch, page by page (the file holds them all, whatever the search),
 * with the totals of the first page. A page that ends without a next one ends
 * the walk; a repeated `next` (which would loop forever) is a fault.
 */
export async function wholeStockValuation(
  page: (q: StockValuationQuery) => Promise<StockValuationPage>,
  pageSize = FILE_PAGE,
): Promise<StockValuation> {
  const first = await page({ search: null, after: null, limit: pageSize, totals: true });
  if (!first.totals) throw new Error("The stock totals did not come back; try again.");
  const rows = [...first.rows];
  const seen = new Set<string>();
  for (let next = first.next; next !== null; ) {
    if (seen.has(next)) throw new Error("The stock list did not move on; try again.");
    seen.add(next);
    const p = await page({ search: null, after: next, limit: pageSize, totals: false });
    for (const r of p.rows) rows.push(r);
    next = p.next;
  }
  return { rows, totals: first.totals };
}

/** Whether a scrolled frame is within `rows` rows of its end (time to fetch the next page). */
export function nearEnd(el: { scrollTop: number; clientHeight: number; scrollHeight: number }, rowHeight = 37, rows = 60): boolean {
  return el.scrollTop + el.clientHeight >= el.scrollHeight - rowHeight * rows;
}
