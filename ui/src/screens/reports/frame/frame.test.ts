import { describe, expect, it } from "vitest";
import { buildCsv, csvCell, fileExtension, fileNamePart } from "./csv";
import { presetRange, rangeCaption, type Preset } from "./dateRange";

const at = (y: number, m: number, d: number) => new Date(y, m - 1, d, 10, 30);

describe("date presets on the local calendar", () => {
  it.each<[Date, Preset, string | null, string | null]>([
    [at(2027, 3, 15), "FY-TD", "2026-04-01", "2027-03-15"],
    [at(2027, 4, 1), "FY-TD", "2027-04-01", "2027-04-01"],
    [at(2027, 3, 1), "30d", "2027-01-31", "2027-03-01"],
    [at(2028, 3, 1), "30d", "2028-02-01", "2028-03-01"],
    [at(2027, 1, 3), "7d", "2026-12-28", "2027-01-03"],
    [at(2027, 3, 15), "MTD", "2027-03-01", "2027-03-15"],
    [at(2027, 3, 15), "Today", "2027-03-15", "2027-03-15"],
    [at(2027, 3, 15), "All", null, null],
  ])("%s %s", (now, preset, from, to) => {
    expect(presetRange(preset, now)).toEqual({ from_date: from, to_date: to });
  });

  it("captions open ends as Beginning and Today", () => {
    expect(rangeCaption({ from_date: null, to_date: null })).toBe("Beginning → Today");
    expect(rangeCaption({ from_date: "2027-03-01", to_date: null })).toBe("01/03/2027 → Today");
  });
});

describe("CSV text", () => {
  it.each<[string | number | null | undefined, string]>([
    ['Rao, "Asha" & Co', '"Rao, ""Asha"" & Co"'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", '"carriage\rreturn"'],
    ["plain text", "plain text"],
    [null, ""],
    [undefined, ""],
    [12.5, "12.5"],
    ["1234.50", "1234.50"],
  ])("cell %j", (cell, text) => {
    expect(csvCell(cell)).toBe(text);
  });

  it("joins rows with a line feed, no byte-order mark and no final line feed", () => {
    const text = buildCsv([["Bill", "Amount"], ["S-1", "100.00"], []]);
    expect(text).toBe("Bill,Amount\nS-1,100.00\n");
    expect(buildCsv([["a"]]).charCodeAt(0)).toBe("a".charCodeAt(0));
    expect(buildCsv([["a", "b"], ["c", "d"]])).toBe("a,b\nc,d");
  });

  it("names the filter after the extension, csv without one", () => {
    expect(fileExtension("sales-register-all-to-now.csv")).toBe("csv");
    expect(fileExtension("gstr1.json")).toBe("json");
    expect(fileExtension("noext")).toBe("csv");
    expect(fileExtension("trailing.")).toBe("csv");
  });

  it.each([
    ["A/B Traders", "A-B-Traders"],
    ["Sri  Sai Medical", "Sri-Sai-Medical"],
    ["../../etc", "..-..-etc"],
    ["Rao & Sons (Pvt.)", "Rao-Sons-Pvt.-"],
  ])("party name %j in a file name", (name, part) => {
    expect(fileNamePart(name)).toBe(part);
  });
});
