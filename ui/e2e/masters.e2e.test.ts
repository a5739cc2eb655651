// The master screens against the real backend in headless Chromium: the
// hub, the party and rack masters by keyboard, paging past the first page,
// the product master with its counts, paging, sheet and long actions.
// Fixtures go in through the commands; every write the page sends is watched.

import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import {
  BarcodeFormat,
  BinaryBitmap,
  DecodeHintType,
  HybridBinarizer,
  MultiFormatReader,
  RGBLuminanceSource,
} from "@zxing/library";
import {
  checkedShot,
  launchBrowser,
  OUTPUT_DIR,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { bill, customer, daysAgo } from "./reportsSeed";

let server: Server;
let session: BrowserSession;
let page: Page;
const invoked: string[] = [];
const pageErrors: string[] = [];

const shot = (name: string) => checkedShot(page, `masters-${name}`);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const heading = async () => (await page.locator("main h1").first().textContent())?.trim() ?? "";
const sheet = () => page.getByRole("dialog");
const focusedLabel = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLInputElement | null;
    return el?.labels?.[0]?.textContent?.replace("*", "").trim() ?? el?.textContent?.trim() ?? "";
  });

async function call<T>(cmd: string, args: object = {}): Promise<T> {
  const r = await server.call<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value as T;
}

/** The commands the page sent while `act` ran. */
async function sent(act: () => Promise<void>): Promise<string[]> {
  const before = invoked.length;
  await act();
  return invoked.slice(before);
}

async function answerConfirm(button: "OK" | "Cancel"): Promise<string> {
  const d = page.getByRole("alertdialog");
  await d.waitFor();
  const text = (await d.textContent()) ?? "";
  await d.getByRole("button", { name: button }).click();
  await d.waitFor({ state: "detached" });
  return text;
}

/** Opens a row's sheet with its Edit button, from the keyboard. */
async function editRow(row: Locator): Promise<void> {
  await row.getByRole("button", { name: "Edit" }).press("Enter");
}

/**
 * Walks the open sheet with Enter from the focused field to its save button
 * and presses Enter there; fails when Enter stops short of the button.
 */
async function enterToSave(button = "Save changes"): Promise<void> {
  for (let i = 0; i < 15 && (await focusedLabel()) !== button; i++) await page.keyboard.press("Enter");
  expect(await focusedLabel()).toBe(button);
  await page.keyboard.press("Enter");
}

/** Deletes a row from the keyboard: Escape answers the question first and keeps it, Enter then removes it. */
async function deleteRow(row: Locator, question: string, removed: string): Promise<void> {
  const del = row.getByRole("button", { name: "Delete" });
  const dialog = page.getByRole("alertdialog");
  await del.press("Enter");
  expect(await dialog.textContent()).toContain(question);
  const kept = await sent(async () => {
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  });
  expect(kept.filter((c) => c.startsWith("delete_"))).toEqual([]);
  expect(await row.count()).toBe(1);
  await del.press("Enter");
  await dialog.waitFor();
  await page.keyboard.press("Enter");
  await dialog.waitFor({ state: "detached" });
  await toast(removed).waitFor();
  await expect.poll(() => row.count()).toBe(0);
}

const supplierInput = (name: string, phone: string | null = null) => ({
  input: {
    name, gstin: null, state_code: null, address: null, phone, email: null, drug_license_no: null,
    drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
  },
});

const productInput = (name: string, extra: Record<string, unknown> = {}) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode: null, is_active: true, notes: null, ...extra,
  },
});

