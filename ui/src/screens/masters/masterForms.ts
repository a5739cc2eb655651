// The form checks of the master sheets and the records they send. Every
// field of a form is held as text (check boxes as flags); the checks trim the
// texts, and an empty optional text is sent as null.

import { z } from "../../lib/zod";
import { isDecimalText } from "../../lib/decimal";
import type {
  BankAccountInput,
  CustomerInput,
  DoctorInput,
  RackInput,
  SalesmanInput,
  SupplierInput,
} from "../../api/types";

export const INVALID = "Invalid input";
const EMAIL = z.email();

const text = (max: number) => z.string().trim().max(max, INVALID);
const name = z.string().trim().min(1, "Name is required").max(120, INVALID);
const phone = z
  .string()
  .trim()
  .refine((v) => v === "" || /^[0-9+\-\s]{6,20}$/.test(v), "Invalid phone");
const email = z
  .string()
  .trim()
  .refine((v) => v === "" || EMAIL.safeParse(v).success, "Invalid email");
const gstin = z
  .string()
  .trim()
  .refine((v) => v === "" || v.length === 15, "GSTIN must be exactly 15 characters");
const stateCode = z
  .string()
  .trim()
  .refine((v) => v === "" || /^\d{2}$/.test(v), "State code must be 2 digits");
const date = z
  .string()
  .trim()
  .refine((v) => v === "" || /^\d{4}-\d{2}-\d{2}$/.test(v), INVALID);
const signedAmount = (message: string) =>
  z
    .string()
    .trim()
    .refine((v) => v === "" || isDecimalText(v), message);

/** Empty text → null. */
export const orNull = (v: string): string | null => (v === "" ? null : v);

/** The state code a GSTIN implies: its first two characters when both are digits and it has at least two. */
export function stateFromGstin(gstinText: string): string | null {
  const t = gstinText.trim();
  return t.length >= 2 && /^\d{2}/.test(t) ? t.slice(0, 2) : null;
}

// ---- supplier ---------------------------------------------------------------

export const supplierSchema = z.object({
  name,
  phone,
  gstin,
  state_code: stateCode,
  email,
  drug_license_no: text(60),
  drug_license_expiry: date,
  opening_balance: signedAmount("Must be a number (e.g. 0 or 1234.50)"),
  payment_terms_days: z
    .string()
    .trim()
    .regex(/^\d+$/, INVALID)
    .refine((v) => Number(v) <= 365, INVALID),
  address: text(500),
  notes: text(500),
});
export type SupplierForm = z.input<typeof supplierSchema>;

export const supplierDefaults: SupplierForm = {
  name: "",
  phone: "",
  gstin: "",
  state_code: "",
  email: "",
  drug_license_no: "",
  drug_license_expiry: "",
  opening_balance: "0",
  payment_terms_days: "0",
  address: "",
  notes: "",
};

export function supplierInput(v: z.output<typeof supplierSchema>): SupplierInput {
  return {
    name: v.name,
    gstin: orNull(v.gstin),
    state_code: orNull(v.state_code),
    address: orNull(v.address),
    phone: orNull(v.phone),
    email: orNull(v.email),
    drug_license_no: orNull(v.drug_license_no),
    drug_license_expiry: orNull(v.drug_license_expiry),
    opening_balance: orNull(v.opening_balance),
    payment_terms_days: Number(v.payment_terms_days),
    notes: orNull(v.notes),
  };
}

// ---- customer ---------------------------------------------------------------

export const customerSchema = z.object({
  name,
  phone,
  email,
  date_of_birth: date,
  gstin,
  state_code: stateCode,
  opening_balance: signedAmount("Must be a number"),
  credit_limit: z
    .string()
    .trim()
    .refine((v) => v === "" || (isDecimalText(v) && !v.startsWith("-")), "Must be a non-negative number"),
  address: text(500),
  notes: text(500),
});
export type CustomerForm = z.input<typeof customerSchema>;

export const customerDefaults: CustomerForm = {
  name: "",
  phone: "",
  email: "",
  date_of_birth: "",
  gstin: "",
  state_code: "",
  opening_balance: "0",
  credit_limit: "0",
  address: "",
  notes: "",
};

