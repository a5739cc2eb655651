import { describe, expect, it } from "vitest";
import { catalogLoaded, countBadge, duplicatesRemoved, pageSummary } from "./productList";

describe("pageSummary", () => {
  // [case, page, matching, total, searching, pages, text]
  const cases: [string, number, number, number, boolean, number, string][] = [
    ["the last of three pages", 2, 250, 250, false, 3, "Showing 201–250 of 250 products"],
    ["a search narrowing the list", 0, 1, 250, true, 1, "Showing 1–1 of 1 product (filtered from 250)"],
    ["a search matching everything says nothing of filtering", 0, 250, 250, true, 3, "Showing 1–100 of 250 products"],
    ["nothing matches: one page, from 0", 0, 0, 250, true, 1, "Showing 0–0 of 0 products (filtered from 250)"],
    ["exactly one full page", 0, 100, 100, false, 1, "Showing 1–100 of 100 products"],
    ["large counts in Indian grouping", 1000, 250000, 250000, false, 2500, "Showing 1,00,001–1,00,100 of 2,50,000 products"],
  ];
  it.each(cases)("%s", (_, page, matching, total, searching, pages, text) => {
    expect(pageSummary(page, matching, total, searching)).toEqual({ pages, text });
  });
});

describe("countBadge", () => {
  it.each([
    [12, 250000, true, "12 of 2,50,000"],
    [1, 1, false, "1 product"],
    [0, 0, false, "0 products"],
  ])("%i of %i, searching %s: %j", (matching, total, searching, text) => {
    expect(countBadge(matching, total, searching)).toBe(text);
  });
});

describe("the long actions' notices", () => {
  it("a catalogue load counts the invalid and the failed rows together as other", () => {
    expect(
      catalogLoaded({
        source_url: null,
        source_rows: 254000,
        created: 1,
        skipped_discontinued: 1200,
        skipped_invalid: 3,
        skipped_other_errors: 4,
        skipped_duplicates: 252793,
        skipped_unreadable: 0,
        unreadable_rows: [],
      }),
    ).toEqual({
      title: "Imported 1 new medicine",
      description: "Source: 2,54,000 rows · 2,52,793 duplicates skipped · 1,200 discontinued · 7 other",
    });
  });

  // [case, unreadable count, rows listed, the description's end]
  const unreadable: [string, number, number[], string][] = [
    ["one unreadable row", 1, [4], " · 1 unreadable (row 4)"],
    ["three, all named", 3, [2, 5, 8], " · 3 unreadable (rows 2, 5, 8)"],
    ["more than are named", 1500, [1, 2, 3, 4, 5, 6, 7], " · 1,500 unreadable (rows 1, 2, 3, 4, 5 and 1,495 more)"],
    ["counted but none listed", 2, [], " · 2 unreadable"],
  ];
  it.each(unreadable)("a catalogue load names its unreadable rows: %s", (_, count, rows, end) => {
    const n = catalogLoaded({
      source_url: null,
      source_rows: 7,
      created: 7,
      skipped_discontinued: 0,
      skipped_invalid: 0,
      skipped_other_errors: 0,
      skipped_duplicates: 0,
      skipped_unreadable: count,
      unreadable_rows: rows.map((row_number) => ({ row_number, message: `could not parse row: line ${row_number + 1}: a quote is not closed` })),
    });
    expect(n.description).toBe(`Source: 7 rows · 0 duplicates skipped · 0 discontinued · 0 other${end}`);
  });

  it.each([
    [{ duplicate_groups: 0, products_removed: 0, products_remaining: 1500 }, "No duplicates found", "1,500 unique products in catalog."],
    [{ duplicate_groups: 1, products_removed: 1, products_remaining: 250 }, "Removed 1 duplicate", "1 group cleaned up · 250 products remaining."],
    [{ duplicate_groups: 2, products_removed: 5, products_remaining: 9 }, "Removed 5 duplicates", "2 groups cleaned up · 9 products remaining."],
  ])("duplicate removal %#", (r, title, description) => {
    expect(duplicatesRemoved(r)).toEqual({ title, description });
  });
});
