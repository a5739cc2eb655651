import { describe, expect, it } from "vitest";
import { customerDefaults, customerSchema, supplierDefaults, supplierSchema } from "./masterForms";

// Amount fields accept what the backend stores and nothing it refuses.
describe("amount fields in the party sheets", () => {
  const customer = (fields: Partial<typeof customerDefaults>) =>
    customerSchema.safeParse({ ...customerDefaults, name: "Meena", ...fields });
  const supplier = (fields: Partial<typeof supplierDefaults>) =>
    supplierSchema.safeParse({ ...supplierDefaults, name: "Zeta", ...fields });

  it.each<[text: string, opening: boolean, limit: boolean]>([
    ["", true, true],
    ["0", true, true],
    ["1234.50", true, true],
    [" 12 ", true, true],
    [".5", true, true],
    ["-250", true, false],
    ["1e3", false, false],
    ["1.5e3", false, false],
    ["0x10", false, false],
    ["1,000", false, false],
    ["Infinity", false, false],
    ["12.3.4", false, false],
  ])("%j: opening balance %s, credit limit %s", (text, opening, limit) => {
    expect(customer({ opening_balance: text }).success).toBe(opening);
    expect(supplier({ opening_balance: text }).success).toBe(opening);
    expect(customer({ credit_limit: text }).success).toBe(limit);
  });
});