export function customerInput(v: z.output<typeof customerSchema>): CustomerInput {
  return {
    name: v.name,
    phone: orNull(v.phone),
    email: orNull(v.email),
    address: orNull(v.address),
    gstin: orNull(v.gstin),
    state_code: orNull(v.state_code),
    date_of_birth: orNull(v.date_of_birth),
    opening_balance: orNull(v.opening_balance),
    credit_limit: orNull(v.credit_limit),
    notes: orNull(v.notes),
  };
}

// ---- doctor -------------------------------------------------------------------

export const doctorSchema = z.object({
  name,
  registration_no: text(60),
  hospital_or_clinic: text(120),
  phone,
  notes: text(500),
});
export type DoctorForm = z.input<typeof doctorSchema>;

export const doctorDefaults: DoctorForm = { name: "", registration_no: "", hospital_or_clinic: "", phone: "", notes: "" };

export function doctorInput(v: z.output<typeof doctorSchema>): DoctorInput {
  return {
    name: v.name,
    registration_no: orNull(v.registration_no),
    hospital_or_clinic: orNull(v.hospital_or_clinic),
    phone: orNull(v.phone),
    notes: orNull(v.notes),
  };
}

// ---- rack -----------------------------------------------------------------------

export const rackSchema = z.object({
  code: z
    .string()
    .trim()
    .min(1, "Code is required")
    .regex(/^[A-Za-z0-9_-]*$/, "Letters, digits, _ or -")
    .max(20, INVALID),
  label: z.string().trim().min(1, "Label is required").max(60, INVALID),
  description: text(200),
});
export type RackForm = z.input<typeof rackSchema>;

export const rackDefaults: RackForm = { code: "", label: "", description: "" };

export function rackInput(v: z.output<typeof rackSchema>): RackInput {
  return { code: v.code, label: v.label, description: orNull(v.description) };
}

// ---- salesman and bank account: no checks of their own, sent as held ------------

export const salesmanSchema = z.object({
  name: z.string(),
  commission_pct: z.string(),
  phone: z.string(),
  email: z.string(),
  notes: z.string(),
  is_active: z.boolean(),
});
export type SalesmanForm = z.input<typeof salesmanSchema>;

export const salesmanDefaults: SalesmanForm = {
  name: "",
  commission_pct: "0",
  phone: "",
  email: "",
  notes: "",
  is_active: true,
};

/** Touched fields always go as typed (an emptied phone is ""); an untouched empty one goes as null. */
type Touched = Partial<Record<string, boolean | undefined>>;
const asHeld = (v: string, touched: boolean | undefined): string | null => (v === "" && !touched ? null : v);

export function salesmanInput(v: SalesmanForm, touched: Touched = {}): SalesmanInput {
  return {
    name: v.name,
    phone: asHeld(v.phone, touched.phone),
    email: asHeld(v.email, touched.email),
    commission_pct: v.commission_pct,
    is_active: v.is_active,
    notes: asHeld(v.notes, touched.notes),
  };
}

export const bankSchema = z.object({
  name: z.string(),
  bank_name: z.string(),
  account_no: z.string(),
  ifsc: z.string(),
  branch_addr: z.string(),
  opening_balance: z.string(),
  is_active: z.boolean(),
  notes: z.string(),
});
export type BankForm = z.input<typeof bankSchema>;

export const bankDefaults: BankForm = {
  name: "",
  bank_name: "",
  account_no: "",
  ifsc: "",
  branch_addr: "",
  opening_balance: "0",
  is_active: true,
  notes: "",
};

export function bankInput(v: BankForm, touched: Touched = {}): BankAccountInput {
  return {
    name: v.name,
    bank_name: asHeld(v.bank_name, touched.bank_name),
    account_no: asHeld(v.account_no, touched.account_no),
    ifsc: asHeld(v.ifsc, touched.ifsc),
    branch_addr: asHeld(v.branch_addr, touched.branch_addr),
    opening_balance: v.opening_balance,
    is_active: v.is_active,
    notes: asHeld(v.notes, touched.notes),
  };
}

/** A record's texts as form texts: null and absent become "". */
export function formTexts<F extends Record<string, unknown>>(defaults: F, row: Record<string, unknown>): F {
  const out: Record<string, unknown> = { ...defaults };
  for (const k of Object.keys(defaults)) {
    const v = row[k];
    if (typeof defaults[k] === "boolean") out[k] = v === undefined || v === null ? defaults[k] : Boolean(v);
    else out[k] = v === undefined || v === null ? "" : String(v);
  }
  return out as F;
}
