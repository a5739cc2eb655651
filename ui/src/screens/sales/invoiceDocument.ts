import type { Bill, BillLine, Branch, Customer, Doctor } from "../../api/types";
import { readDecimal } from "../../lib/decimal";
import { formatRupees } from "../../lib/money";

/**
 * The GST tax invoice of a bill (the credit note of a sales return) as the A4 sheet shows it, by the same rules
 * as the invoice PDF the backend draws (domain/printing/invoice_document):
 * the store's name, address, GSTIN, state and drug licence; the buyer's
 * address, GSTIN and state when the bill has a customer on record; the
 * place of supply; the prescription; per line the HSN and the tax split;
 * the grand total in words. Money stays the stored text.
 */
export interface InvoiceParty {
  name: string;
  address: string | null;
  phone: string | null;
  gstin: string | null;
  /** "Karnataka (29)" */
  state: string | null;
  drugLicenseNo: string | null;
}

export interface InvoiceLine {
  line: BillLine;
  /** The product's name, "Item" when it has none. */
  description: string;
  schedule: string | null;
  /** The product's HSN code from the bill line; "" when it has none. */
  hsn: string;
}

/**
 * A sales return as a credit note: the sale bill it goes against and where the money went, as the return's notes
 * record them (returns made before the date and the money were noted fall back on the sale bill and the mode).
 */
export interface CreditNote {
  originalBillId: string | null;
  originalBillNo: string | null;
  originalBillDate: string | null;
  /** Taken off what the customer owes on the sale. */
  credited: string;
  /** Paid back to the customer in cash or to the bank. */
  refunded: string;
  /** The sale's payment mode; "CASH" for a credit sale. */
  refundedBy: string;
}

export interface InvoiceDocument {
  /** "TAX INVOICE", or "CREDIT NOTE" for a sales return. */
  title: string;
  billNo: string;
  billDate: string;
  /** "CANCELLED" */
  mark: string | null;
  /** A sales return's particulars; null for a sale. */
  creditNote: CreditNote | null;
  supplier: InvoiceParty;
  buyer: InvoiceParty;
  /** A customer of the store's books (not a name typed on the bill). */
  buyerOnRecord: boolean;
  placeOfSupply: string | null;
  isInterState: boolean;
  doctorName: string | null;
  doctorRegistrationNo: string | null;
  prescriptionNo: string | null;
  prescriptionDate: string | null;
  patientName: string | null;
  patientAddress: string | null;
  lines: InvoiceLine[];
  /** "Rupees One Lakh Twenty Thousand Only" */
  amountInWords: string;
}

const STATES: Record<string, string> = {
  "01": "Jammu and Kashmir", "02": "Himachal Pradesh", "03": "Punjab", "04": "Chandigarh", "05": "Uttarakhand",
  "06": "Haryana", "07": "Delhi", "08": "Rajasthan", "09": "Uttar Pradesh", "10": "Bihar", "11": "Sikkim",
  "12": "Arunachal Pradesh", "13": "Nagaland", "14": "Manipur", "15": "Mizoram", "16": "Tripura", "17": "Meghalaya",
  "18": "Assam", "19": "West Bengal", "20": "Jharkhand", "21": "Odisha", "22": "Chhattisgarh", "23": "Madhya Pradesh",
  "24": "Gujarat", "26": "Dadra and Nagar Haveli and Daman and Diu", "27": "Maharashtra", "29": "Karnataka",
  "30": "Goa", "31": "Lakshadweep", "32": "Kerala", "33": "Tamil Nadu", "34": "Puducherry",
  "35": "Andaman and Nicobar Islands", "36": "Telangana", "37": "Andhra Pradesh", "38": "Ladakh",
  "97": "Other Territory",
};

/** A text with something in it, or null. */
function nonBlank(v: unknown): string | null {
  if (v == null) return null;
  const s = String(v);
  return s.trim() === "" ? null : s;
}

/** "29" gives "Karnataka"; null for a code that is not a GST state code. */
export function gstStateName(code: string): string | null {
  return Object.prototype.hasOwnProperty.call(STATES, code) ? STATES[code] : null;
}

