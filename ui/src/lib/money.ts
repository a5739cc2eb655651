import Decimal from "decimal.js";

// Money arrives from the backend as decimal text ("123456.7", "-5", "0.125").
// It is never turned into a float for display: the text is parsed as an
// exact decimal, rounded to paise and grouped the Indian way
// (thousands, then lakhs and crores in groups of two digits).

const DECIMAL_TEXT = /^[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?$/;

/** Parses decimal text (or a number) exactly; anything that is not a decimal number gives null. */
export function parseDecimal(value: unknown): Decimal | null {
  if (value instanceof Decimal) return value.isFinite() ? value : null;
  if (typeof value === "number") {
    // String(n) is the shortest text that reads back as n, so 0.1 stays 0.1.
    return Number.isFinite(value) ? new Decimal(String(value)) : null;
  }
  if (typeof value !== "string") return null;
  const text = value.trim();
  if (!DECIMAL_TEXT.test(text)) return null;
  return new Decimal(text);
}

/** Groups a run of integer digits as 12,34,56,789. */
export function groupIndian(digits: string): string {
  if (digits.length <= 3) return digits;
  const last3 = digits.slice(-3);
  let head = digits.slice(0, -3);
  const groups: string[] = [];
  while (head.length > 2) {
    groups.unshift(head.slice(-2));
    head = head.slice(0, -2);
  }
  if (head) groups.unshift(head);
  return `${groups.join(",")},${last3}`;
}

/**
 * Formats an amount with Indian digit grouping and exactly two decimals:
 * "12345678.5" → "1,23,45,678.50", "-5" → "-5.00". Text that is not a number
 * shows as "0.00". A half paisa rounds away from zero, as the browser's own
 * number formatting does.
 */
export function formatMoney(value: unknown): string {
  const d = parseDecimal(value) ?? new Decimal(0);
  const fixed = d.abs().toFixed(2, Decimal.ROUND_HALF_UP);
  const [int, frac] = fixed.split(".");
  const negative = d.isNegative() && fixed !== "0.00";
  return `${negative ? "-" : ""}${groupIndian(int)}.${frac}`;
}

/** The display form used across screens; same as formatMoney. */
export const showRupees = formatMoney;
