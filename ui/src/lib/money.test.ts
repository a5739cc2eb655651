import { describe, expect, it } from "vitest";
import { isDecimalText, parseDecimal, readDecimal } from "./decimal";
import { formatMoney, formatRupees, groupIndian } from "./money";

describe("formatMoney", () => {
  it.each([
    ["12345678.5", "1,23,45,678.50"],
    ["123456.7", "1,23,456.70"],
    ["1000", "1,000.00"],
    ["999.99", "999.99"],
    ["100000", "1,00,000.00"],
    ["10000000", "1,00,00,000.00"],
    ["0", "0.00"],
    [".5", "0.50"],
    ["007.50", "7.50"],
    ["  42 ", "42.00"],
    ["-5", "-5.00"],
    ["-1234567.891", "-12,34,567.89"],
    ["+12.3", "12.30"],
    // Exact: a float would lose these digits.
    ["12345678901234567.89", "12,34,56,78,90,12,34,567.89"],
    ["0.125", "0.13"],
    ["2.345", "2.35"],
    ["-2.345", "-2.35"],
    ["1.005", "1.01"],
    ["-0.001", "0.00"],
    ["", "0.00"],
    ["abc", "0.00"],
    ["1.2.3", "0.00"],
    ["1,000", "0.00"],
    ["NaN", "0.00"],
    ["Infinity", "0.00"],
    // Not amounts: each would show a figure the backend refuses to store.
    ["1.5e3", "0.00"],
    ["1e3", "0.00"],
    ["-2E2", "0.00"],
    ["0x10", "0.00"],
    ["0b1", "0.00"],
    ["1_000", "0.00"],
    ["+", "0.00"],
    ["-", "0.00"],
    [".", "0.00"],
  ])("%j → %s", (input, expected) => {
    expect(formatMoney(input)).toBe(expected);
  });

  it.each([
    [123456.7, "1,23,456.70"],
    [-5, "-5.00"],
    [0.1 + 0.2, "0.30"],
    [Number.NaN, "0.00"],
    [null, "0.00"],
    [undefined, "0.00"],
  ])("non-text %j → %s", (input, expected) => {
    expect(formatMoney(input)).toBe(expected);
  });
});

describe("formatRupees", () => {
  it.each<[unknown, string, string]>([
    ["1895", "", "₹1,895.00"],
    ["-1895", "", "-₹1,895.00"],
    ["-1234567.891", " ", "-₹ 12,34,567.89"],
    ["-0.001", "", "₹0.00"],
    ["0", " ", "₹ 0.00"],
    ["1.5e3", "", "₹0.00"],
  ])("%j with gap %j → %s", (input, gap, expected) => {
    expect(formatRupees(input, gap)).toBe(expected);
  });
});

describe("groupIndian", () => {
  it.each([
    ["1", "1"],
    ["123", "123"],
    ["1234", "1,234"],
    ["12345", "12,345"],
    ["123456", "1,23,456"],
    ["1234567", "12,34,567"],
  ])("%s → %s", (digits, expected) => {
    expect(groupIndian(digits)).toBe(expected);
  });
});

describe("reading and showing agree", () => {
  // Whatever a screen shows for a text is what it computes and sends with.
  it.each(["12.5", " 7. ", ".25", "-3", "1.5e3", "1e3", "0x10", "1,000", "Infinity", "", "₹5"])("%j", (text) => {
    expect(formatMoney(text)).toBe(formatMoney(readDecimal(text)));
    expect(parseDecimal(text) === null).toBe(!isDecimalText(text));
  });
});
