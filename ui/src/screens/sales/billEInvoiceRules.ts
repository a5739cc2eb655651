import type { EInvoiceRecord, EwayBillRecord } from "../../api/types";

// When the bill screen's e-invoice and e-way bill buttons may be used, and
// what the e-way bill form sends.

export interface EDocState {
  cancelled: boolean;
  /** The buyer is a registered customer with a GSTIN. */
  registeredBuyer: boolean;
  configured: boolean;
  irnGenerated: boolean;
  /** The registered IRN still lacks its signed QR code (taken over when the provider's look-up failed). */
  irnWithoutQr?: boolean;
  ewbGenerated: boolean;
}

export interface ButtonState {
  disabled: boolean;
  title: string;
}

/**
 * "📜 Generate IRN": a cancelled bill or one without a registered buyer gets none; a registered IRN
 * without its signed QR code may be generated again, which only fetches the QR code.
 */
export function irnButton(s: EDocState): ButtonState {
  if (s.cancelled) return { disabled: true, title: "Bill is cancelled" };
  if (!s.registeredBuyer) return { disabled: true, title: "E-invoice is only for bills to a registered buyer (GSTIN)" };
  if (!s.configured) return { disabled: true, title: "Configure GSP credentials in Settings → E-invoice first" };
  if (s.irnGenerated && s.irnWithoutQr)
    return { disabled: false, title: "Fetch the signed QR code of this bill's IRN from the GSP" };
  if (s.irnGenerated) return { disabled: true, title: "IRN already generated for this bill" };
  return { disabled: false, title: "Generate e-invoice IRN via configured GSP" };
}

/** "🚚 E-way bill": open while the bill is live and has none; the dialog itself says when the GSP is missing. */
export function ewbButton(s: EDocState): ButtonState {
  if (s.cancelled) return { disabled: true, title: "Bill is cancelled" };
  if (s.ewbGenerated) return { disabled: true, title: "E-way bill already generated for this bill" };
  return { disabled: false, title: "Generate e-way bill (vehicle / transporter required)" };
}

/** The first record whose status is GENERATED (the lists come newest first). */
export function generatedRecord<T extends EInvoiceRecord | EwayBillRecord>(rows: T[] | undefined): T | null {
  return (rows ?? []).find((r) => r.status === "GENERATED") ?? null;
}

export const DISTANCE_ERROR = "Distance must be a whole number of km from 0 to 4000";

/**
 * The e-way bill distance: empty is 0; otherwise a whole number of km from
 * 0 to 4000, anything else is refused (never sent changed).
 */
export function readDistance(text: string): { km: number } | { error: string } {
  const t = text.trim();
  if (t === "") return { km: 0 };
  if (!/^\d+$/.test(t)) return { error: DISTANCE_ERROR };
  const km = Number(t);
  return km <= 4000 ? { km } : { error: DISTANCE_ERROR };
}
