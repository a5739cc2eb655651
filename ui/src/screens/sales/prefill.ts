// The one-time hand-over from another screen to billing: an estimate being
// converted, or a posted bill being amended. The writer leaves the record in
// session storage and opens billing with its key in `?estimate=`; billing
// reads it once and removes it, so a reload does not apply it twice. An
// amended bill is cancelled only when its replacement is saved: leaving
// billing before that leaves the old bill as it was.

export const PREFILL_PREFIX = "tamro.estimate-prefill.";

export interface PrefillLine {
  product_id: string;
  product_name?: string | null;
  pack_qty?: string | null;
  pack_rate?: string | null;
  discount_pct?: string | null;
  gst_rate?: string | null;
}

export interface EstimatePrefill {
  /** Only when converting an estimate. */
  estimate_id?: string | null;
  customer_id?: string | null;
  customer_name?: string | null;
  customer_phone?: string | null;
  doctor_id?: string | null;
  notes?: string | null;
  /** Only when amending a bill: the bill cancelled when the new one is saved. */
  amend_bill_id?: string | null;
  amend_bill_no?: string | null;
  bill_date?: string | null;
  prescription_no?: string | null;
  prescription_date?: string | null;
  patient_name?: string | null;
  patient_address?: string | null;
  payment_mode?: string | null;
  payment_received?: string | null;
  salesman_id?: string | null;
  lines: PrefillLine[];
}

export const PREFILL_UNREADABLE = "Could not read estimate prefill — please re-enter manually";

/** Leaves the record for billing and returns the address that opens billing with it. */
export function writeBillPrefill(prefill: EstimatePrefill, storage: Storage = sessionStorage): string {
  const key = `${PREFILL_PREFIX}${Date.now()}`;
  storage.setItem(key, JSON.stringify(prefill));
  return `/sales/new?estimate=${encodeURIComponent(key)}`;
}

export type PrefillRead = { kind: "none" } | { kind: "unreadable" } | { kind: "ok"; prefill: EstimatePrefill };

/** Reads the record under the key and removes it. */
export function takeBillPrefill(key: string, storage: Storage = sessionStorage): PrefillRead {
  if (!key.startsWith(PREFILL_PREFIX)) return { kind: "none" };
  let text: string | null;
  try {
    text = storage.getItem(key);
    storage.removeItem(key);
  } catch {
    return { kind: "unreadable" };
  }
  if (text === null) return { kind: "none" };
  try {
    const v = JSON.parse(text) as unknown;
    if (typeof v !== "object" || v === null || Array.isArray(v)) return { kind: "unreadable" };
    const p = v as Partial<EstimatePrefill>;
    const lines = Array.isArray(p.lines)
      ? p.lines.filter((l): l is PrefillLine => typeof l === "object" && l !== null && typeof l.product_id === "string")
      : [];
    return { kind: "ok", prefill: { ...p, lines } };
  } catch {
    return { kind: "unreadable" };
  }
}

/** The note billing shows while it amends a bill. */
export const amendingNote = (billNo: string) => `Amending bill ${billNo} — it is cancelled when this bill is saved`;

/** Whether a record waits under the key (read without taking it). */
export function hasBillPrefill(key: string | null, storage: Storage = sessionStorage): boolean {
  if (!key || !key.startsWith(PREFILL_PREFIX)) return false;
  try {
    return storage.getItem(key) !== null;
  } catch {
    return false;
  }
}
