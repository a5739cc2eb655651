import { describe, expect, it } from "vitest";
import {
  assetSchema,
  assetTotals,
  eightYearsAgo,
  fileNameOf,
  fyClosureQuestion,
  fyClosureSchema,
  NOTHING_TO_CLOSE,
  purgeSchema,
  sizeText,
  snapshotKb,
  sourceBadge,
} from "./dataCare";
import { checkWith } from "./formCheck";

describe("backup texts", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [5 * 1024 * 1024 + 300 * 1024, "5.3 MB"],
    [1024 ** 3, "1.00 GB"],
    [1.25 * 1024 ** 3, "1.25 GB"],
  ])("%i bytes read %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it("names each source and finds the file name in either kind of path", () => {
    expect(["manual", "prerestore", "auto", "premigration"].map((s) => sourceBadge(s)[0])).toEqual([
      "Manual", "Pre-restore", "Auto-snapshot", "Auto-snapshot",
    ]);
    expect(fileNameOf("/media/usb/tamro-2026-12-13.db")).toBe("tamro-2026-12-13.db");
    expect(fileNameOf("C:\\Backups\\tamro.db")).toBe("tamro.db");
  });
});

describe("dates of the data-care screens", () => {
  it("puts the purge cutoff eight years back", () => {
    expect(eightYearsAgo(new Date(2026, 11, 13))).toBe("2018-12-13");
  });
});

describe("asset register totals", () => {
  it("counts active rows and sums costs exactly, unreadable ones as 0", () => {
    const t = assetTotals([
      { is_active: true, purchase_cost: "0.10" },
      { is_active: false, purchase_cost: "0.20" },
      { is_active: true, purchase_cost: "abc" },
      { is_active: true, purchase_cost: null },
    ]);
    expect([t.count, t.active, t.cost.toFixed(2)]).toEqual([4, 3, "0.30"]);
    expect(snapshotKb("x".repeat(2600))).toBe("3 KB");
  });
});

describe("data-care forms", () => {
  // The year is checked before the question is asked: a label not offered
  // (mistyped, not over yet, before the store's first entry, closed
  // already) is refused with one message, and nothing is offered when the
  // backend has no year to close.
  it.each([
    [["2025-26"], { fy_label: "  ", notes: "x" }, { error: "Choose the year to close" }],
    [["2025-26"], { fy_label: "FY 2025", notes: "" }, { error: "Choose one of the years offered" }],
    [["2025-26"], { fy_label: "2026-27", notes: "" }, { error: "Choose one of the years offered" }],
    [["2025-26"], { fy_label: "2024-25", notes: "" }, { error: "Choose one of the years offered" }],
    [[], { fy_label: "2025-26", notes: "" }, { error: NOTHING_TO_CLOSE }],
    [[], { fy_label: "", notes: "" }, { error: NOTHING_TO_CLOSE }],
    [["2025-26", "2024-25"], { fy_label: " 2024-25 ", notes: "  " }, { value: { fy_label: "2024-25", notes: null } }],
    [["2025-26"], { fy_label: "2025-26", notes: " audited " }, { value: { fy_label: "2025-26", notes: "audited" } }],
  ])("year-end with %j offered: %j gives %j", (closable, form, outcome) => {
    expect(checkWith(fyClosureSchema(closable), form)).toEqual(outcome);
  });

  it("asks about the year by its label once", () => {
    expect(fyClosureQuestion("2025-26")).toMatch(/^Close FY 2025-26\?\n/);
  });

  it("needs a cutoff to purge, and sends the asset form as it stands", () => {
    expect(checkWith(purgeSchema, { older_than: " " })).toEqual({ error: "Enter a cutoff date" });
    const asset = {
      name: " ", category: "FURNITURE", purchase_date: "2026-04-01", purchase_cost: "", depreciation_pct: "10",
      location: null, serial_no: null, notes: " x ", is_active: true,
    };
    expect(checkWith(assetSchema, asset)).toEqual({ value: asset });
  });
});
