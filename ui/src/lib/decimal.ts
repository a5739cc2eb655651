import Decimal from "decimal.js";

// Amounts the page computes are exact decimals: 20 significant digits per
// operation (half up beyond that), and every amount that is shown, summed
// or sent is rounded to 2 places half to even, as the backend does.

/** The page's decimal type: 20 significant digits, half up beyond that. */
export const Dec = Decimal.clone({ precision: 20, rounding: Decimal.ROUND_HALF_UP, toExpNeg: -30, toExpPos: 40 });
export type Dec = Decimal;

// The one reading of decimal text on the page: digits with an optional sign
// and decimal point ("12", "-0.75", ".5", "7."), blanks around it allowed.
// Exponents ("1.5e3"), hex ("0x10"), grouping ("1,000"), NaN and Infinity
// are not amounts: the backend refuses them, so the page never shows or
// sends them as if they were.
const DECIMAL_TEXT = /^[+-]?(\d+(\.\d*)?|\.\d+)$/;

/** True when the text (trimmed) is a plain decimal number. */
export function isDecimalText(text: string): boolean {
  return DECIMAL_TEXT.test(text.trim());
}

/**
 * Reads an amount exactly: plain decimal text, a finite number or a decimal.
 * Anything else (exponents, hex, grouping, blank, NaN) gives null.
 */
export function parseDecimal(value: unknown): Dec | null {
  if (value instanceof Decimal) return value.isFinite() ? new Dec(value) : null;
  // String(n) is the shortest text that reads back as n, so 0.1 stays 0.1.
  if (typeof value === "number") return Number.isFinite(value) ? new Dec(value) : null;
  if (typeof value !== "string" || !isDecimalText(value)) return null;
  return new Dec(value.trim());
}

/**
 * Reads a decimal text: trimmed empty text, and text that is not a plain
 * decimal number, read as the default (zero unless the screen names one).
 */
export function readDecimal(text: unknown, fallback: Decimal.Value = 0): Decimal {
  return parseDecimal(text) ?? new Dec(fallback);
}

/** Rounds to 2 places, half to even (2.345 → 2.34, 2.355 → 2.36). */
export function round2(value: Decimal.Value): Decimal {
  return new Dec(value).toDecimalPlaces(2, Decimal.ROUND_HALF_EVEN);
}

/** Rounds to whole rupees, half to even (grand totals). */
export function roundRupee(value: Decimal.Value): Decimal {
  return new Dec(value).toDecimalPlaces(0, Decimal.ROUND_HALF_EVEN);
}

/** Plain decimal text: no grouping, no exponent, no trailing zeros ("12.5", "0.75", "-3"). */
export function plainText(value: Decimal.Value): string {
  const d = new Dec(value);
  return d.isZero() ? "0" : d.toFixed();
}

/** Rounds an amount to 2 places half to even and writes it as plain text. */
export function amountText(value: Decimal.Value): string {
  return plainText(round2(value));
}

/** Adds amounts exactly, each rounded to 2 places first. */
export function sumAmounts(values: Decimal.Value[]): Decimal {
  return values.reduce<Decimal>((acc, v) => acc.plus(round2(v)), new Dec(0));
}