/** A state as the invoice names it: "Karnataka (29)", or the code alone when it is not a GST state code. */
export function stateText(code: string | null): string | null {
  if (code == null || code.trim() === "") return null;
  const c = code.trim();
  const name = gstStateName(c);
  return name ? `${name} (${c})` : c;
}

/** The state code a GSTIN starts with, or null. */
function gstinState(gstin: string | null): string | null {
  const g = gstin?.trim() ?? "";
  return /^\d\d/.test(g) ? g.slice(0, 2) : null;
}

const ONES = ["", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine", "Ten", "Eleven", "Twelve",
  "Thirteen", "Fourteen", "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"];
const TENS = ["", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"];

function belowHundred(n: number): string {
  if (n < 20) return ONES[n];
  return TENS[Math.floor(n / 10)] + (n % 10 ? ` ${ONES[n % 10]}` : "");
}

/** A whole number in words, Indian style; the crores counted the same way ("One Hundred Crore"). */
function wholeInWords(n: bigint): string {
  if (n === 0n) return "Zero";
  const words: string[] = [];
  const crore = n / 10000000n;
  let rest = Number(n % 10000000n);
  if (crore > 0n) words.push(`${wholeInWords(crore)} Crore`);
  const parts: [number, string][] = [[100000, "Lakh"], [1000, "Thousand"]];
  for (const [unit, name] of parts) {
    const k = Math.floor(rest / unit);
    rest %= unit;
    if (k) words.push(`${belowHundred(k)} ${name}`);
  }
  const hundred = Math.floor(rest / 100);
  rest %= 100;
  if (hundred) words.push(`${ONES[hundred]} Hundred`);
  if (rest) words.push(belowHundred(rest));
  return words.join(" ");
}

/**
 * A rupee amount in words, Indian style: "1906508.50" gives "Rupees Nineteen Lakh Six Thousand Five Hundred
 * Eight and Fifty Paise Only"; paise rounded half up to two places; "" for a text that is not a plain decimal.
 */
export function rupeesInWords(amount: string): string {
  if (amount.startsWith("-")) return `Minus ${rupeesInWords(amount.slice(1))}`;
  const m = /^(\d*)(?:\.(\d*))?$/.exec(amount);
  if (!m || (m[1] === "" && (m[2] ?? "") === "")) return "";
  const whole = m[1].replace(/^0+(?=\d)/, "");
  if (whole.length > 18) return "";
  let rupees = whole === "" ? 0n : BigInt(whole);
  const frac = m[2] ?? "";
  let paise = 0;
  if (frac !== "") {
    paise = Number(frac.slice(0, 2).padEnd(2, "0"));
    if (frac.length > 2 && frac[2] >= "5") paise += 1;
    if (paise === 100) {
      paise = 0;
      rupees += 1n;
    }
  }
  return `Rupees ${wholeInWords(rupees)}${paise ? ` and ${belowHundred(paise)} Paise` : ""} Only`;
}

/** A text field of a JSON object, or null. */
function textField(o: Record<string, unknown>, key: string): string | null {
  const v = o[key];
  return typeof v === "string" && v.trim() !== "" ? v : null;
}

/** The credit note of a sales return from its notes; `originalBill` gives the sale's date when the notes do not. */
export function creditNote(bill: Bill, originalBill?: Bill | null): CreditNote {
  let notes: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(bill.notes ?? "");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) notes = parsed as Record<string, unknown>;
  } catch {
    // Notes that are not JSON name no sale bill.
  }
  const mode = String(bill.payment_mode ?? "").toUpperCase();
  let credited = textField(notes, "credited");
  let refunded = textField(notes, "refunded");
  if (credited == null && refunded == null) {
    credited = mode === "CREDIT" ? String(bill.grand_total) : "0";
    refunded = mode === "CREDIT" ? "0" : String(bill.grand_total);
  }
  const originalBillId = textField(notes, "original_bill_id");
  const originalBillNo = textField(notes, "original_bill_no");
  const saleDate = originalBill && originalBill.id === originalBillId ? nonBlank(originalBill.bill_date) : null;
  return {
    originalBillId,
    originalBillNo,
    originalBillDate: originalBillNo ? (textField(notes, "original_bill_date") ?? saleDate) : null,
    credited: credited ?? "0",
    refunded: refunded ?? "0",
    refundedBy: mode === "CREDIT" ? "CASH" : String(bill.payment_mode ?? ""),
  };
}

