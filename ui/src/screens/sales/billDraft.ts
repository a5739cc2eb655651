import type { BatchForProduct, BillInput, Customer, Doctor, Product } from "../../api/types";
import { readDecimal } from "../../lib/decimal";
import { todayText } from "../../lib/dates";
import { computeDraftTotals, isCreditMode, readPackQty, settlePayment, showAmount, type DraftLineFields } from "./billMath";
import type { HeldBillPayload, HeldLine } from "./heldBills";

// The bill being made at the counter, as plain data, and the rules that
// turn it into what is sent: which lines are complete, what stops a save
// before anything is sent, the default batch of a product, and the held
// record.

export interface BillDraftLine extends DraftLineFields {
  uid: string;
  product: Product | null;
  batches: BatchForProduct[];
  batchesLoaded: boolean;
}

export interface BillHeader {
  billDate: string;
  customer: Customer | null;
  walkInName: string;
  walkInPhone: string;
  doctor: Doctor | null;
  prescriptionNo: string;
  prescriptionDate: string;
  patientName: string;
  patientAddress: string;
  paymentMode: string;
  receivedText: string;
  /** Typed by hand: the received amount no longer follows the total. */
  receivedEdited: boolean;
  paymentRef: string;
  salesmanId: string;
  notes: string;
}

export const PAYMENT_MODES: { value: string; label: string; ref: boolean }[] = [
  { value: "CASH", label: "Cash", ref: false },
  { value: "CARD", label: "Card", ref: true },
  { value: "UPI", label: "UPI", ref: true },
  { value: "COD", label: "COD (collect on delivery)", ref: false },
  { value: "CREDIT", label: "Credit (customer)", ref: false },
  { value: "MIXED", label: "Mixed", ref: true },
];

export function newLine(): BillDraftLine {
  return {
    uid: crypto.randomUUID(),
    product: null,
    batches: [],
    batchesLoaded: false,
    batch_id: "",
    pack_qty: "1",
    pack_rate: "",
    discount_pct: "",
    gst_rate: "",
  };
}

export function emptyHeader(): BillHeader {
  return {
    billDate: todayText(),
    customer: null,
    walkInName: "",
    walkInPhone: "",
    doctor: null,
    prescriptionNo: "",
    prescriptionDate: "",
    patientName: "",
    patientAddress: "",
    paymentMode: "CASH",
    receivedText: "",
    receivedEdited: false,
    paymentRef: "",
    salesmanId: "",
    notes: "",
  };
}

export const isExpired = (b: Pick<BatchForProduct, "days_to_expiry">) => b.days_to_expiry !== null && b.days_to_expiry < 0;

/**
 * The batch a picked product starts with: the first (earliest expiring)
 * unexpired batch with stock. The backend refuses expired batches, so an
 * expired batch is never chosen for the user; with no stock at all, the
 * first batch (the backend decides whether negative stock is allowed).
 */
export function defaultBatch(batches: BatchForProduct[]): { batch: BatchForProduct | null; warning: "none" | "expired" | "empty" | null } {
  const live = batches.find((b) => b.stock_base > 0 && !isExpired(b));
  if (live) return { batch: live, warning: null };
  if (batches.length === 0) return { batch: null, warning: "none" };
  if (batches.some((b) => b.stock_base > 0)) return { batch: null, warning: "expired" };
  return { batch: batches[0], warning: "empty" };
}

/** The warning shown after a pick, by what `defaultBatch` found. */
export function stockWarning(name: string, warning: "none" | "expired" | "empty"): { title: string; description: string } {
  switch (warning) {
    case "none":
      return {
        title: `${name} has no stock yet`,
        description: "Record a Goods Receipt Note (Purchase → New GRN) for this product before billing it.",
      };
    case "expired":
      return {
        title: `${name} has only expired stock`,
        description: "Every batch with stock is past its expiry date. Record a fresh GRN to add stock.",
      };
    case "empty":
      return { title: `${name} is out of stock`, description: "All batches have zero on-hand. Record a fresh GRN to add stock." };
  }
}

