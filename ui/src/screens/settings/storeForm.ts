// The store form's checks and the record it sends. Every field is held as
// text; the checks trim it, and an empty value is sent as null.

import { z } from "../../lib/zod";
import type { Branch, PolicyUpdate, StoreInfoUpdate } from "../../api/types";

const EMAIL = z.email();
const tooLong = (n: number) => `At most ${n} characters`;
const upTo = (n: number) => z.string().trim().max(n, tooLong(n));

export const storeSchema = z.object({
  name: z.string().trim().min(1, "Required").max(120, tooLong(120)),
  owner_name: upTo(120),
  phone: z
    .string()
    .trim()
    .refine((v) => v === "" || /^[0-9+\-\s]{6,20}$/.test(v), "Invalid phone"),
  email: z
    .string()
    .trim()
    .refine((v) => v === "" || EMAIL.safeParse(v).success, "Invalid email"),
  gstin: z
    .string()
    .trim()
    .refine((v) => v === "" || v.length === 15, "GSTIN must be 15 chars"),
  state_code: z
    .string()
    .trim()
    .refine((v) => v === "" || /^\d{2}$/.test(v), "Must be 2 digits"),
  drug_license_no: upTo(60),
  drug_license_expiry: z.string().trim(),
  address: upTo(500),
});

export type StoreForm = z.input<typeof storeSchema>;

/** The form's fields in the order they stand. */
export const STORE_FIELDS = [
  "name",
  "owner_name",
  "phone",
  "email",
  "gstin",
  "state_code",
  "drug_license_no",
  "drug_license_expiry",
  "address",
] as const satisfies readonly (keyof StoreForm)[];

/** The form filled from the stored branch; absent values as empty texts. */
export function storeFormFrom(b: Branch): StoreForm {
  const out = {} as StoreForm;
  for (const f of STORE_FIELDS) out[f] = b[f] ?? "";
  return out;
}

const orNull = (v: string): string | null => (v === "" ? null : v);

/** What `update_store_info` gets from checked (trimmed) values: empty texts as null. */
export function storeInput(v: z.output<typeof storeSchema>): StoreInfoUpdate {
  return {
    name: v.name,
    owner_name: orNull(v.owner_name),
    phone: orNull(v.phone),
    email: orNull(v.email),
    address: orNull(v.address),
    gstin: orNull(v.gstin),
    state_code: orNull(v.state_code),
    drug_license_no: orNull(v.drug_license_no),
    drug_license_expiry: orNull(v.drug_license_expiry),
  };
}

/** The state code a GSTIN gives: its first two characters when it has at least two and they are digits. */
export function stateFromGstin(gstin: string): string | null {
  const t = gstin.trim();
  return t.length >= 2 && /^\d\d/.test(t) ? t.slice(0, 2) : null;
}

/** The policy form as the page holds it: the month as its select's text. */
export interface PolicyForm {
  enforce_schedule_h_strict: boolean;
  allow_negative_stock: boolean;
  gst_rounding_scope: string;
  fy_start_month: string;
  invoice_prefix: string;
}

/** The policies shown until the store's own arrive. */
export const DEFAULT_POLICY: PolicyForm = {
  enforce_schedule_h_strict: true,
  allow_negative_stock: false,
  gst_rounding_scope: "LINE",
  fy_start_month: "4",
  invoice_prefix: "INV",
};

export function policyFrom(b: Branch | undefined): PolicyForm {
  if (!b) return DEFAULT_POLICY;
  return {
    enforce_schedule_h_strict: b.enforce_schedule_h_strict,
    allow_negative_stock: b.allow_negative_stock,
    gst_rounding_scope: b.gst_rounding_scope,
    fy_start_month: String(b.fy_start_month),
    invoice_prefix: b.invoice_prefix,
  };
}

/**
 * The policies are sent as chosen: the backend checks them (month 1 to 12,
 * a known rounding scope, a prefix) and says what is wrong.
 */
export const policySchema = z
  .object({
    enforce_schedule_h_strict: z.boolean(),
    allow_negative_stock: z.boolean(),
    gst_rounding_scope: z.string(),
    fy_start_month: z.string(),
    invoice_prefix: z.string(),
  })
  .transform((f): PolicyUpdate => ({ ...f, fy_start_month: Number(f.fy_start_month) }));

const MONTHS = [
  "January", "February", "March", "April", "May", "June",
  "July", "August", "September", "October", "November", "December",
];

/** The first-month choices: 1 to 12, April marked as the Indian financial year's. */
export const MONTH_OPTIONS = MONTHS.map((m, i) => ({
  value: String(i + 1),
  label: i === 3 ? "April (Indian FY)" : m,
}));
