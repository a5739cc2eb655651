import { useCallback, useEffect, useState } from "react";
import type { Product } from "../../api/types";

// Bills put aside at the counter, kept in the page's local storage on this
// computer (never sent to the backend) until they are resumed. Every change
// starts from a fresh read of storage, so a bill held in another window of
// the program since this screen opened is not lost.

export const HELD_BILLS_KEY = "tamro.held_bills.v1";
export const MAX_HELD = 10;

export interface HeldLine {
  uid: string;
  product: Product | null;
  batch_id: string;
  pack_qty: string;
  pack_rate: string;
  discount_pct: string;
  gst_rate: string;
}

export interface HeldBillPayload {
  billDate: string;
  customerId: string;
  walkInName: string;
  walkInPhone: string;
  doctorId: string;
  prescriptionNo: string;
  prescriptionDate: string;
  patientName: string;
  patientAddress: string;
  paymentMode: string;
  paymentReceivedRaw: string;
  /** "Received" was typed by hand; otherwise it follows the total when the bill comes back. */
  paymentReceivedTyped?: boolean;
  paymentRef: string;
  notes: string;
  lines: HeldLine[];
  /** The salesman credited with the sale. */
  salesmanId?: string;
  /** The estimate this bill converts: marked converted when the resumed bill is saved. */
  estimateId?: string;
  /** The posted bill this one replaces: cancelled when the resumed bill is saved. */
  amendBillId?: string;
  amendBillNo?: string;
}

export interface HeldBill {
  id: string;
  saved_at: string;
  label: string;
  payload: HeldBillPayload;
}

export const HOLD_REFUSED = "Could not hold this bill — storage refused it";

export const dropOldestQuestion = (label: string) =>
  `Holding this bill drops the oldest held bill (${label}). Hold anyway?`;

function isHeldBill(v: unknown): v is HeldBill {
  if (typeof v !== "object" || v === null) return false;
  const r = v as Partial<HeldBill>;
  return typeof r.id === "string" && typeof r.label === "string" && typeof r.payload === "object" && r.payload !== null;
}

/** The stored list, newest first; anything unreadable reads as empty. */
export function readHeldBills(storage: Storage = localStorage): HeldBill[] {
  try {
    const text = storage.getItem(HELD_BILLS_KEY);
    if (text === null) return [];
    const v = JSON.parse(text) as unknown;
    return Array.isArray(v) ? v.filter(isHeldBill) : [];
  } catch {
    return [];
  }
}

/** Stores the list (its first ten); false when storage refused the write. */
function writeHeldBills(list: HeldBill[], storage: Storage): boolean {
  try {
    storage.setItem(HELD_BILLS_KEY, JSON.stringify(list.slice(0, MAX_HELD)));
    return true;
  } catch {
    return false;
  }
}

/** The held bill that the next hold would push out, or null while there is room. */
export function billDroppedByNextHold(storage: Storage = localStorage): HeldBill | null {
  const list = readHeldBills(storage);
  return list.length >= MAX_HELD ? list[MAX_HELD - 1] : null;
}

export type HoldResult = { ok: true; id: string; list: HeldBill[] } | { ok: false; list: HeldBill[] };

/** Puts a bill first in the stored list; on a refused write storage and the list stay as they were. */
export function holdBill(label: string, payload: HeldBillPayload, storage: Storage = localStorage, now = new Date()): HoldResult {
  const before = readHeldBills(storage);
  const record: HeldBill = { id: crypto.randomUUID(), saved_at: now.toISOString(), label, payload };
  const list = [record, ...before].slice(0, MAX_HELD);
  return writeHeldBills(list, storage) ? { ok: true, id: record.id, list } : { ok: false, list: before };
}

/** Takes the bill out of the stored list and returns what remains. */
export function removeHeldBill(id: string, storage: Storage = localStorage): HeldBill[] {
  const list = readHeldBills(storage).filter((b) => b.id !== id);
  writeHeldBills(list, storage);
  return list;
}

/** "2 items · ₹240" for a bill without a customer or walk-in name. */
export function itemsLabel(count: number, total: string): string {
  return `${count} ${count === 1 ? "item" : "items"} · ₹${total}`;
}

/** The held list of the screen, re-read when another window changes it. */
export function useHeldBills() {
  const [held, setHeld] = useState<HeldBill[]>(() => readHeldBills());
  useEffect(() => {
    const onStorage = (ev: StorageEvent) => {
      if (ev.key === HELD_BILLS_KEY || ev.key === null) setHeld(readHeldBills());
    };
    window.addEventListener("storage", onStorage);
    return () => window.removeEventListener("storage", onStorage);
  }, []);
  const hold = useCallback((label: string, payload: HeldBillPayload) => {
    const r = holdBill(label, payload);
    setHeld(r.list);
    return r;
  }, []);
  const remove = useCallback((id: string) => setHeld(removeHeldBill(id)), []);
  return { held, hold, remove, max: MAX_HELD };
}
