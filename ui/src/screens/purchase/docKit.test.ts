import { describe, expect, it } from "vitest";
import { PO_TONE, plural, showMoney, sumTestId, taxRows } from "./docKit";

describe("document screen rules", () => {
  // Computed amounts are rounded half to even to paise, then grouped the Indian way.
  it.each([
    ["1234567.891", "12,34,567.89"],
    ["0.125", "0.12"],
    ["0.135", "0.14"],
    ["-1500", "-1,500.00"],
    [0, "0.00"],
  ])("%s shows as %s", (v, want) => {
    expect(showMoney(v)).toBe(want);
  });

  it.each([
    ["COMPLETED", "emerald"],
    ["DONE", "emerald"],
    ["PARTIAL", "amber"],
    ["CANCELLED", "red"],
    ["OPEN", "blue"],
    ["PENDING", "blue"],
  ])("status %s is %s", (status, tone) => {
    expect(PO_TONE(status)).toBe(tone);
  });

  it("tax rows are IGST across states, else CGST and SGST", () => {
    const d = { igst_amount: "18.00", cgst_amount: "9.00", sgst_amount: "9.01" };
    expect(taxRows({ ...d, is_inter_state: true })).toEqual([["IGST", "18.00"]]);
    expect(taxRows({ ...d, is_inter_state: false })).toEqual([
      ["CGST", "9.00"],
      ["SGST", "9.01"],
    ]);
  });

  it("counts and test ids", () => {
    expect([plural(0, "item"), plural(1, "item"), plural(12, "line")]).toEqual(["0 items", "1 item", "12 lines"]);
    expect([sumTestId("Round off"), sumTestId("Net payable amount")]).toEqual(["sum-round-off", "sum-net-payable-amount"]);
  });
});
