import { z } from "../lib/zod";
import type { StoreSetupInput } from "../api/types";

const INVALID = "Invalid input";
const EMAIL = z.email();

const isEmail = (v: string) => EMAIL.safeParse(v).success;
const optional = (max: number) => z.string().trim().max(max, INVALID);

/** The setup wizard's form. Texts are trimmed before they are checked, except the two passwords. */
export const setupSchema = z
  .object({
    name: z.string().trim().min(1, "Store name is required").max(120, INVALID),
    code: z
      .string()
      .trim()
      .min(1, "Branch code is required")
      .max(20, INVALID)
      .regex(/^[A-Za-z0-9_-]*$/, "Letters, digits, _ or - only"),
    owner_name: optional(120),
    phone: z
      .string()
      .trim()
      .max(20, INVALID)
      .refine((v) => v === "" || /^[0-9+\-\s]{6,20}$/.test(v), "Invalid phone number"),
    email: z
      .string()
      .trim()
      .refine((v) => v === "" || isEmail(v), "Invalid email"),
    gstin: z
      .string()
      .trim()
      .refine((v) => v === "" || v.length === 15, "GSTIN must be exactly 15 characters"),
    state_code: z
      .string()
      .trim()
      .refine((v) => v === "" || /^\d{2}$/.test(v), "State code must be 2 digits"),
    drug_license_no: optional(60),
    drug_license_expiry: z
      .string()
      .trim()
      .refine((v) => v === "" || /^\d{4}-\d{2}-\d{2}$/.test(v), INVALID),
    address: optional(500),
    admin_username: z
      .string()
      .trim()
      .min(2, "Username is required")
      .max(40, INVALID)
      .regex(/^[A-Za-z0-9_.]*$/, "Letters, digits, _ or . only"),
    admin_full_name: z.string().trim().min(2, "Full name is required").max(120, INVALID),
    admin_email: z
      .string()
      .trim()
      .min(3, "Email is required")
      .refine((v) => v.length < 3 || isEmail(v), "Invalid email"),
    admin_password: z
      .string()
      .min(4, "Password must be at least 4 characters")
      .max(120, "Password must be at least 4 characters"),
    admin_password_confirm: z.string(),
    seed_catalog: z.boolean(),
  })
  .superRefine((v, ctx) => {
    if (v.admin_password_confirm !== v.admin_password) {
      ctx.addIssue({ code: "custom", path: ["admin_password_confirm"], message: "Passwords don't match" });
    }
  });

export type SetupFormInput = z.input<typeof setupSchema>;
export type SetupFormValues = z.output<typeof setupSchema>;

export const setupDefaults: SetupFormInput = {
  name: "",
  code: "MAIN",
  owner_name: "",
  phone: "",
  email: "",
  gstin: "",
  state_code: "",
  drug_license_no: "",
  drug_license_expiry: "",
  address: "",
  admin_username: "admin",
  admin_full_name: "",
  admin_email: "",
  admin_password: "",
  admin_password_confirm: "",
  seed_catalog: true,
};

/** The state code a GSTIN implies: its first two characters when both are digits. */
export function stateCodeFromGstin(gstin: string): string | null {
  const t = gstin.trim();
  return t.length >= 2 && /^\d{2}/.test(t) ? t.slice(0, 2) : null;
}

/** The request of complete_setup: the check box taken out, every empty text sent as null. */
export function setupRequest(v: SetupFormValues): StoreSetupInput {
  const { seed_catalog: _seed, ...fields } = v;
  const out = {} as Record<string, string | null>;
  for (const [k, val] of Object.entries(fields)) out[k] = val === "" ? null : val;
  return out as unknown as StoreSetupInput;
}
