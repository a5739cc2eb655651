import { isDecimalText, readDecimal } from "../../lib/decimal";

/**
 * The cheque form's checks, in order; null when it may be sent. An amount
 * that is not a plain number at all goes to the backend as typed, which
 * refuses it by name.
 */
export function pdcCheck(d: { chequeNo: string; date: string; amount: string; partyId: string }): string | null {
  if (d.chequeNo.trim() === "") return "Cheque no. required";
  if (d.date === "") return "Cheque date required";
  const amount = d.amount.trim();
  if (amount === "" || (isDecimalText(amount) && !readDecimal(amount).greaterThan(0)))
    return "Amount must be > 0";
  if (d.partyId === "") return "Pick a party";
  return null;
}