/** The chip under a line's batch: within 90 days of expiry, red within 30. */
export function expiryChip(days: number | null): { text: string; tone: "red" | "amber" } | null {
  if (days === null || days > 90) return null;
  return { text: days < 0 ? "EXPIRED" : `${days}d to exp.`, tone: days <= 30 ? "red" : "amber" };
}

/** A line that holds a product and a quantity text above 0 (what "Hold" and the guard count). */
export const hasProductLine = (l: BillDraftLine) => l.product !== null && readDecimal(l.pack_qty).gt(0);

export type SaveProblem = { title: string; description?: string };

/**
 * What stops a save before anything is sent, in the order the user meets
 * it: no complete line, a line missing its batch or a whole quantity, a
 * credit mode without a customer, an underpaid walk-in.
 */
export function saveProblem(lines: BillDraftLine[], header: BillHeader, grandTotal: string): SaveProblem | null {
  const withProduct = lines.filter((l) => l.product !== null);
  if (!withProduct.some((l) => l.batch_id !== "" && readPackQty(l.pack_qty).ok))
    return { title: "Add at least one complete line" };
  for (const l of withProduct) {
    const qty = readPackQty(l.pack_qty);
    if (!qty.ok) return { title: `${l.product!.name} is incomplete`, description: `${qty.message}.` };
    if (l.batch_id === "")
      return {
        title: `${l.product!.name} is incomplete`,
        description: "Pick a batch for this line — if the dropdown is empty the product is out of stock.",
      };
  }
  if (header.customer === null) {
    if (header.paymentMode === "CREDIT") return { title: "Credit sale requires a registered customer" };
    if (header.paymentMode === "COD") return { title: "COD sale requires a registered customer" };
    if (settlePayment(header.receivedText, grandTotal).creditDue.gt(0))
      return { title: "Partial payment requires a registered customer" };
  }
  return null;
}

const trimmedOrNull = (s: string) => (s.trim() === "" ? null : s.trim());

/**
 * The `BillInput` of a draft that passed `saveProblem`: complete lines only,
 * texts as typed, and the bill it replaces when it amends one.
 */
export function billInput(lines: BillDraftLine[], header: BillHeader, replacesBillId: string | null = null): BillInput {
  const c = header.customer;
  return {
    ...(replacesBillId ? { replaces_bill_id: replacesBillId } : {}),
    bill_date: header.billDate === "" ? null : header.billDate,
    customer_id: c ? c.id : null,
    customer_name: c ? null : trimmedOrNull(header.walkInName),
    customer_phone: c ? null : trimmedOrNull(header.walkInPhone),
    doctor_id: header.doctor?.id ?? null,
    prescription_no: trimmedOrNull(header.prescriptionNo),
    prescription_date: header.prescriptionDate || null,
    patient_name: trimmedOrNull(header.patientName),
    patient_address: trimmedOrNull(header.patientAddress),
    payment_mode: header.paymentMode,
    payment_received: header.receivedText.trim() === "" ? "0" : header.receivedText,
    payment_ref: trimmedOrNull(header.paymentRef),
    salesman_id: header.salesmanId || null,
    notes: trimmedOrNull(header.notes),
    lines: lines
      .filter((l) => l.product !== null && l.batch_id !== "" && readPackQty(l.pack_qty).ok)
      .map((l) => ({
        product_id: l.product!.id,
        batch_id: l.batch_id,
        pack_qty: readPackQty(l.pack_qty).qty,
        pack_rate: l.pack_rate.trim() === "" ? null : l.pack_rate,
        discount_pct: l.discount_pct.trim() === "" ? null : l.discount_pct,
        gst_rate: l.gst_rate.trim() === "" ? null : l.gst_rate,
      })),
  };
}

/** The received text after a change of mode or total (credit modes take nothing at the counter). */
export function followedReceived(mode: string, grandTotalText: string): string {
  return isCreditMode(mode) ? "0" : grandTotalText;
}

/** The header as shown and saved: until the user types into "Received", it follows the total. */
export function shownHeader(typed: BillHeader, grandTotalText: string): BillHeader {
  return typed.receivedEdited ? typed : { ...typed, receivedText: followedReceived(typed.paymentMode, grandTotalText) };
}

