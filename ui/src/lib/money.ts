import Decimal from "decimal.js";
import { parseDecimal } from "./decimal";

// Money arrives from the backend as decimal text ("123456.7", "-5", "0.125").
// It is never turned into a float for display: the text is read by the page's
// one decimal parser, rounded to paise and grouped the Indian way
// (thousands, then lakhs and crores in groups of two digits).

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

/** The sign ("-" or "") and the grouped digits with two decimals of an amount. */
function parts(value: unknown): [sign: string, digits: string] {
  const d = parseDecimal(value) ?? new Decimal(0);
  const fixed = d.abs().toFixed(2, Decimal.ROUND_HALF_UP);
  const [int, frac] = fixed.split(".");
  return [d.isNegative() && fixed !== "0.00" ? "-" : "", `${groupIndian(int)}.${frac}`];
}

/**
 * Formats an amount with Indian digit grouping and exactly two decimals:
 * "12345678.5" → "1,23,45,678.50", "-5" → "-5.00". Text that is not a plain
 * decimal number (an exponent, hex, grouping) shows as "0.00". A half paisa
 * rounds away from zero, as the browser's own number formatting does.
 */
export function formatMoney(value: unknown): string {
  const [sign, digits] = parts(value);
  return sign + digits;
}

/** The display form used across screens; same as formatMoney. */
export const showRupees = formatMoney;

/**
 * An amount with the rupee sign, the minus before it: "-1895" → "-₹1,895.00".
 * `gap` goes between the sign and the digits ("₹ 1,895.00" on figure cards).
 */
export function formatRupees(value: unknown, gap = ""): string {
  const [sign, digits] = parts(value);
  return `${sign}₹${gap}${digits}`;
}
