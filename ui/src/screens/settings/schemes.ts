// The schemes screen's rules: what a scheme applies to as the list says it,
// the form's fields from a stored scheme, and the record sent back.

import type { Scheme, SchemeInput } from "../../api/types";
import type { PickedProduct } from "../../components/picker/ProductPicker";

export const SCHEME_TYPES: [value: string, label: string][] = [
  ["flat_pct_product", "Specific product"],
  ["flat_pct_manufacturer", "All products from manufacturer"],
  ["flat_pct_all", "All products (everything in the store)"],
];

/** What a scheme applies to, as the list says it. */
export function schemeTargets(s: Pick<Scheme, "scheme_type" | "product_name" | "manufacturer">): string {
  switch (s.scheme_type) {
    case "flat_pct_product":
      return `Product · ${s.product_name || "—"}`;
    case "flat_pct_manufacturer":
      return `Manufacturer · ${s.manufacturer || "—"}`;
    case "flat_pct_all":
      return "All products";
    default:
      return s.scheme_type;
  }
}

/** The form as typed: dates and the description empty when not given. */
export interface SchemeFields {
  name: string;
  description: string;
  type: string;
  pct: string;
  product: PickedProduct | null;
  maker: string;
  from: string;
  to: string;
  active: boolean;
}

/** A new scheme's form (a product scheme at 5%, active), or a stored one's. */
export function schemeFieldsFrom(scheme: Scheme | null): SchemeFields {
  return {
    name: scheme?.name ?? "",
    description: scheme?.description ?? "",
    type: scheme?.scheme_type ?? "flat_pct_product",
    pct: scheme?.discount_pct ?? "5",
    product: scheme?.product_id ? { id: scheme.product_id, name: scheme.product_name ?? "" } : null,
    maker: scheme?.manufacturer ?? "",
    from: scheme?.valid_from ?? "",
    to: scheme?.valid_to ?? "",
    active: scheme?.is_active ?? true,
  };
}

/**
 * The record sent: only the target the type uses (a product or a
 * manufacturer, neither for all products), blanks as null. The notes are not
 * on the form: an edit keeps the stored ones.
 */
export function schemeInput(f: SchemeFields, scheme: Scheme | null): SchemeInput {
  return {
    name: f.name,
    description: f.description === "" ? null : f.description,
    scheme_type: f.type,
    product_id: f.type === "flat_pct_product" ? (f.product?.id ?? null) : null,
    manufacturer: f.type === "flat_pct_manufacturer" ? f.maker : null,
    discount_pct: f.pct,
    valid_from: f.from === "" ? null : f.from,
    valid_to: f.to === "" ? null : f.to,
    is_active: f.active,
    notes: scheme?.notes ?? null,
  };
}
