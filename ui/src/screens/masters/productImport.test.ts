import { describe, expect, it } from "vitest";
import type { CsvPreview } from "../../api/types";
import { IMPORT_FIELDS, importOutcome, importRequest, SAMPLE_CSV, suggestedMapping, withColumn } from "./productImport";

describe("columns", () => {
  it("takes the suggested columns the backend found, and changes or skips one at a time", () => {
    const preview = { suggested_mapping: { name: "Item Name", hsn_code: "", barcode: "EAN" } } as unknown as CsvPreview;
    const m = suggestedMapping(preview);
    expect(m).toEqual({ name: "Item Name", barcode: "EAN" });
    expect(withColumn(m, "hsn_code", "HSN")).toEqual({ name: "Item Name", barcode: "EAN", hsn_code: "HSN" });
    expect(withColumn(m, "barcode", "")).toEqual({ name: "Item Name" });
    expect(m).toEqual({ name: "Item Name", barcode: "EAN" });
  });

  it("the sample file's header names every importable field", () => {
    expect(SAMPLE_CSV.split("\n")[0].split(",")).toEqual(IMPORT_FIELDS.map(([f]) => f));
  });
});

describe("the import request", () => {
  const defaults = { gst: " 12 ", unit: "", hsn: "3004" };
  // [case, mapping, defaults, refusal or null]
  const cases: [string, Record<string, string>, typeof defaults, string | null][] = [
    ["no name column", { hsn_code: "HSN" }, defaults, "Map a CSV column to 'Product name' first"],
    ["no HSN column and no default", { name: "Name" }, { ...defaults, hsn: "  " }, "Either map HSN code, or set a default HSN code"],
    ["a default HSN stands in for the column", { name: "Name" }, defaults, null],
    ["an HSN column needs no default", { name: "Name", hsn_code: "HSN" }, { ...defaults, hsn: "" }, null],
  ];
  it.each(cases)("%s", (_, mapping, d, refusal) => {
    const r = importRequest("/tmp/x.csv", mapping, d);
    expect(r.ok ? null : r.message).toBe(refusal);
  });

  it("sends the defaults trimmed, blank ones as null", () => {
    const r = importRequest("/tmp/x.csv", { name: "Name" }, defaults);
    expect(r.ok && r.request).toEqual({
      path: "/tmp/x.csv",
      mapping: { name: "Name" },
      trim: true,
      default_gst_rate: "12",
      default_base_unit: null,
      default_hsn_code: "3004",
    });
  });
});

describe("the outcome", () => {
  it.each([
    [{ created: 1, skipped: 0, error_count: 0, errors: [] }, { ok: true, title: "Imported 1 product", description: undefined }],
    [{ created: 5, skipped: 2, error_count: 2, errors: [] }, { ok: true, title: "Imported 5 products", description: "2 rows skipped — see report below" }],
    [{ created: 0, skipped: 3, error_count: 3, errors: [] }, { ok: false, title: "Nothing imported — see error report" }],
  ])("%j", (result, said) => expect(importOutcome(result)).toEqual(said));
});