export interface BillLinks {
  estimateId: string | null;
  /** The posted bill this one replaces when saved. */
  amend: { billId: string; billNo: string } | null;
}

/** The held record of what is on screen. */
export function heldPayload(lines: BillDraftLine[], header: BillHeader, links: BillLinks): HeldBillPayload {
  const held: HeldLine[] = lines.map((l) => ({
    uid: l.uid,
    product: l.product,
    batch_id: l.batch_id,
    pack_qty: l.pack_qty,
    pack_rate: l.pack_rate,
    discount_pct: l.discount_pct,
    gst_rate: l.gst_rate,
  }));
  return {
    billDate: header.billDate,
    customerId: header.customer?.id ?? "",
    walkInName: header.walkInName,
    walkInPhone: header.walkInPhone,
    doctorId: header.doctor?.id ?? "",
    prescriptionNo: header.prescriptionNo,
    prescriptionDate: header.prescriptionDate,
    patientName: header.patientName,
    patientAddress: header.patientAddress,
    paymentMode: header.paymentMode,
    paymentReceivedRaw: header.receivedText,
    paymentReceivedTyped: header.receivedEdited,
    paymentRef: header.paymentRef,
    notes: header.notes,
    lines: held,
    ...(header.salesmanId ? { salesmanId: header.salesmanId } : {}),
    ...(links.estimateId ? { estimateId: links.estimateId } : {}),
    ...(links.amend ? { amendBillId: links.amend.billId, amendBillNo: links.amend.billNo } : {}),
  };
}

/** The screen's lines rebuilt from a held or kept record: batches are fetched again afterwards. */
export function linesFromPayload(p: Pick<HeldBillPayload, "lines">): BillDraftLine[] {
  const lines: BillDraftLine[] = (p.lines ?? []).map((l) => ({
    uid: l.uid || crypto.randomUUID(),
    product: l.product ?? null,
    batches: [],
    batchesLoaded: false,
    batch_id: l.batch_id ?? "",
    pack_qty: l.pack_qty ?? "1",
    pack_rate: l.pack_rate ?? "",
    discount_pct: l.discount_pct ?? "",
    gst_rate: l.gst_rate ?? "",
  }));
  return lines.length ? lines : [newLine()];
}

// The bill in progress is kept in the page's local storage while it is
// typed, so that a reload, a closed window or a stopped program does not
// lose it; it is dropped when the bill is saved or discarded.

export const KEPT_DRAFT_KEY = "tamro.bill_draft.v1";

export interface KeptDraft {
  /** The day it was last kept (local date): a bill dated that day is dated today when it comes back. */
  kept_on: string;
  payload: HeldBillPayload;
}

/** Keeps the draft; false when storage refused it. */
export function keepDraft(payload: HeldBillPayload, storage: Storage = localStorage, today = todayText()): boolean {
  try {
    storage.setItem(KEPT_DRAFT_KEY, JSON.stringify({ kept_on: today, payload } satisfies KeptDraft));
    return true;
  } catch {
    return false;
  }
}

export function dropKeptDraft(storage: Storage = localStorage): void {
  try {
    storage.removeItem(KEPT_DRAFT_KEY);
  } catch {
    // Nothing kept then.
  }
}

/** The kept draft, its date moved to today when it was dated the day it was kept; null when none or unreadable. */
export function readKeptDraft(storage: Storage = localStorage, today = todayText()): HeldBillPayload | null {
  try {
    const text = storage.getItem(KEPT_DRAFT_KEY);
    if (text === null) return null;
    const v = JSON.parse(text) as Partial<KeptDraft>;
    const p = v?.payload;
    if (typeof p !== "object" || p === null || !Array.isArray(p.lines)) return null;
    if (!p.lines.some((l) => l && l.product)) return null;
    return p.billDate === v.kept_on ? { ...p, billDate: today } : p;
  } catch {
    return null;
  }
}

