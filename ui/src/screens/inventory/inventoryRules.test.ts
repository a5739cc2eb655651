import { describe, expect, it } from "vitest";
import { checkAdjustment, checkOpeningStock, expiryBadge, stockText, type AdjustmentLine, type OpeningLine } from "./inventoryRules";

describe("stock and expiry as the list shows them", () => {
  it.each([
    [10, 25, "strip", "2 strip + 5 tab"],
    [10, 20, "strip", "2 strip"],
    [10, 5, null, "5 tab"],
    [10, 0, "strip", "0 tab"],
    [10, 30, null, "3 pack"],
    [1, 7, null, "7 tab"],
  ])("conversion %i, %i in stock, pack unit %s → %s", (conv, base, packUnit, text) => {
    const row = { conv_pack_to_base: conv, qty_base: base, qty_packs: Math.floor(base / conv), qty_loose: base % conv, pack_unit: packUnit, base_unit: "tab" };
    expect(stockText(row)).toBe(text);
  });

  it.each([
    [-1, "Expired", "red"],
    [0, "0d", "red"],
    [30, "30d", "red"],
    [31, "31d", "amber"],
    [90, "90d", "amber"],
    [91, "91d", "emerald"],
  ] as const)("%i days to expiry → %s (%s)", (days, text, tone) => {
    expect(expiryBadge(days)).toEqual({ text, tone });
  });
});

const adjLine = (patch: Partial<AdjustmentLine>): AdjustmentLine => ({
  uid: "u",
  product: { id: "p1", name: "Paracip" },
  batches: [],
  batch_id: "b1",
  on_hand: 20,
  counted_qty: "",
  delta_base: "",
  notes: "",
  ...patch,
});

describe("a stock adjustment before it is posted", () => {
  const header = (reason: string) => ({ date: "2026-12-12", reason, notes: " shelf A " });

  it.each([
    ["no line with a batch", "DAMAGE", { batch_id: "" }, false, "Add at least one line with product + batch"],
    ["an empty count", "CYCLE_COUNT", { delta_base: "-3" }, false, "Enter a counted quantity for Paracip"],
    ["an empty change", "DAMAGE", { counted_qty: "12" }, false, "Enter a quantity change for Paracip"],
    ["a count of 2.7", "CYCLE_COUNT", { counted_qty: "2.7" }, false, "Paracip: quantity must be a whole number of units"],
    ["a change of -2.5", "OTHER", { delta_base: "-2.5" }, false, "Paracip: quantity must be a whole number of units"],
    ["a write-off of +5", "EXPIRY_WRITEOFF", { delta_base: "5" }, false, "Paracip: a write-off or damage only reduces stock — enter a negative change"],
    ["damage of +1", "DAMAGE", { delta_base: "+1" }, false, "Paracip: a write-off or damage only reduces stock — enter a negative change"],
    ["a reduction of 21 from 20", "TRANSFER", { delta_base: "-21" }, false, "Paracip: Qty must not exceed on-hand stock"],
  ])("%s is refused", (_what, reason, patch, allowNegative, message) => {
    const r = checkAdjustment(header(reason), [adjLine(patch)], allowNegative);
    expect(r).toMatchObject({ ok: false, message });
  });

  it.each([
    ["a count of 12", "CYCLE_COUNT", { counted_qty: "12" }, false, { counted_qty: 12, delta_base: null }],
    ["a typed zero change", "OTHER", { delta_base: "0" }, false, { counted_qty: null, delta_base: 0 }],
    ["a reduction of all 20", "EXPIRY_WRITEOFF", { delta_base: "-20" }, false, { counted_qty: null, delta_base: -20 }],
    ["a reduction past stock where negative stock is allowed", "DAMAGE", { delta_base: "-25" }, true, { counted_qty: null, delta_base: -25 }],
    ["an increase by transfer", "TRANSFER", { delta_base: "+4" }, false, { counted_qty: null, delta_base: 4 }],
  ])("%s is sent", (_what, reason, patch, allowNegative, sentLine) => {
    const r = checkAdjustment(header(reason), [adjLine(patch), adjLine({ product: null, batch_id: "" })], allowNegative);
    expect(r).toEqual({
      ok: true,
      input: {
        adjustment_date: "2026-12-12",
        reason,
        notes: "shelf A",
        lines: [{ product_id: "p1", batch_id: "b1", notes: null, ...sentLine }],
      },
    });
  });
});

const openLine = (patch: Partial<OpeningLine>): OpeningLine => ({
  uid: "u",
  product: { id: "p1", name: "Paracip" },
  batch_no: " B1 ",
  mfg_date: "",
  expiry_date: "2028-03-31",
  pack_qty: "4",
  pack_rate: "",
  mrp: "30",
  ...patch,
});

describe("opening stock before it is saved", () => {
  const header = { date: "2026-12-12", notes: "" };

  it.each([
    ["no product on any line", [openLine({ product: null })], "Add at least one line with product + batch + expiry + qty"],
    ["a line without expiry beside a complete one", [openLine({}), openLine({ expiry_date: "" })], "Complete the line for Paracip"],
    ["a line without batch", [openLine({ batch_no: "  " })], "Complete the line for Paracip"],
    ["a line without quantity", [openLine({ pack_qty: "" })], "Complete the line for Paracip"],
    ["a quantity of 2.7", [openLine({ pack_qty: "2.7" })], "Paracip: Quantity must be a whole number of packs"],
    ["a quantity of 0", [openLine({ pack_qty: "0" })], "Paracip: Quantity must be at least 1"],
    ["an empty MRP", [openLine({ mrp: "" })], "Enter MRP for Paracip"],
    ["an MRP of 0", [openLine({ mrp: "0.00" })], "Enter MRP for Paracip"],
  ])("%s is refused", (_what, lines, message) => {
    expect(checkOpeningStock(header, lines)).toMatchObject({ ok: false, message });
  });

  it("sends complete lines, trimmed, with an empty rate as 0 and lines without a product left out", () => {
    expect(checkOpeningStock(header, [openLine({ mfg_date: "2026-01-01" }), openLine({ product: null, batch_no: "" })])).toEqual({
      ok: true,
      input: {
        entry_date: "2026-12-12",
        notes: null,
        lines: [
          { product_id: "p1", batch_no: "B1", mfg_date: "2026-01-01", expiry_date: "2028-03-31", mrp: "30", pack_rate: "0", pack_qty: 4 },
        ],
      },
    });
  });
});
