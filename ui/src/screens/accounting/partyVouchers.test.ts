import { describe, expect, it } from "vitest";
import { asksReceipt, receiptFromAddress } from "./partyVouchers";

const TODAY = "2026-12-13";

describe("the receipt the bill screen asks for", () => {
  it.each([
    ["", false],
    ["tab=1", false],
    ["customer=c1", true],
    ["amount=120.50", true],
    ["ref=INV%2F26-27%2F00001", true],
  ])("address ?%s asks a receipt: %s", (search, want) => {
    expect(asksReceipt(new URLSearchParams(search))).toBe(want);
  });

  it.each([
    [
      "customer=c1&amount=2240.00&ref=INV%2F26-27%2F00001",
      { amount: "2240.00", ref: "INV/26-27/00001", notes: "Against bill INV/26-27/00001" },
      "c1",
    ],
    ["amount=50", { amount: "50", ref: "", notes: "" }, null],
    ["customer=c2", { amount: "", ref: "", notes: "" }, "c2"],
  ])("?%s fills the form", (search, fields, customerId) => {
    const r = receiptFromAddress(new URLSearchParams(search), TODAY);
    expect(r.customerId).toBe(customerId);
    // The customer is chosen once looked up; the date and mode stay a new receipt's.
    expect(r.form).toEqual({ date: TODAY, party: null, mode: "CASH", ...fields });
  });
});
