import { describe, expect, it } from "vitest";
import { bulkRequest, type BulkForm } from "./BulkPriceScreen";

const base: BulkForm = {
  mode: "manufacturer",
  product: null,
  manufacturer: "",
  schedule: "",
  onlyInStock: true,
  byPct: true,
  mrpPct: "",
  ptrPct: "",
  setMrp: "",
  setPtr: "",
};

describe("bulkRequest", () => {
  it.each<[string, Partial<BulkForm>, string]>([
    ["no manufacturer typed", { mrpPct: "5" }, "Select a filter value"],
    ["a manufacturer typed, then the mode switched to product", { manufacturer: "Acme", mode: "product", mrpPct: "5" }, "Select a filter value"],
    ["schedule (any)", { mode: "schedule", mrpPct: "5" }, "Select a filter value"],
    ["no change at all", { manufacturer: "Acme" }, "Enter at least one % change"],
    ["a percentage with its sign", { manufacturer: "Acme", mrpPct: "5%" }, "MRP % change must be a number, e.g. 5 or -3"],
    ["a PTR typo beside a good MRP", { manufacturer: "Acme", mrpPct: "5", ptrPct: "abc" }, "PTR % change must be a number, e.g. 5 or -3"],
    ["absolute mode with nothing", { manufacturer: "Acme", byPct: false, mrpPct: "5" }, "Enter at least one absolute MRP / PTR value"],
  ])("refuses %s", (_, patch, error) => expect(bulkRequest({ ...base, ...patch })).toEqual({ error }));

  it("sends only the current mode's filter and the percentages as numbers", () => {
    expect(bulkRequest({ ...base, manufacturer: "  Acme Pharma ", schedule: "H", mrpPct: "+5", ptrPct: "-3.5" })).toEqual({
      target: 'manufacturer "Acme Pharma"',
      input: {
        product_id: null,
        manufacturer: "Acme Pharma",
        schedule: null,
        only_in_stock: true,
        mrp_pct_change: 5,
        ptr_pct_change: -3.5,
      },
    });
  });

  it("absolute mode sends the typed texts and no percentages", () => {
    expect(
      bulkRequest({ ...base, mode: "product", product: { id: "p1", name: "X" }, byPct: false, mrpPct: "9", setMrp: "42.50", onlyInStock: false }),
    ).toEqual({
      target: "selected product",
      input: { product_id: "p1", manufacturer: null, schedule: null, only_in_stock: false, set_mrp: "42.50", set_ptr: null },
    });
  });
});