/** Reads the CODE128 bars of the label image named `name` from its pixels, drawn with a white quiet zone. */
async function readBars(name: string): Promise<string> {
  const { width, height, gray } = await page.evaluate(async (label) => {
    const svg = document.querySelector(`svg[aria-label="${label}"]`)!;
    const img = new Image();
    img.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(svg))}`;
    await img.decode();
    const [w, h] = [720, 140];
    const canvas = document.createElement("canvas");
    canvas.width = w;
    canvas.height = h;
    const ctx = canvas.getContext("2d")!;
    ctx.fillStyle = "#fff";
    ctx.fillRect(0, 0, w, h);
    ctx.drawImage(img, 40, 10, w - 80, h - 20);
    const rgba = ctx.getImageData(0, 0, w, h).data;
    const out: number[] = [];
    for (let i = 0; i < rgba.length; i += 4) out.push(Math.round((rgba[i] + rgba[i + 1] + rgba[i + 2]) / 3));
    return { width: w, height: h, gray: out };
  }, name);
  const reader = new MultiFormatReader();
  reader.setHints(new Map([[DecodeHintType.POSSIBLE_FORMATS, [BarcodeFormat.CODE_128]]]));
  const bitmap = new BinaryBitmap(new HybridBinarizer(new RGBLuminanceSource(Uint8ClampedArray.from(gray), width, height)));
  return reader.decode(bitmap).getText();
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("request", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
  server = await startServe();
  await setUpStoreAndSignIn(server, page);
  // 520 suppliers: more than one page of the list, and more than the 500 a plain list call returns.
  for (let i = 1; i <= 520; i++) {
    await call("create_supplier", supplierInput(`Supplier ${String(i).padStart(3, "0")}`, `98200${String(i).padStart(5, "0")}`));
  }
});

afterEach(async (ctx) => {
  if (ctx.task.result?.state === "fail" && page) {
    await page.screenshot({ path: join(OUTPUT_DIR, "masters-FAILED.png") }).catch(() => {});
  }
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
});

describe("the masters hub", () => {
  it("F11 opens the hub with a card per master", async () => {
    await page.keyboard.press("F11");
    await expect.poll(heading).toBe("Masters");
    const cards = page.locator("main a");
    expect(await cards.allTextContents()).toEqual([
      expect.stringContaining("Products"),
      expect.stringContaining("Suppliers"),
      expect.stringContaining("Customers"),
      expect.stringContaining("Doctors"),
      expect.stringContaining("Racks"),
      expect.stringContaining("Salesmen"),
      expect.stringContaining("Bank accounts"),
    ]);
    await shot("hub");
  });
});

describe("suppliers", () => {
  it("are created from the keyboard: Enter walks the sheet, the GSTIN fills the state, the checks block sending", async () => {
    await page.goto(`${server.origin}/masters/suppliers`);
    await page.getByRole("button", { name: "+ New supplier" }).click();
    await sheet().getByRole("heading", { name: "New supplier" }).waitFor();
    expect(await focusedLabel()).toBe("Name");
    await page.keyboard.type("Zeta Pharma Distributors");
    await page.keyboard.press("Enter");
    expect(await focusedLabel()).toBe("Phone");
    await page.keyboard.type("9820012345");
    await page.keyboard.press("Enter");
    await page.keyboard.type("27ABCDE1234F1Z5");
    expect(await sheet().getByLabel("State code").inputValue()).toBe("27");
    await sheet().getByLabel("Payment terms (days)").fill("");
    const blocked = await sent(async () => {
      await sheet().getByLabel("Notes").press("Enter");
      expect(await focusedLabel()).toBe("Create supplier");
      await page.keyboard.press("Enter");
      await sheet().getByText("Invalid input").waitFor();
    });
    expect(blocked).not.toContain("create_supplier");
    await shot("supplier-sheet-errors");
    await sheet().getByLabel("Payment terms (days)").fill("30");
    await sheet().getByRole("button", { name: "Create supplier" }).press("Enter");
    await toast("Added Zeta Pharma Distributors").waitFor();
    await sheet().waitFor({ state: "detached" });
    const made = (await call<{ name: string; state_code: string; payment_terms_days: number }[]>("list_suppliers", {
      query: { q: "Zeta" },
    }))[0];
    expect(made).toMatchObject({ state_code: "27", payment_terms_days: 30 });
  });

  it("beyond the first page: the 510th is found by search, and Next pages past the first hundred", async () => {
    await page.getByLabel("Search by name, phone, GSTIN…").fill("Supplier 510");
    await page.getByRole("cell", { name: "Supplier 510" }).waitFor();
    expect(await page.locator("tbody tr").count()).toBe(1);
    await page.getByLabel("Search by name, phone, GSTIN…").fill("");
    await expect.poll(() => page.locator("tbody tr").count()).toBe(100);
    for (let p = 2; p <= 6; p++) await page.getByRole("button", { name: "Next →" }).click();
    await page.getByText("Page 6").waitFor();
    // 521 suppliers: the sixth page holds the last 21, and there is no seventh.
    await expect.poll(() => page.locator("tbody tr").count()).toBe(21);
    expect(await page.getByRole("button", { name: "Next →" }).isDisabled()).toBe(true);
    await shot("suppliers-page-6");
  });

  it("delete asks first: Cancel keeps the supplier, OK removes it", async () => {
    await page.getByLabel("Search by name, phone, GSTIN…").fill("Supplier 001");
    const row = page.getByRole("row", { name: /Supplier 001/ });
    await row.getByRole("button", { name: "Delete" }).click();
    expect(await answerConfirm("Cancel")).toContain('Remove supplier "Supplier 001"?');
    expect(await row.count()).toBe(1);
    await row.getByRole("button", { name: "Delete" }).click();
    await answerConfirm("OK");
    await toast("Supplier removed").waitFor();
    await expect.poll(() => row.count()).toBe(0);
  });

  it("an edit renames the supplier in the list and keeps what was not touched", async () => {
    await page.getByLabel("Search by name, phone, GSTIN…").fill("Zeta");
    await editRow(page.getByRole("row", { name: /Zeta Pharma Distributors/ }));
    await sheet().getByRole("heading", { name: "Edit Zeta Pharma Distributors" }).waitFor();
    expect(await focusedLabel()).toBe("Name");
    await page.keyboard.press("Control+A");
    await page.keyboard.type("Zeta Pharma Pvt Ltd");
    await sheet().getByLabel("Payment terms (days)").fill("45");
    await enterToSave();
    await toast("Updated Zeta Pharma Pvt Ltd").waitFor();
    await sheet().waitFor({ state: "detached" });
    await page.getByRole("cell", { name: "Zeta Pharma Pvt Ltd" }).waitFor();
    expect(await page.getByRole("cell", { name: "Zeta Pharma Distributors" }).count()).toBe(0);
    const saved = (await call<Record<string, unknown>[]>("list_suppliers", { query: { q: "Zeta" } }))[0];
    expect(saved).toMatchObject({
      name: "Zeta Pharma Pvt Ltd", phone: "9820012345", gstin: "27ABCDE1234F1Z5", state_code: "27", payment_terms_days: 45,
    });
  });
});

describe("racks", () => {
  it.each([
    ["A 1", "Letters, digits, _ or -"],
    ["R".repeat(21), "Invalid input"],
    ["", "Code is required"],
  ])("code %j is refused on the page with %j", async (code, message) => {
    await page.goto(`${server.origin}/masters/racks`);
    await page.getByRole("button", { name: "+ New rack" }).click();
    await sheet().getByLabel("Code").fill(code);
    await sheet().getByLabel("Label").fill("Aisle A");
    const asked = await sent(async () => {
      await sheet().getByRole("button", { name: "Create rack" }).click();
      await sheet().getByText(message).waitFor();
    });
    expect(asked).not.toContain("create_rack");
  });

  it("a good rack is added, then edited through a click on its row", async () => {
    await sheet().getByLabel("Code").fill("COLD");
    await sheet().getByLabel("Label").fill("Fridge 1");
    await sheet().getByLabel("Label").press("Enter");
    await page.keyboard.press("Enter"); // description → the button
    await page.keyboard.press("Enter");
    await toast("Added rack COLD").waitFor();
    await page.getByRole("cell", { name: "Fridge 1" }).click();
    await sheet().getByRole("heading", { name: "Edit rack COLD" }).waitFor();
    await sheet().getByLabel("Description").fill("2-8°C");
    await shot("rack-sheet");
    await sheet().getByRole("button", { name: "Save changes" }).click();
    await toast("Updated COLD").waitFor();
    await page.getByRole("cell", { name: "2-8°C" }).waitFor();
    await shot("racks");
  });

  it("a rack is deleted from the keyboard after its question", async () => {
    await deleteRow(page.getByRole("row", { name: /Fridge 1/ }), 'Remove rack "COLD"?', "Rack removed");
    await page.getByText("No racks yet").waitFor();
  });

  it("a doubled click on Create adds the rack once", async () => {
    await page.getByRole("button", { name: "+ New rack" }).click();
    await sheet().getByLabel("Code").fill("DBL");
    await sheet().getByLabel("Label").fill("Shelf D");
    const asked = await sent(async () => {
      await sheet().getByRole("button", { name: "Create rack" }).dblclick();
      await toast("Added rack DBL").waitFor();
      await sheet().waitFor({ state: "detached" });
    });
    expect(asked.filter((c) => c === "create_rack")).toHaveLength(1);
  });
});

describe("customers, doctors, salesmen and bank accounts", () => {
  it.each([
    ["/masters/customers", "+ New customer", "Create customer", "Meena Iyer", "customers"],
    ["/masters/doctors", "+ New doctor", "Create doctor", "Dr. Rao", "doctors"],
    ["/masters/salesmen", "+ New salesman", "Create", "Karan", "salesmen"],
    ["/masters/banks", "+ New bank account", "Create", "Current account", "banks"],
  ])("%s: a record made in the sheet shows in the list", async (path, newButton, create, name, shotName) => {
    await page.goto(`${server.origin}${path}`);
    await page.getByRole("button", { name: newButton }).click();
    await page.keyboard.type(name);
    await sheet().getByRole("button", { name: create, exact: true }).click();
    await toast(`Added ${name}`).waitFor();
    await page.getByRole("cell", { name }).waitFor();
    await shot(shotName);
  });

  it.each([
    ["/masters/customers", "Meena Iyer", "Phone", "9811100011", "9811100011", "Customer"],
    ["/masters/doctors", "Dr. Rao", "Registration no.", "MMC-2291", "MMC-2291", "Doctor"],
    ["/masters/salesmen", "Karan", "Commission %", "2.5", "2.5%", "Salesman"],
    ["/masters/banks", "Current account", "IFSC", "HDFC0001234", "HDFC0001234", "Bank account"],
  ])("%s: an edit typed in the sheet shows in the row, and the record is deleted after its question", async (path, name, field, typed, shown, kind) => {
    await page.goto(`${server.origin}${path}`);
    const row = page.getByRole("row", { name: new RegExp(name) });
    await editRow(row);
    await sheet().getByRole("heading", { name: `Edit ${name}` }).waitFor();
    await sheet().getByLabel(field).focus();
    await page.keyboard.press("Control+A");
    await page.keyboard.type(typed);
    await sheet().getByRole("button", { name: "Save changes" }).press("Enter");
    await toast(`Updated ${name}`).waitFor();
    await sheet().waitFor({ state: "detached" });
    await row.getByRole("cell", { name: shown, exact: true }).waitFor();
    await deleteRow(row, `Remove ${kind.toLowerCase()} "${name}"?`, `${kind} removed`);
  });

  it("a salesman or bank account made inactive in its sheet shows so in the list", async () => {
    for (const [path, newButton, name, afterActive] of [
      ["/masters/salesmen", "+ New salesman", "Ravi", "Save changes"],
      ["/masters/banks", "+ New bank account", "Savings account", "Notes"],
    ]) {
      await page.goto(`${server.origin}${path}`);
      await page.getByRole("button", { name: newButton }).press("Enter");
      await page.keyboard.type(name);
      await sheet().getByRole("button", { name: "Create", exact: true }).press("Enter");
      await toast(`Added ${name}`).waitFor();
      const row = page.getByRole("row", { name: new RegExp(name) });
      await row.getByText("Active", { exact: true }).waitFor();
      await editRow(row);
      await sheet().getByLabel("Active").press("Space");
      // Enter walks on from the tick box as from any field, never saving past the fields after it.
      await page.keyboard.press("Enter");
      expect(await focusedLabel()).toBe(afterActive);
      await sheet().getByRole("button", { name: "Save changes" }).press("Enter");
      await toast(`Updated ${name}`).waitFor();
      await row.getByText("Inactive", { exact: true }).waitFor();
    }
    await shot("banks-inactive");
  });

  it("a customer's state code is the user's until the GSTIN is edited", async () => {
    await call("create_customer", {
      input: {
        name: "Hospital One", phone: null, email: "accounts@hospital.example", address: null, gstin: "27ABCDE1234F1Z5",
        state_code: "29", date_of_birth: null, opening_balance: null, credit_limit: null, notes: null,
      },
    });
    await page.goto(`${server.origin}/masters/customers`);
    await page.getByRole("cell", { name: "Hospital One" }).click();
    expect(await sheet().getByLabel("State code").inputValue()).toBe("29");
    await sheet().getByLabel("GSTIN (B2B)").fill("33ABCDE1234F1Z5");
    expect(await sheet().getByLabel("State code").inputValue()).toBe("33");
    await page.keyboard.press("Escape");
    await sheet().waitFor({ state: "detached" });
  });

  it("the customer's e-mail button opens the compose dialog signed with the store's name", async () => {
    await page.getByRole("row", { name: /Hospital One/ }).getByRole("button", { name: "📧 Email" }).click();
    const dialog = page.getByRole("dialog", { name: "📧 Compose email" });
    expect(await dialog.getByLabel("Body").inputValue()).toBe(
      "Hi Hospital One,\n\n(Type your message here.)\n\nRegards,\nApna Medical",
    );
    await dialog.getByRole("button", { name: "Cancel" }).click();
  });
});

describe("the product master", () => {
  let stockist: { id: string; name: string };

  beforeAll(async () => {
    for (let i = 1; i <= 249; i++) await call("create_product", productInput(`Product ${String(i).padStart(3, "0")}`));
    stockist = (await call<{ id: string; name: string }[]>("list_suppliers", { query: { q: "Supplier 515" } }))[0];
    await call("create_product", productInput("Zincovit Tablet", { default_supplier_id: stockist.id, barcode: "8906000000019" }));
  });

  it("F4 opens the list with its counts; the third page reports rows 201–250 of 250", async () => {
    await page.keyboard.press("F4");
    await expect.poll(heading).toBe("Products");
    await page.getByText("250 products", { exact: true }).waitFor();
    await page.getByText("Showing 1–100 of 250 products").waitFor();
    await page.getByRole("button", { name: "Next →" }).click();
    await page.getByRole("button", { name: "Next →" }).click();
    await page.getByText("Showing 201–250 of 250 products").waitFor();
    expect(await page.getByText("Page 3 of 3").isVisible()).toBe(true);
    expect(await page.locator("tbody tr").count()).toBe(50);
    await shot("products-page-3");
  });

  it("a search goes back to the first page, finds by name or barcode, and says what it filtered", async () => {
    const box = page.getByLabel("Search products");
    await box.fill("8906000000019");
    await page.getByText("1 of 250", { exact: true }).waitFor();
    await page.getByText("Showing 1–1 of 1 product (filtered from 250)").waitFor();
    await box.fill("no such medicine");
    await page.getByText("No matches").waitFor();
    await page.getByRole("button", { name: "Clear search" }).click();
    await page.getByText("Showing 1–100 of 250 products").waitFor();
  });

  it("edit keeps a default supplier that is past the first 500, and saves the change made", async () => {
    await page.getByLabel("Search products").fill("Zincovit");
    await page.getByRole("cell", { name: /Zincovit Tablet/ }).click();
    await expect.poll(() => sheet().getByRole("combobox", { name: "Default supplier" }).inputValue()).toContain("Supplier 515");
    await sheet().getByLabel("Reorder level (base units)").fill("100");
    await shot("product-sheet");
    await sheet().getByRole("button", { name: "Save changes" }).click();
    await toast("Updated Zincovit Tablet").waitFor();
    const p = await call<{ default_supplier_id: string; reorder_level_base: number }>("get_product", {
      id: (await call<{ id: string }[]>("list_products", { query: { q: "Zincovit" } }))[0].id,
    });
    expect(p).toMatchObject({ default_supplier_id: stockist.id, reorder_level_base: 100 });
  });

  it.each([
    ["GST rate (%)", "28.5", "Must be ≤ 28"],
    ["GST rate (%)", "12%", "Must be a number"],
    ["GST rate (%)", "", "GST rate is required"],
    ["Pack → base", "0", "Must be ≥ 1"],
    ["Pack → base", "2.5", "Invalid input"],
    ["Reorder level (base units)", "-1", "Cannot be negative"],
  ])("%s %j is refused with %j and nothing is sent", async (label, value, message) => {
    await page.getByRole("button", { name: "+ New product" }).click();
    await sheet().locator("#f-name").fill("Checked Product");
    await sheet().getByLabel(label).fill(value);
    const asked = await sent(async () => {
      await sheet().getByRole("button", { name: "Create product" }).click();
      await sheet().getByText(message).waitFor();
    });
    expect(asked).not.toContain("create_product");
    await page.keyboard.press("Escape");
    await sheet().waitFor({ state: "detached" });
  });

  it("a new product takes the GST rate of the HSN code chosen, and is created", async () => {
    const codes = await call<{ code: string; default_gst_rate: string }[]>("search_hsn", { query: null });
    const other = codes.find((c) => c.default_gst_rate !== "12")!;
    await page.getByLabel("Search products").fill("");
    await page.getByRole("button", { name: "+ New product" }).click();
    await sheet().locator("#f-name").fill("Dolo 650 Tablet");
    await sheet().getByLabel("HSN code").fill(other.code);
    expect(await sheet().getByLabel("GST rate (%)").inputValue()).toBe(other.default_gst_rate);
    await sheet().getByRole("button", { name: "Create product" }).click();
    await toast("Added Dolo 650 Tablet").waitFor();
    await page.getByText("251 products", { exact: true }).waitFor();
  });

  it("delete asks and removes; duplicates are found and removed", async () => {
    await call("create_product", productInput("Product 001"));
    await page.getByLabel("Search products").fill("Dolo 650");
    await page.getByRole("row", { name: /Dolo 650/ }).getByRole("button", { name: "Delete" }).click();
    expect(await answerConfirm("OK")).toContain('Remove product "Dolo 650 Tablet"?');
    await toast("Product removed").waitFor();
    await page.getByLabel("Search products").fill("");
    await page.getByRole("button", { name: "🧹 Remove duplicates" }).click();
    await answerConfirm("OK");
    await toast("Removed 1 duplicate").waitFor();
    await page.getByText("250 products", { exact: true }).waitFor();
  });

  it("export writes the CSV to the path typed in the save dialog", async () => {
    const target = join(server.dataDir, "products-export.csv");
    await page.getByRole("button", { name: "💾 Export CSV" }).click();
    const prompt = page.getByRole("dialog").filter({ hasText: "Type the full path to save to." });
    await prompt.getByLabel("File path").fill(target);
    await prompt.getByRole("button", { name: "OK" }).click();
    await toast("Exported").waitFor();
    const csv = readFileSync(target, "utf8").trim().split("\n");
    expect(csv.length).toBe(251);
    expect(csv.some((l) => l.includes("Zincovit Tablet"))).toBe(true);
  });

  it("a medicine marked chronic in its sheet brings its buyer up on the refill reminders", async () => {
    await page.getByRole("button", { name: "+ New product" }).click();
    await sheet().locator("#f-name").fill("Metformin 500 Tablet");
    expect(await sheet().getByLabel("Refill every (days)").count()).toBe(0);
    await sheet().getByLabel("Chronic (refill reminders)").check();
    await sheet().getByLabel("Refill every (days)").fill("400");
    const asked = await sent(async () => {
      await sheet().getByRole("button", { name: "Create product" }).click();
      await sheet().getByText("Enter whole days from 1 to 365").waitFor();
    });
    expect(asked).not.toContain("create_product");
    // Enter walks on from the interval as from any field.
    await sheet().getByLabel("Refill every (days)").fill("1");
    await sheet().getByLabel("Refill every (days)").press("Enter");
    expect(await focusedLabel()).toBe("Base unit");
    await shot("product-sheet-chronic");
    await sheet().getByRole("button", { name: "Create product" }).click();
    await toast("Added Metformin 500 Tablet").waitFor();
    const made = (await call<{ id: string; is_chronic: boolean; refill_days: number }[]>("list_products", { query: { q: "Metformin" } }))[0];
    expect(made).toMatchObject({ is_chronic: true, refill_days: 1 });

    const stockist = (await call<{ id: string }[]>("list_suppliers", { query: { q: "Supplier 515" } }))[0];
    await call("create_grn", {
      input: {
        supplier_id: stockist.id, supplier_invoice_no: "MET-1", supplier_invoice_date: daysAgo(10), ref_no: null,
        payment_terms_days: null, notes: null,
        lines: [{
          product_id: made.id, batch_no: "MT1", mfg_date: null, expiry_date: "2029-12-31", pack_qty: 10,
          free_qty_packs: null, pack_rate: "20", mrp: "30", discount_pct: null, gst_rate: "12", po_line_id: null,
        }],
      },
    });
    const buyer = await call<{ id: string }>("create_customer", customer("Kamala Iyer", { phone: "9811122233" }));
    await call("create_bill", bill(daysAgo(3), buyer.id, [[made.id, 2]]));

    await page.goto(`${server.origin}/reports/refill-reminders`);
    const row = page.getByRole("row", { name: /Kamala Iyer/ });
    await row.waitFor();
    expect(await row.textContent()).toMatch(/Metformin 500 Tablet.*2d overdue/);

    // Unmarked again, it leaves the reminders; its interval is kept for the next time.
    await page.goto(`${server.origin}/masters/products`);
    await page.getByLabel("Search products").fill("Metformin");
    await page.getByRole("cell", { name: /Metformin 500 Tablet/ }).click();
    expect(await sheet().getByLabel("Refill every (days)").inputValue()).toBe("1");
    await sheet().getByLabel("Chronic (refill reminders)").uncheck();
    await sheet().getByRole("button", { name: "Save changes" }).click();
    await toast("Updated Metformin 500 Tablet").waitFor();
    expect(await call("get_product", { id: made.id })).toMatchObject({ is_chronic: false, refill_days: 1 });
    expect(await call<unknown[]>("report_refill_reminders", { query: { lookahead_days: 30 } })).toEqual([]);
    await page.getByLabel("Search products").fill("");
  });

});

describe("the CSV import wizard", () => {
  it("maps an unknown header by hand, imports, and lists the bad row", async () => {
    const file = join(server.dataDir, "wholesaler.csv");
    writeFileSync(file, "Medicine Title,HSN,GST\nAlpha Syrup 60ml,3004,12\nBeta Tablet,3004,5\n,3004,12\n");
    await page.goto(`${server.origin}/masters/products`);
    await page.getByRole("link", { name: "📂 Import CSV" }).click();
    await expect.poll(heading).toBe("Import products from CSV");
    await shot("import-step-1");
    await page.getByRole("button", { name: "📂 Choose CSV file" }).click();
    const prompt = page.getByRole("dialog").filter({ hasText: "Type the full path of the file to open." });
    await prompt.getByLabel("File path").fill(file);
    await prompt.getByRole("button", { name: "OK" }).click();
    await page.getByText("3 rows detected. Showing first 3.").waitFor();
    const asked = await sent(async () => {
      await page.getByLabel("Product name (required)").selectOption("");
      await page.getByRole("button", { name: "Import 3 rows" }).click();
      await toast("Map a CSV column to 'Product name' first").waitFor();
    });
    expect(asked).not.toContain("import_products_csv");
    await page.getByLabel("Product name (required)").selectOption("Medicine Title");
    await page.getByLabel("HSN code", { exact: true }).selectOption("HSN");
    await page.getByLabel("GST rate (%)", { exact: true }).selectOption("GST");
    await shot("import-step-2");
    await page.getByRole("button", { name: "Import 3 rows" }).click();
    await toast("Imported 2 products").waitFor();
    await page.getByText("2 created · 1 skipped (1 errors)").waitFor();
    expect(await page.getByRole("table", { name: "Import errors" }).getByRole("row").count()).toBe(2);
    await shot("import-result");
    expect((await call<{ name: string }[]>("list_products", { query: { q: "Beta Tablet" } }))[0]).toMatchObject({
      name: "Beta Tablet",
      gst_rate: "5",
    });
  });
});

describe("barcode labels", () => {
  it("warn about a product without a barcode; Give barcode saves a code of the store's own that a scan finds", async () => {
    await page.goto(`${server.origin}/masters/products/labels`);
    const picker = page.getByRole("combobox", { name: "Product" });
    await picker.click();
    await picker.pressSequentially("Product 002", { delay: 20 });
    await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name: /Product 002/ }).waitFor();
    await picker.press("Enter");
    const warning = page.getByRole("alert").filter({ hasText: "Product 002 has no barcode" });
    await warning.waitFor();
    await warning.getByRole("button", { name: "Give barcode" }).click();
    await toast(/^Barcode 2\d{12} saved for Product 002/).waitFor();
    await warning.waitFor({ state: "detached" });
    const saved = (await call<{ id: string; barcode: string; manufacturer: string }[]>("list_products", { query: { q: "Product 002" } }))[0];
    expect(saved.barcode).toMatch(/^2\d{12}$/);
    expect(saved.manufacturer).toBe("Acme Pharma");
    expect((await call<{ id: string }>("find_product_by_barcode", { barcode: saved.barcode })).id).toBe(saved.id);
    await page.getByRole("img", { name: `Barcode ${saved.barcode}` }).first().waitFor();
    expect(await readBars(`Barcode ${saved.barcode}`)).toBe(saved.barcode);
    await shot("labels");
  });

  it("a thermal roll of 38×25 mm prints three labels on three pages", async () => {
    await page.getByLabel("Labels of Product 002").fill("3");
    await page.getByLabel("Label layout").selectOption("roll-38x25");
    await page.getByRole("button", { name: "🖨 Print 3 labels" }).waitFor();
    const pdf = (await page.pdf({ preferCSSPageSize: true })).toString("latin1");
    expect(pdf.match(/\/Type\s*\/Page[^s]/g)?.length).toBe(3);
  });
});

describe("schemes and bulk prices", () => {
  it("a scheme is created by manufacturer; an edit keeps the notes stored with it", async () => {
    await page.goto(`${server.origin}/settings/schemes`);
    await page.getByRole("button", { name: "+ New scheme" }).click();
    await page.getByLabel("Name").fill("Acme five");
    await page.getByLabel("Scheme type").selectOption("flat_pct_manufacturer");
    await page.getByLabel("Manufacturer name").fill("Acme Pharma");
    await page.getByRole("button", { name: "💾 Create scheme" }).click();
    await toast("Scheme created").waitFor();
    await page.getByText("1 scheme", { exact: true }).waitFor();
    const made = await call<{ id: string }>("create_scheme", {
      input: {
        name: "Old offer", description: null, scheme_type: "flat_pct_all", product_id: null, manufacturer: null,
        discount_pct: "2", valid_from: null, valid_to: null, is_active: true, notes: "agreed with the owner",
      },
    });
    await page.reload();
    await page.getByRole("row", { name: /Old offer/ }).getByRole("button", { name: "Edit" }).click();
    await page.getByLabel("Discount %").fill("3");
    await shot("schemes");
    await page.getByRole("button", { name: "💾 Update scheme" }).click();
    await toast("Scheme updated").waitFor();
    expect(await call("get_scheme", { id: made.id })).toMatchObject({ discount_pct: "3", notes: "agreed with the owner" });
    await page.getByRole("row", { name: /Old offer/ }).getByRole("cell", { name: "3%", exact: true }).waitFor();
  });

  it("a scheme is deleted after its question and leaves the list", async () => {
    await deleteRow(page.getByRole("row", { name: /Old offer/ }), 'Remove scheme "Old offer"?', "Scheme removed");
    await page.getByText("1 scheme", { exact: true }).waitFor();
    expect((await call<{ name: string }[]>("list_schemes", { onlyActive: false })).map((s) => s.name)).toEqual(["Acme five"]);
  });

  it("a bulk change by a typed manufacturer refuses a percentage that is no number, then raises the MRP", async () => {
    const stockist = (await call<{ id: string }[]>("list_suppliers", { query: { q: "Supplier 002" } }))[0];
    const zinc = (await call<{ id: string }[]>("list_products", { query: { q: "Zincovit" } }))[0];
    await call("create_grn", {
      input: {
        supplier_id: stockist.id, supplier_invoice_no: "INV-9", supplier_invoice_date: "2026-01-05", ref_no: null,
        payment_terms_days: null, notes: null,
        lines: [{
          product_id: zinc.id, batch_no: "ZN1", mfg_date: null, expiry_date: "2028-12-31", pack_qty: 5,
          free_qty_packs: null, pack_rate: "40", mrp: "100", discount_pct: null, gst_rate: "12", po_line_id: null,
        }],
      },
    });
    await page.goto(`${server.origin}/settings/bulk-mrp`);
    await page.getByRole("combobox", { name: "Manufacturer" }).fill("Acme Pharma");
    await page.getByLabel("MRP % change").fill("5%");
    const asked = await sent(async () => {
      await page.getByRole("button", { name: "Apply update" }).click();
      await toast("MRP % change must be a number, e.g. 5 or -3").waitFor();
    });
    expect(asked).not.toContain("bulk_update_mrp_rate");
    await page.getByLabel("MRP % change").fill("+10");
    await shot("bulk-mrp");
    await page.getByRole("button", { name: "Apply update" }).click();
    expect(await answerConfirm("OK")).toContain('Apply rate change to manufacturer "Acme Pharma"?');
    await toast("Updated 1 batch").waitFor();
    const batches = await call<{ mrp: string }[]>("batches_for_product", { productId: zinc.id });
    expect(Number(batches[0].mrp)).toBe(110);
  });

  it("the settings hub links to both", async () => {
    await page.goto(`${server.origin}/settings`);
    await page.getByRole("link", { name: /Bulk MRP \/ Rate update/ }).waitFor();
    await page.getByRole("link", { name: /Schemes \/ discounts/ }).click();
    await expect.poll(heading).toBe("Schemes");
  });
});

describe("at the end", () => {
  it("the page threw nothing", () => {
    expect(pageErrors).toEqual([]);
  });
});
