import { describe, expect, it } from "vitest";
import type { Branch } from "../../api/types";
import { SETTINGS_TILES } from "./SettingsHub";
import {
  PRINTER_DEFAULTS,
  printerFormErrors,
  printerFormFrom,
  printerChoices,
  printerInput,
  withPaperFormat,
} from "./printerForm";
import { checkWith } from "./formCheck";
import { policyFrom, policySchema, stateFromGstin, storeFormFrom, storeInput, storeSchema } from "./storeForm";

const BRANCH: Branch = {
  id: "b1", name: "Apna Medical", code: "MAIN", gstin: null, state_code: "27", drug_license_no: null,
  drug_license_expiry: null, address: null, phone: null, email: null, owner_name: null, fy_start_month: 4,
  invoice_prefix: "INV", default_currency: "INR", enforce_schedule_h_strict: true, allow_negative_stock: false,
  gst_rounding_scope: "LINE",
};

describe("settings hub", () => {
  it("has the twelve tiles in order", () => {
    expect(SETTINGS_TILES.map(([route]) => route)).toEqual([
      "/settings/store", "/settings/policy", "/settings/printers", "/settings/backup", "/settings/whatsapp",
      "/settings/smtp", "/settings/einvoice", "/settings/schemes", "/settings/bulk-mrp", "/settings/assets",
      "/settings/fy-closure", "/settings/maintenance",
    ]);
  });
});

describe("store form", () => {
  const filled = { ...storeFormFrom(BRANCH) };

  it.each([
    ["name", "   ", "Required"],
    ["name", "x".repeat(121), "At most 120 characters"],
    ["phone", "12ab", "Invalid phone"],
    ["phone", "12345", "Invalid phone"],
    ["email", "asha@", "Invalid email"],
    ["gstin", "27ABCDE1234F1Z", "GSTIN must be 15 chars"],
    ["state_code", "2", "Must be 2 digits"],
    ["state_code", "MH", "Must be 2 digits"],
    ["drug_license_no", "x".repeat(61), "At most 60 characters"],
    ["address", "x".repeat(501), "At most 500 characters"],
  ])("%s %j is refused with %j", (field, value, message) => {
    const r = storeSchema.safeParse({ ...filled, [field]: value });
    expect(r.success).toBe(false);
    expect(r.error?.issues.map((i) => [i.path.join("."), i.message])).toEqual([[field, message]]);
  });

  it("sends trimmed values and blanks as null", () => {
    const v = storeSchema.parse({
      ...filled,
      name: "  Apna Medical ",
      phone: " +91 98765 43210 ",
      gstin: "27ABCDE1234F1Z5",
      owner_name: "  ",
    });
    expect(storeInput(v)).toEqual({
      name: "Apna Medical", owner_name: null, phone: "+91 98765 43210", email: null, address: null,
      gstin: "27ABCDE1234F1Z5", state_code: "27", drug_license_no: null, drug_license_expiry: null,
    });
  });

  it.each([
    ["27ABCDE1234F1Z5", "27"],
    [" 09", "09"],
    ["2", null],
    ["AB27", null],
    ["2X", null],
  ])("GSTIN %j gives state %j", (gstin, state) => {
    expect(stateFromGstin(gstin)).toBe(state);
  });
});

describe("policy form", () => {
  it("shows the store's policies and sends the month as a number, other checks left to the backend", () => {
    const f = policyFrom({ ...BRANCH, fy_start_month: 1, invoice_prefix: "AM" });
    expect(f.fy_start_month).toBe("1");
    expect(checkWith(policySchema, { ...f, invoice_prefix: "" })).toEqual({
      value: {
        enforce_schedule_h_strict: true, allow_negative_stock: false, gst_rounding_scope: "LINE", fy_start_month: 1,
        invoice_prefix: "",
      },
    });
  });
});

describe("printer mapping form", () => {
  it.each([
    ["THERMAL_58", "32", 58],
    ["DOT_MATRIX", "80", 240],
    ["A4", "80", 210],
    ["THERMAL_80", "48", 80],
  ])("choosing %s sets %s columns and %i mm", (format, columns, width) => {
    const start = format === "THERMAL_80" ? withPaperFormat(PRINTER_DEFAULTS, "A4") : PRINTER_DEFAULTS;
    const f = withPaperFormat({ ...start, columns: "60" }, format);
    expect([f.paper_format, f.columns, f.paper_width_mm]).toEqual([format, columns, width]);
  });

  it("keeps an edited row's stored columns until the format changes", () => {
    const row = { ...printerInput(PRINTER_DEFAULTS, "p1"), id: "p1", paper_format: "A4", columns: 100, paper_width_mm: 210 };
    const f = printerFormFrom(row);
    expect(f.columns).toBe("100");
    expect(printerInput(withPaperFormat(f, "A4"), "p1").columns).toBe(100);
  });

  it.each([
    ["0", 1],
    ["", 1],
    ["x", 1],
    ["3", 3],
    ["9", 5],
  ])("copies %j are sent as %i", (copies, sent) => {
    expect(printerInput({ ...PRINTER_DEFAULTS, driver_name: "P", copies }, null).copies).toBe(sent);
  });

  it("sends empty columns as null and refuses a missing printer or columns out of range", () => {
    expect(printerInput({ ...PRINTER_DEFAULTS, columns: "" }, null).columns).toBeNull();
    expect(printerFormErrors(PRINTER_DEFAULTS)).toEqual({ driver_name: "Pick a system printer" });
    expect(printerFormErrors({ ...PRINTER_DEFAULTS, driver_name: "P", columns: "12" })).toEqual({
      columns: "Columns must be 20 to 132",
    });
    expect(printerFormErrors({ ...PRINTER_DEFAULTS, driver_name: "P", columns: "" })).toEqual({});
  });

  const SYSTEM = [
    { name: "Counter TM-T82", system_name: "tm82", is_default: true, state: "idle" },
    { name: "Back office", system_name: "laser", is_default: false, state: "idle" },
  ];
  it.each([
    ["no driver chosen", "", ["tm82", "laser"]],
    ["a detected driver", "laser", ["tm82", "laser"]],
    ["a driver since removed", "old-lx300", ["tm82", "laser", "old-lx300"]],
  ])("offers the system's printers with %s", (_, driver, values) => {
    const choices = printerChoices(SYSTEM, driver);
    expect(choices.map((c) => c.value)).toEqual(values);
    expect(choices[0].label).toBe("Counter TM-T82 (default)");
    expect(choices.at(-1)!.label).toBe(driver === "old-lx300" ? "old-lx300" : "Back office");
  });
  it("keeps a stored driver choosable when no printer is detected", () => {
    expect(printerChoices([], "tm82")).toEqual([{ value: "tm82", label: "tm82" }]);
  });
});
