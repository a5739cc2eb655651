// The settings hub and the store, policy and printer screens against the
// real backend (printers from a private cupsd) in headless Chromium, driven
// by keyboard: checks in the page, blanks saved as null, backend refusals
// keeping the form dirty, the unsaved-changes guard, paper presets.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  answerConfirm,
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { startPrintServer, type PrintServer } from "./cupsd";

let cups: PrintServer;
let server: Server;
let session: BrowserSession;
let page: Page;

beforeAll(async () => {
  cups = await startPrintServer();
  cups.addQueue("Counter_Thermal", "Counter thermal");
  cups.addQueue("Office_Laser", "Office laser");
  server = await startServe({ env: { CUPS_SERVER: cups.socket } });
  session = await launchBrowser();
  page = session.page;
  await setUpStoreAndSignIn(server, page);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "settings", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  await cups?.stop();
});

const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const focusedLabel = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    if (!el) return "";
    const id = el.id;
    const label = id ? document.querySelector(`label[for="${id}"]`) : el.closest("label");
    return (label?.textContent ?? el.textContent ?? "").trim();
  });
async function press(key: string, times = 1) {
  for (let i = 0; i < times; i++) await page.keyboard.press(key);
}
async function clearAndType(text: string) {
  await page.keyboard.press("Control+A");
  await page.keyboard.press("Backspace");
  if (text) await page.keyboard.type(text);
}

interface Branch {
  name: string;
  owner_name: string | null;
  phone: string | null;
  gstin: string | null;
  state_code: string | null;
  address: string | null;
  invoice_prefix: string;
  allow_negative_stock: boolean;
}

describe("settings hub", () => {
  it("shows the twelve tiles in order with the focus on the first", async () => {
    await page.goto(`${server.origin}/settings`);
    const tiles = page.getByRole("main").getByRole("link");
    await expect.poll(() => tiles.count()).toBe(12);
    const titles = await tiles.evaluateAll((els) => els.map((e) => e.querySelector("span.font-semibold")?.textContent));
    expect(titles).toEqual([
      "Store info", "Policies", "Printers", "Backup & restore", "WhatsApp Business", "Email (SMTP)",
      "E-invoice (NIC IRP)", "Schemes / discounts", "Bulk MRP / Rate update", "Asset register", "Year-End Closure",
      "Maintenance / Audit purge",
    ]);
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("href"))).toBe("/settings/store");
    await checkedShot(page, "settings-hub");
    await press("Enter");
    await page.waitForURL(/\/settings\/store$/);
  });
});

describe("store info", () => {
  it("fills the state code from a GSTIN of digits only, saves blanks as null and guards unsaved typing", async () => {
    await expect.poll(focusedLabel).toBe("Store name*");
    await expect(page.getByRole("heading", { name: "Branch: MAIN" }).isVisible()).resolves.toBe(true);
    // Store name → owner → phone → e-mail → GSTIN.
    await press("Enter", 4);
    expect(await focusedLabel()).toBe("GSTIN");
    await page.keyboard.type("27ABCDE1234F1Z5");
    expect(await page.getByLabel("State code").inputValue()).toBe("27");
    // A state code typed by hand stays while the GSTIN begins with letters.
    await press("Enter");
    await clearAndType("29");
    await page.keyboard.press("Shift+Tab");
    await clearAndType("AB");
    expect(await page.getByLabel("State code").inputValue()).toBe("29");
    await clearAndType("12");
    expect(await page.getByLabel("GSTIN").inputValue()).toBe("12");
    expect(await page.getByLabel("State code").inputValue()).toBe("12");
    // A short GSTIN is refused in the page, naming the field; nothing is sent.
    await press("Tab");
    await expect.poll(() => page.getByText("GSTIN must be 15 chars").isVisible()).toBe(true);
    await page.keyboard.press("Shift+Tab");
    await clearAndType("27ABCDE1234F1Z5");
    await press("Enter", 4); // state code (now 27 from the GSTIN), licence number, expiry, address
    expect(await focusedLabel()).toBe("Address");
    await page.keyboard.type("12 MG Road, Pune 411001");
    await checkedShot(page, "settings-store");

    // Leaving with unsaved changes asks first; staying keeps them.
    await press("F10");
    const question = await answerConfirm(page, "Cancel");
    expect(question).toContain("You have an unsaved change to the store info.");
    expect(page.url()).toMatch(/\/settings\/store$/);

    await page.getByLabel("Address").focus();
    await press("Enter"); // walks to "Save changes"
    expect(await focusedLabel()).toBe("Save changes");
    await press("Enter");
    await toast("Store info updated").waitFor();
    const b = await callOk<Branch>(server, "get_branch");
    expect(b).toMatchObject({
      name: "Apna Medical", owner_name: null, phone: null, gstin: "27ABCDE1234F1Z5", state_code: "27",
      address: "12 MG Road, Pune 411001",
    });
    // Saved: leaving asks nothing.
    await press("F10");
    await page.waitForURL(`${server.origin}/`);
  });
});

