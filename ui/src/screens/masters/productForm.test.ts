import { describe, expect, it } from "vitest";
import type { Product } from "../../api/types";
import { productDefaults, productInput, productSchema, productToForm, REFILL_DAYS_MESSAGE, type ProductForm } from "./productForm";

const form = (fields: Partial<ProductForm>) => productSchema.safeParse({ ...productDefaults, name: "Metformin 500", ...fields });
const refillError = (fields: Partial<ProductForm>) => {
  const r = form(fields);
  return r.success ? null : (r.error.issues.find((i) => i.path[0] === "refill_days")?.message ?? null);
};

describe("a chronic medicine's refill interval", () => {
  // [refill days typed, accepted when chronic]
  it.each<[string, boolean]>([
    ["1", true],
    ["30", true],
    [" 365 ", true],
    ["0", false],
    ["366", false],
    ["2.5", false],
    ["-7", false],
    ["", false],
    ["1e2", false],
  ])("%j: %s", (days, ok) => {
    expect(refillError({ is_chronic: true, refill_days: days })).toBe(ok ? null : REFILL_DAYS_MESSAGE);
    // Not chronic: the interval is not asked for, whatever the field holds.
    expect(refillError({ is_chronic: false, refill_days: days })).toBeNull();
  });

  it("is sent only for a chronic medicine; unmarked, the stored interval is kept", () => {
    const chronic = productInput(productSchema.parse({ ...productDefaults, name: "A", is_chronic: true, refill_days: " 45 " }));
    expect(chronic).toMatchObject({ is_chronic: true, refill_days: 45 });
    const plain = productInput(productSchema.parse({ ...productDefaults, name: "B", refill_days: "junk" }));
    expect(plain.is_chronic).toBe(false);
    expect("refill_days" in plain).toBe(false);
  });

  it("a stored product opens with its mark and interval", () => {
    const stored = { ...productInput(productSchema.parse({ ...productDefaults, name: "C" })), is_chronic: true, refill_days: 28 };
    const f = productToForm({ ...stored, id: "p1", rack_code: null, rack_label: null, branch_id: "b", created_at: "", updated_at: "" } as Product);
    expect([f.is_chronic, f.refill_days]).toEqual([true, "28"]);
  });
});