/** A header from a held or kept record; the customer and doctor are looked up by the caller. */
export function headerFromPayload(
  p: HeldBillPayload,
  found: { customer: Customer | null; doctor: Doctor | null },
  salesmanOnScreen: string,
): BillHeader {
  return {
    billDate: p.billDate || todayText(),
    customer: found.customer,
    walkInName: p.walkInName ?? "",
    walkInPhone: p.walkInPhone ?? "",
    doctor: found.doctor,
    prescriptionNo: p.prescriptionNo ?? "",
    prescriptionDate: p.prescriptionDate ?? "",
    patientName: p.patientName ?? "",
    patientAddress: p.patientAddress ?? "",
    paymentMode: p.paymentMode || "CASH",
    receivedText: p.paymentReceivedRaw ?? "",
    receivedEdited: receivedWasTyped(p),
    paymentRef: p.paymentRef ?? "",
    notes: p.notes ?? "",
    salesmanId: p.salesmanId ?? salesmanOnScreen,
  };
}

/**
 * Whether a held or kept record's "Received" was typed by hand. A record
 * that does not say (kept before this was recorded, or an amended bill's
 * prefill) counts as typed only
 * when its amount is not the one the screen itself would have put there:
 * empty, or the record's own grand total.
 */
export function receivedWasTyped(
  p: Pick<HeldBillPayload, "paymentMode" | "paymentReceivedRaw" | "paymentReceivedTyped" | "lines">,
): boolean {
  if (typeof p.paymentReceivedTyped === "boolean") return p.paymentReceivedTyped;
  const text = (p.paymentReceivedRaw ?? "").trim();
  if (text === "") return false;
  const mode = p.paymentMode || "CASH";
  const lines = linesFromPayload(p);
  return ![false, true].some((inter) => text === followedReceived(mode, showAmount(computeDraftTotals(lines, inter).grandTotal)));
}

/** The links of a held or kept record. */
export function linksFromPayload(p: HeldBillPayload): BillLinks {
  return {
    estimateId: p.estimateId ?? null,
    amend: p.amendBillId ? { billId: p.amendBillId, billNo: p.amendBillNo ?? "" } : null,
  };
}

export type LineField = "pack_qty" | "pack_rate" | "discount_pct" | "gst_rate";

const FIELD_NAMES: Record<LineField, string> = { pack_qty: "Qty", pack_rate: "Rate", discount_pct: "Disc %", gst_rate: "GST %" };

/**
 * Why a text typed into a line's field is refused there and then, or null
 * when it may stand: the quantity takes whole packs only, the rate, discount
 * and GST take plain non-negative numbers (no signs, no exponents).
 */
export function fieldRefusal(field: LineField, text: string): string | null {
  const t = text.trim();
  const name = FIELD_NAMES[field];
  if (field === "pack_qty") return /^\d*$/.test(t) ? null : `${name} must be a whole number of packs`;
  if (t.startsWith("-")) return `${name} cannot be negative`;
  if (!/^\d*\.?\d*$/.test(t)) return `${name} must be a number`;
  if (field !== "pack_rate" && t !== "" && t !== "." && Number(t) > 100) return `${name} cannot be over 100`;
  return null;
}

const unitWord = (unit: string, n: number) => (n === 1 || unit.length <= 2 || /s$/i.test(unit) ? unit : `${unit}s`);

/** A batch's stock as the counter counts it: whole packs, then loose units ("12 strips + 5 tabs"). */
export function stockInPacks(
  b: Pick<BatchForProduct, "stock_base" | "stock_packs" | "stock_loose">,
  p: Pick<Product, "pack_unit" | "base_unit" | "conv_pack_to_base"> | null,
): string {
  const base = p?.base_unit || "unit";
  if (!p || p.conv_pack_to_base <= 1) return `${b.stock_base} ${unitWord(p?.pack_unit || base, b.stock_base)}`;
  const pack = p.pack_unit || "pack";
  const packs = `${b.stock_packs} ${unitWord(pack, b.stock_packs)}`;
  return b.stock_loose > 0 ? `${packs} + ${b.stock_loose} ${unitWord(base, b.stock_loose)}` : packs;
}