describe("policies", () => {
  it("saves a change and keeps a refused blank prefix dirty", async () => {
    await page.goto(`${server.origin}/settings/policy`);
    await expect.poll(focusedLabel).toBe("Strict Schedule H / H1 enforcement");
    await press("Enter"); // to the negative-stock switch
    await press("Space");
    await expect.poll(() => page.getByText("Stock totals can go negative").isVisible()).toBe(true);
    await press("Enter", 3); // rounding, month, prefix
    expect(await focusedLabel()).toBe("Invoice prefix");
    await press("Enter");
    expect(await focusedLabel()).toBe("Save policy");
    await press("Enter");
    await toast("Policy updated").waitFor();
    expect((await callOk<Branch>(server, "get_branch")).allow_negative_stock).toBe(true);
    await expect.poll(() => page.getByRole("button", { name: "Save policy" }).isDisabled()).toBe(true);

    await page.getByLabel("Invoice prefix").focus();
    await clearAndType("");
    await press("Enter");
    await press("Enter");
    await toast("Invoice prefix is required").waitFor();
    expect(await page.getByRole("button", { name: "Save policy" }).isEnabled()).toBe(true);
    expect((await callOk<Branch>(server, "get_branch")).invoice_prefix).toBe("INV");
    await checkedShot(page, "settings-policy");
    await press("F10");
    expect(await answerConfirm(page, "OK")).toContain("unsaved change to the policies");
    await page.waitForURL(`${server.origin}/`);
  });
});

describe("printers", () => {
  interface Mapping { id: string; paper_format: string; columns: number | null; paper_width_mm: number | null; copies: number; driver_name: string }

  it("maps documents to the system's printers with the paper presets, and removes a mapping", async () => {
    await page.goto(`${server.origin}/settings/printers`);
    await expect.poll(focusedLabel).toBe("Document type*");
    await page.getByText("2 detected on this machine").waitFor();
    await page.getByRole("cell", { name: "Counter_Thermal" }).first().waitFor();

    // Without a printer nothing is sent.
    await page.getByRole("button", { name: "Add mapping" }).focus();
    await press("Enter");
    await toast("Pick a system printer").waitFor();

    // Document, role, paper THERMAL_58 (by keyboard), printer, columns, copies 0.
    await page.getByLabel("Paper format").focus();
    await page.getByLabel("Paper format").selectOption("THERMAL_58");
    expect(await page.getByLabel("Columns").inputValue()).toBe("32");
    await page.getByLabel("Paper format").selectOption("DOT_MATRIX");
    expect(await page.getByLabel("Columns").inputValue()).toBe("80");
    await press("Enter");
    await page.getByLabel("System printer (driver)").selectOption("Counter_Thermal");
    await press("Enter", 2);
    expect(await focusedLabel()).toBe("Copies");
    await clearAndType("0");
    await press("Enter", 3); // the two check boxes, then the button
    expect(await focusedLabel()).toBe("Add mapping");
    await press("Enter");
    await toast("Printer mapping saved").waitFor();
    let rows = await callOk<Mapping[]>(server, "list_printer_configs");
    expect(rows).toMatchObject([
      { paper_format: "DOT_MATRIX", columns: 80, paper_width_mm: 240, copies: 1, driver_name: "Counter_Thermal" },
    ]);

    // An A4 row with its own columns keeps them when edited.
    await callOk(server, "save_printer_config", {
      input: {
        id: null, document_type: "PURCHASE_INVOICE", printer_role: "PRIMARY", paper_format: "A4",
        driver_name: "Office_Laser", paper_width_mm: 210, columns: 100, copies: 2, cut_after: false, drawer_kick: false,
      },
    });
    await press("F10");
    await page.waitForURL(`${server.origin}/`);
    await page.goto(`${server.origin}/settings/printers`);
    const a4Row = page.getByRole("row").filter({ hasText: "Purchase invoice (GRN)" });
    await a4Row.getByRole("button", { name: "Edit" }).focus();
    await press("Enter");
    await page.getByRole("heading", { name: "Edit mapping" }).waitFor();
    expect(await page.getByLabel("Columns").inputValue()).toBe("100");
    await page.getByRole("button", { name: "Update" }).focus();
    await press("Enter");
    await toast("Printer mapping saved").waitFor();
    rows = await callOk<Mapping[]>(server, "list_printer_configs");
    expect(rows.find((r) => r.paper_format === "A4")).toMatchObject({ columns: 100, copies: 2 });
    await checkedShot(page, "settings-printers");

    const dotRow = page.getByRole("row").filter({ hasText: "Sales invoice (bill)" });
    await dotRow.getByRole("button", { name: "Delete" }).focus();
    await press("Enter");
    expect(await answerConfirm(page, "OK")).toContain("Remove this mapping?");
    await toast("Printer mapping removed").waitFor();
    rows = await callOk<Mapping[]>(server, "list_printer_configs");
    expect(rows.map((r) => r.paper_format)).toEqual(["A4"]);
  });
});
