import { describe, expect, it } from "vitest";
import { setupDefaults, setupRequest, setupSchema, stateCodeFromGstin, type SetupFormInput } from "./setupSchema";

const valid: SetupFormInput = {
  ...setupDefaults,
  name: "Apna Medical",
  admin_full_name: "Asha Rao",
  admin_email: "asha@example.in",
  admin_password: "pass",
  admin_password_confirm: "pass",
};

function firstErrors(values: Partial<SetupFormInput>): Record<string, string> {
  const r = setupSchema.safeParse({ ...valid, ...values });
  const out: Record<string, string> = {};
  if (!r.success) for (const i of r.error.issues) out[String(i.path[0])] ??= i.message;
  return out;
}

describe("setup form rules", () => {
  it("accepts a minimal valid form", () => expect(firstErrors({})).toEqual({}));

  it.each<[string, Partial<SetupFormInput>, string, string]>([
    ["empty store name", { name: "   " }, "name", "Store name is required"],
    ["store name of 121 characters", { name: "x".repeat(121) }, "name", "Invalid input"],
    ["empty branch code", { code: "" }, "code", "Branch code is required"],
    ["branch code with a space", { code: "MA IN" }, "code", "Letters, digits, _ or - only"],
    ["branch code of 21", { code: "A".repeat(21) }, "code", "Invalid input"],
    ["owner of 121", { owner_name: "o".repeat(121) }, "owner_name", "Invalid input"],
    ["phone of five digits", { phone: "12345" }, "phone", "Invalid phone number"],
    ["phone with letters", { phone: "98765abc10" }, "phone", "Invalid phone number"],
    ["phone of 21", { phone: "1".repeat(21) }, "phone", "Invalid input"],
    ["bad email", { email: "not-an-email" }, "email", "Invalid email"],
    ["GSTIN of 14", { gstin: "27ABCDE1234F1Z" }, "gstin", "GSTIN must be exactly 15 characters"],
    ["state code of one digit", { state_code: "7" }, "state_code", "State code must be 2 digits"],
    ["state code with a letter", { state_code: "2A" }, "state_code", "State code must be 2 digits"],
    ["licence number of 61", { drug_license_no: "d".repeat(61) }, "drug_license_no", "Invalid input"],
    ["address of 501", { address: "a".repeat(501) }, "address", "Invalid input"],
    ["username of one letter", { admin_username: "a" }, "admin_username", "Username is required"],
    ["username with a dash", { admin_username: "ad-min" }, "admin_username", "Letters, digits, _ or . only"],
    ["username of 41", { admin_username: "a".repeat(41) }, "admin_username", "Invalid input"],
    ["full name of one", { admin_full_name: "A" }, "admin_full_name", "Full name is required"],
    ["admin email empty", { admin_email: "" }, "admin_email", "Email is required"],
    ["admin email bad", { admin_email: "asha@" }, "admin_email", "Invalid email"],
    [
      "password of three",
      { admin_password: "abc", admin_password_confirm: "abc" },
      "admin_password",
      "Password must be at least 4 characters",
    ],
    [
      "password of 121",
      { admin_password: "p".repeat(121), admin_password_confirm: "p".repeat(121) },
      "admin_password",
      "Password must be at least 4 characters",
    ],
    ["confirmation differs", { admin_password_confirm: "pasS" }, "admin_password_confirm", "Passwords don't match"],
  ])("%s", (_name, values, field, message) => {
    expect(firstErrors(values)[field]).toBe(message);
  });

  it.each<[Partial<SetupFormInput>]>([
    [{ phone: "" }],
    [{ phone: "+91 98765-43210" }],
    [{ email: "" }],
    [{ gstin: "27ABCDE1234F1Z5" }],
    [{ state_code: "27" }],
    [{ admin_username: "store.admin_1" }],
    [{ drug_license_expiry: "2026-03-31" }],
  ])("accepts %j", (values) => expect(firstErrors(values)).toEqual({}));

  it("trims texts but not passwords, and sends empty texts as null", () => {
    const v = setupSchema.parse({
      ...valid,
      name: "  Apna Medical  ",
      phone: "",
      admin_password: "pass ",
      admin_password_confirm: "pass ",
    });
    const req = setupRequest(v);
    expect(req.name).toBe("Apna Medical");
    expect(req.phone).toBeNull();
    expect(req.admin_password).toBe("pass ");
    expect(req.admin_password_confirm).toBe("pass ");
    expect("seed_catalog" in req).toBe(false);
    expect(Object.keys(req).sort()).toEqual(
      [
        "name",
        "code",
        "owner_name",
        "phone",
        "email",
        "address",
        "gstin",
        "state_code",
        "drug_license_no",
        "drug_license_expiry",
        "admin_username",
        "admin_full_name",
        "admin_email",
        "admin_password",
        "admin_password_confirm",
      ].sort(),
    );
  });
});

describe("stateCodeFromGstin", () => {
  it.each<[string, string | null]>([
    ["27ABCDE1234F1Z5", "27"],
    [" 09", "09"],
    ["2", null],
    ["AB27", null],
    ["2A", null],
    ["", null],
  ])("%j → %j", (gstin, code) => expect(stateCodeFromGstin(gstin)).toBe(code));
});
