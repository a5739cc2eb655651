// The product sheet's checks and the record it sends.

import { z } from "../../lib/zod";
import type { Product, ProductInput } from "../../api/types";
import { INVALID, orNull } from "./masterForms";

const text = (max: number) => z.string().trim().max(max, INVALID);

/** A whole number of at least `min`: below it says so, a fraction or an empty field is "Invalid input". */
const whole = (min: number, below: string) =>
  z
    .string()
    .trim()
    .regex(/^-?\d+$/, INVALID)
    .refine((v) => Number(v) >= min, below);

export const REFILL_DAYS_MESSAGE = "Enter whole days from 1 to 365";
const refillDaysOk = (v: string) => /^\d+$/.test(v.trim()) && Number(v) >= 1 && Number(v) <= 365;

export const productSchema = z
  .object({
  name: z.string().trim().min(1, "Name is required").max(120, INVALID),
  generic_name: text(120),
  manufacturer: text(120),
  pack_label: text(60),
  hsn_code: z.string().trim().min(1, "HSN code is required").max(20, INVALID),
  gst_rate: z
    .string()
    .trim()
    .min(1, "GST rate is required")
    .regex(/^\d+(\.\d+)?$/, "Must be a number")
    .refine((v) => Number(v) <= 28, "Must be ≤ 28"),
  schedule: z.enum(["", "OTC", "G", "H", "H1", "X"]),
  is_narcotic: z.boolean(),
  is_refrigerated: z.boolean(),
  is_active: z.boolean(),
  base_unit: z.string().min(1, "Base unit is required"),
  pack_unit: text(20),
  conv_pack_to_base: whole(1, "Must be ≥ 1"),
  box_unit: text(20),
  conv_box_to_base: whole(1, "Must be ≥ 1"),
  reorder_level_base: whole(0, "Cannot be negative"),
  default_rack_id: z.string(),
  default_supplier_id: z.string(),
  barcode: text(40),
  notes: text(500),
  // Taken regularly: its buyers come up on the refill reminders this many days after each purchase.
  is_chronic: z.boolean(),
  refill_days: z.string(),
})
  .superRefine((v, ctx) => {
    if (v.is_chronic && !refillDaysOk(v.refill_days)) {
      ctx.addIssue({ code: "custom", path: ["refill_days"], message: REFILL_DAYS_MESSAGE });
    }
  });
export type ProductForm = z.input<typeof productSchema>;

export const BASE_UNITS = ["tab", "cap", "ml", "g", "unit"];
export const SCHEDULES: [value: string, label: string][] = [
  ["", "— None / OTC —"],
  ["OTC", "OTC (over the counter)"],
  ["G", "Schedule G"],
  ["H", "Schedule H (prescription)"],
  ["H1", "Schedule H1 (restricted Rx)"],
  ["X", "Schedule X (controlled)"],
];

export const productDefaults: ProductForm = {
  name: "",
  generic_name: "",
  manufacturer: "",
  pack_label: "",
  hsn_code: "3004",
  gst_rate: "12",
  schedule: "",
  is_narcotic: false,
  is_refrigerated: false,
  is_active: true,
  base_unit: "tab",
  pack_unit: "strip",
  conv_pack_to_base: "10",
  box_unit: "box",
  conv_box_to_base: "100",
  reorder_level_base: "0",
  default_rack_id: "",
  default_supplier_id: "",
  barcode: "",
  notes: "",
  is_chronic: false,
  refill_days: "30",
};

const str = (v: string | number | null | undefined) => (v === null || v === undefined ? "" : String(v));

export function productToForm(p: Product): ProductForm {
  return {
    name: p.name,
    generic_name: str(p.generic_name),
    manufacturer: str(p.manufacturer),
    pack_label: str(p.pack_label),
    hsn_code: p.hsn_code,
    gst_rate: str(p.gst_rate),
    schedule: (["OTC", "G", "H", "H1", "X"].includes(p.schedule ?? "") ? p.schedule : "") as ProductForm["schedule"],
    is_narcotic: p.is_narcotic,
    is_refrigerated: p.is_refrigerated,
    is_active: p.is_active,
    base_unit: p.base_unit,
    pack_unit: str(p.pack_unit),
    conv_pack_to_base: str(p.conv_pack_to_base),
    box_unit: str(p.box_unit),
    conv_box_to_base: p.conv_box_to_base === null ? "1" : str(p.conv_box_to_base),
    reorder_level_base: p.reorder_level_base === null ? "0" : str(p.reorder_level_base),
    default_rack_id: str(p.default_rack_id),
    default_supplier_id: str(p.default_supplier_id),
    barcode: str(p.barcode),
    notes: str(p.notes),
    is_chronic: p.is_chronic ?? false,
    refill_days: str(p.refill_days ?? 30),
  };
}

export function productInput(v: z.output<typeof productSchema>): ProductInput {
  return {
    name: v.name,
    generic_name: orNull(v.generic_name),
    manufacturer: orNull(v.manufacturer),
    hsn_code: v.hsn_code,
    gst_rate: v.gst_rate,
    schedule: orNull(v.schedule),
    is_narcotic: v.is_narcotic,
    is_refrigerated: v.is_refrigerated,
    pack_label: orNull(v.pack_label),
    base_unit: v.base_unit,
    pack_unit: orNull(v.pack_unit),
    conv_pack_to_base: Number(v.conv_pack_to_base),
    box_unit: orNull(v.box_unit),
    conv_box_to_base: Number(v.conv_box_to_base),
    reorder_level_base: Number(v.reorder_level_base),
    default_rack_id: orNull(v.default_rack_id),
    default_supplier_id: orNull(v.default_supplier_id),
    barcode: orNull(v.barcode),
    is_active: v.is_active,
    notes: orNull(v.notes),
    is_chronic: v.is_chronic,
    // Unmarked, the stored interval stays for the day the medicine is marked again.
    ...(v.is_chronic ? { refill_days: Number(v.refill_days.trim()) } : {}),
  };
}

/** The product as it stands, as the input that saves it unchanged (with the changes given). */
export function productAsInput(p: Product, changes: Partial<ProductInput> = {}): ProductInput {
  const rest = p;
  const input: ProductInput = {
    name: rest.name,
    generic_name: rest.generic_name,
    manufacturer: rest.manufacturer,
    hsn_code: rest.hsn_code,
    gst_rate: rest.gst_rate,
    schedule: rest.schedule,
    is_narcotic: rest.is_narcotic,
    is_refrigerated: rest.is_refrigerated,
    pack_label: rest.pack_label,
    base_unit: rest.base_unit,
    pack_unit: rest.pack_unit,
    conv_pack_to_base: rest.conv_pack_to_base,
    box_unit: rest.box_unit,
    conv_box_to_base: rest.conv_box_to_base,
    reorder_level_base: rest.reorder_level_base,
    default_rack_id: rest.default_rack_id,
    default_supplier_id: rest.default_supplier_id,
    barcode: rest.barcode,
    is_active: rest.is_active,
    notes: rest.notes,
  };
  return { ...input, ...changes };
}
