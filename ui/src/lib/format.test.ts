import { describe, expect, it } from "vitest";
import { amountText, plainText, readDecimal, round2, roundRupee, sumAmounts } from "./decimal";
import { daysAgoText, daysFromToday, fyStartText, localDateText, monthStartText, parseDateText, showDate, todayText } from "./dates";
import { showRupees } from "./money";
import { whatsAppChatLink } from "./whatsapp";

// A UTC moment as the backend stores it, and what the screens show for it on this machine's clock.
const utcOf = (y: number, mo: number, d: number, h: number, mi: number) => new Date(Date.UTC(y, mo - 1, d, h, mi)).toISOString();
const localOf = (y: number, mo: number, d: number, h: number, mi: number) => {
  const t = new Date(Date.UTC(y, mo - 1, d, h, mi));
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(t.getDate())}/${p(t.getMonth() + 1)}/${t.getFullYear()} ${p(t.getHours())}:${p(t.getMinutes())}`;
};
const day = (y: number, m: number, d: number, h = 10) => new Date(y, m - 1, d, h, 30);

describe("showRupees", () => {
  it.each([
    ["123456.7", "1,23,456.70"],
    ["not a number", "0.00"],
    [-5, "-5.00"],
    ["-5", "-5.00"],
    ["0", "0.00"],
    ["99999.995", "1,00,000.00"],
    ["1234567.5", "12,34,567.50"],
    [1e7, "1,00,00,000.00"],
  ])("%j → %s", (input, expected) => expect(showRupees(input)).toBe(expected));
});

describe("readDecimal", () => {
  it.each([
    ["", "0"],
    ["   ", "0"],
    ["1.2.3", "0"],
    ["007.50", "7.5"],
    [" 12 ", "12"],
    ["-0.75", "-0.75"],
    ["abc", "0"],
    ["1e3", "0"],
    ["1.5e3", "0"],
    ["1E-2", "0"],
    ["0x10", "0"],
    ["Infinity", "0"],
    ["NaN", "0"],
    ["1,000", "0"],
    [".5", "0.5"],
    ["+3.", "3"],
    [null, "0"],
    [undefined, "0"],
    [12.5, "12.5"],
  ])("%j → %s", (input, expected) => expect(plainText(readDecimal(input))).toBe(expected));

  it("uses the screen's default for blank and bad text", () => {
    expect(plainText(readDecimal("", 1))).toBe("1");
    expect(plainText(readDecimal("x", "12"))).toBe("12");
    expect(plainText(readDecimal("3", 1))).toBe("3");
  });

  it("keeps 20 significant digits exactly", () => {
    expect(plainText(readDecimal("12345678901234567.891").plus("0.009"))).toBe("12345678901234567.9");
    expect(plainText(readDecimal("0.1").plus("0.2"))).toBe("0.3");
    expect(plainText(readDecimal("1").div(3))).toBe("0.33333333333333333333");
  });
});

describe("rounding", () => {
  it.each([
    ["2.345", "2.34"],
    ["2.355", "2.36"],
    ["2.3450001", "2.35"],
    ["-2.345", "-2.34"],
    ["0.005", "0"],
    ["0.015", "0.02"],
    ["12.5", "12.5"],
    ["0.750", "0.75"],
    ["100", "100"],
  ])("round2(%s) → %s", (input, expected) => expect(amountText(input)).toBe(expected));

  it.each([
    ["10.5", "10"],
    ["11.5", "12"],
    ["11.49", "11"],
    ["-10.5", "-10"],
  ])("roundRupee(%s) → %s", (input, expected) => expect(plainText(roundRupee(input))).toBe(expected));

  it("sums rounded amounts exactly", () => {
    expect(plainText(sumAmounts(["0.125", "0.125", "0.1", "0.2"]))).toBe("0.54");
    expect(plainText(round2("1.005"))).toBe("1");
  });
});

describe("dates", () => {
  it.each<[string, Date, string]>([
    ["localDateText pads", day(2025, 3, 5), "2025-03-05"],
    ["todayText", day(2024, 12, 31, 23), "2024-12-31"],
    ["monthStartText", day(2025, 2, 28), "2025-02-01"],
    ["fyStartText on 31 March", day(2025, 3, 31), "2024-04-01"],
    ["fyStartText on 1 April", day(2025, 4, 1, 0), "2025-04-01"],
    ["fyStartText in January", day(2026, 1, 15), "2025-04-01"],
    ["fyStartText in December", day(2025, 12, 31), "2025-04-01"],
  ])("%s", (name, now, expected) => {
    const fn = name.startsWith("localDateText")
      ? localDateText
      : name.startsWith("todayText")
        ? todayText
        : name.startsWith("monthStartText")
          ? monthStartText
          : fyStartText;
    expect(fn(now)).toBe(expected);
  });

  it.each<[number, Date, string]>([
    [13, day(2025, 3, 5), "2025-02-20"],
    [1, day(2025, 1, 1), "2024-12-31"],
    [0, day(2025, 1, 1), "2025-01-01"],
    [1, day(2024, 3, 1), "2024-02-29"],
    [365, day(2025, 1, 1), "2024-01-02"],
  ])("daysAgoText(%i) from %s", (n, now, expected) => expect(daysAgoText(n, now)).toBe(expected));

  it.each<[unknown, number | null]>([
    ["2025-03-06", 1],
    ["2025-03-05", 0],
    ["2025-03-04", -1],
    ["2025-04-05", 31],
    ["2026-03-05", 365],
    ["2025-02-30", null],
    ["05-03-2025", null],
    ["", null],
    [null, null],
  ])("daysFromToday(%j) on 5 March 2025 → %j", (text, expected) =>
    expect(daysFromToday(text, day(2025, 3, 5, 23))).toBe(expected),
  );

  it("parses only real calendar dates", () => {
    expect(parseDateText("2024-02-29")).not.toBeNull();
    expect(parseDateText("2023-02-29")).toBeNull();
    expect(parseDateText("2024-13-01")).toBeNull();
  });

  it.each<[string | null, string]>([
    ["2026-12-22", "22/12/2026"],
    ["2024-02-29", "29/02/2024"],
    ["2023-02-29", "2023-02-29"],
    ["2026-12-22 14:05:09", "22/12/2026 14:05"],
    ["2026-12-22T09:30", "22/12/2026 09:30"],
    ["2026-12-22 14:05:09 extra", "2026-12-22 14:05:09 extra"],
    [utcOf(2026, 12, 31, 23, 50), localOf(2026, 12, 31, 23, 50)],
    [utcOf(2026, 12, 31, 23, 50).replace("T", " ").replace(/\.\d+Z$/, " UTC"), localOf(2026, 12, 31, 23, 50)],
    ["soon", "soon"],
    [null, ""],
  ])("showDate(%j) → %j", (text, expected) => expect(showDate(text)).toBe(expected));
});

describe("whatsAppChatLink", () => {
  it.each<[string | null, string | null]>([
    ["9876543210", "https://wa.me/919876543210?text=Hi"],
    ["+91 98765 43210", "https://wa.me/919876543210?text=Hi"],
    ["09876543210", "https://wa.me/919876543210?text=Hi"],
    ["919876543210", "https://wa.me/919876543210?text=Hi"],
    ["12345", "https://wa.me/12345?text=Hi"],
    ["", null],
    ["---", null],
    [null, null],
  ])("%j → %j", (phone, expected) => expect(whatsAppChatLink(phone, "Hi")).toBe(expected));

  it("percent-encodes the text", () => {
    expect(whatsAppChatLink("9876543210", "Dues: ₹ 1,200 & more\nThanks")).toBe(
      "https://wa.me/919876543210?text=Dues%3A%20%E2%82%B9%201%2C200%20%26%20more%0AThanks",
    );
  });
});
