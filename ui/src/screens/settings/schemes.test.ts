import { describe, expect, it } from "vitest";
import type { Scheme } from "../../api/types";
import { schemeFieldsFrom, schemeInput, schemeTargets } from "./schemes";

const STORED: Scheme = {
  id: "s1", branch_id: "b1", created_at: "", updated_at: "", name: "Cipla week", description: null,
  scheme_type: "flat_pct_product", product_id: "p1", product_name: "Crocin 650", manufacturer: null,
  discount_pct: "7.5", valid_from: "2026-04-01", valid_to: null, is_active: false, notes: "from the rep",
};

describe("schemes", () => {
  it.each([
    [{ scheme_type: "flat_pct_product", product_name: "Crocin 650", manufacturer: null }, "Product · Crocin 650"],
    [{ scheme_type: "flat_pct_product", product_name: null, manufacturer: null }, "Product · —"],
    [{ scheme_type: "flat_pct_manufacturer", product_name: null, manufacturer: "Cipla" }, "Manufacturer · Cipla"],
    [{ scheme_type: "flat_pct_manufacturer", product_name: null, manufacturer: "" }, "Manufacturer · —"],
    [{ scheme_type: "flat_pct_all", product_name: "stale", manufacturer: "stale" }, "All products"],
    [{ scheme_type: "qty_free", product_name: null, manufacturer: null }, "qty_free"],
  ])("lists %o as %j", (s, text) => {
    expect(schemeTargets(s)).toBe(text);
  });

  it.each([
    ["flat_pct_product", "p1", null],
    ["flat_pct_manufacturer", null, "Cipla"],
    ["flat_pct_all", null, null],
  ])("a %s scheme sends product %j and manufacturer %j", (type, productId, maker) => {
    const f = { ...schemeFieldsFrom(null), type, product: { id: "p1", name: "Crocin" }, maker: "Cipla" };
    const input = schemeInput(f, null);
    expect([input.product_id, input.manufacturer]).toEqual([productId, maker]);
  });

  it("sends blanks as null for a new scheme, and an edit round-trips keeping the stored notes", () => {
    const fresh = schemeInput({ ...schemeFieldsFrom(null), name: "Monsoon" }, null);
    expect(fresh).toMatchObject({ description: null, valid_from: null, valid_to: null, discount_pct: "5", is_active: true, notes: null });
    expect(schemeInput(schemeFieldsFrom(STORED), STORED)).toEqual({
      name: "Cipla week", description: null, scheme_type: "flat_pct_product", product_id: "p1", manufacturer: null,
      discount_pct: "7.5", valid_from: "2026-04-01", valid_to: null, is_active: false, notes: "from the rep",
    });
  });
});