/**
 * Where a return's money went, worded for the customer: "Refunded to the customer: ₹3,520.00 (CASH)" and/or
 * "Credited to the customer's account: ₹1,000.00" (a refund of nothing when neither is above zero).
 */
export function creditNoteMoney(c: CreditNote): string[] {
  const credited = readDecimal(c.credited).gt(0);
  const out: string[] = [];
  if (readDecimal(c.refunded).gt(0) || !credited)
    out.push(`Refunded to the customer: ${formatRupees(c.refunded)} (${c.refundedBy})`);
  if (credited) out.push(`Credited to the customer's account: ${formatRupees(c.credited)}`);
  return out;
}

/** "Against invoice INV/25-26/00042 dated 2026-04-01", or null when the return names no sale bill. */
export function againstText(c: CreditNote, showDate: (d: string) => string = (d) => d): string | null {
  if (!c.originalBillNo) return null;
  return `Against invoice ${c.originalBillNo}${c.originalBillDate ? ` dated ${showDate(c.originalBillDate)}` : ""}`;
}

export interface InvoiceSources {
  bill: Bill;
  /** A return's sale bill, for its date when the return's notes lack it. */
  originalBill?: Bill | null;
  store?: Branch | null;
  /** The bill's customer, when it has one on record. */
  customer?: Customer | null;
  /** The bill's doctor, when it names one. */
  doctor?: Doctor | null;
}

export function invoiceDocument({ bill, store, customer, doctor, originalBill }: InvoiceSources): InvoiceDocument {
  const supplierGstin = nonBlank(store?.gstin);
  const supplier: InvoiceParty = {
    name: nonBlank(store?.name) ?? "Medical Store",
    address: nonBlank(store?.address),
    phone: nonBlank(store?.phone),
    gstin: supplierGstin,
    state: stateText(nonBlank(store?.state_code) ?? gstinState(supplierGstin)),
    drugLicenseNo: nonBlank(store?.drug_license_no),
  };
  const onRecord = !!bill.customer_id && !!customer;
  const buyerGstin = onRecord ? nonBlank(customer.gstin) : null;
  const buyer: InvoiceParty = {
    name: nonBlank(bill.customer_name_snapshot) ?? "Walk-in",
    address: onRecord ? nonBlank(customer.address) : null,
    phone: nonBlank(bill.customer_phone_snapshot),
    gstin: buyerGstin,
    state: stateText((onRecord ? nonBlank(customer.state_code) : null) ?? gstinState(buyerGstin)),
    drugLicenseNo: null,
  };
  const isReturn = bill.bill_type === "RETURN";
  return {
    title: isReturn ? "CREDIT NOTE" : "TAX INVOICE",
    billNo: bill.bill_no,
    billDate: bill.bill_date,
    mark: bill.status === "CANCELLED" ? "CANCELLED" : null,
    creditNote: isReturn ? creditNote(bill, originalBill) : null,
    supplier,
    buyer,
    buyerOnRecord: onRecord,
    placeOfSupply: bill.is_inter_state ? buyer.state : supplier.state,
    isInterState: bill.is_inter_state,
    doctorName: nonBlank(bill.doctor_name),
    doctorRegistrationNo: bill.doctor_id && doctor ? nonBlank(doctor.registration_no) : null,
    prescriptionNo: nonBlank(bill.prescription_no),
    prescriptionDate: nonBlank(bill.prescription_date),
    patientName: nonBlank(bill.patient_name),
    patientAddress: nonBlank(bill.patient_address),
    lines: bill.lines.map((line) => ({
      line,
      description: nonBlank(line.product_name) ?? "Item",
      schedule: nonBlank(line.schedule),
      hsn: nonBlank(line.hsn_code) ?? "",
    })),
    amountInWords: rupeesInWords(String(bill.grand_total)),
  };
}

/** The prescriber as the invoice names him: "Dr. Rao (Reg. no. MMC-1)". */
export function prescriberText(doc: InvoiceDocument): string | null {
  if (!doc.doctorName) return null;
  return doc.doctorRegistrationNo ? `${doc.doctorName} (Reg. no. ${doc.doctorRegistrationNo})` : doc.doctorName;
}
