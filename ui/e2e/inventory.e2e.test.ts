// The inventory screens against the real backend in headless Chromium: the
// stock list a page at a time past its first pages, a cycle count posted and
// read back, the adjustment and opening-stock refusals that send nothing,
// and the cold-chain log with its alarm boundary. Every write the page sends
// is watched.

import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
const invoked: string[] = [];
const pageErrors: string[] = [];

type Row = Record<string, any>;

const shot = (name: string) => checkedShot(page, `inventory-${name}`);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const heading = async () => (await page.locator("main h1").first().textContent())?.trim() ?? "";
const bodyRows = () => page.locator("main tbody tr");

async function call<T = any>(cmd: string, args: object = {}): Promise<T> {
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

const dayText = (offsetDays: number) => {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

const product = (name: string) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode: null, is_active: true, notes: null,
  },
});

const allStock = () => call<Row[]>("list_stock", { query: { limit: 5000 } });
const crocinStock = async () => (await call<Row[]>("list_stock", { query: { q: "Crocin" } }))[0].qty_base as number;

/** Picks a product in a line's picker by typing part of its name. */
async function pickProduct(line: number, text: string, name: RegExp) {
  const box = page.getByRole("combobox", { name: `Product, line ${line}` });
  await box.fill(text);
  await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name }).waitFor();
  await box.press("Enter");
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  server = await startServe();
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("request", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
  await setUpStoreAndSignIn(server, page);
  // 25 products of 10 batches each and one more: 251 batches, past two pages of the list.
  const lines: Row[] = [];
  for (let p = 1; p <= 25; p++) {
    const id = (await call<Row>("create_product", product(`Stock Item ${String(p).padStart(2, "0")}`))).id;
    for (let b = 1; b <= 10; b++) {
      lines.push({
        product_id: id, batch_no: `B${p}-${b}`, mfg_date: null, expiry_date: dayText(100 + ((p * 7 + b * 13) % 300)),
        mrp: "40", pack_rate: "25", pack_qty: 1,
      });
    }
  }
  const crocin = (await call<Row>("create_product", product("Crocin 650"))).id;
  lines.push({ product_id: crocin, batch_no: "CRO-1", mfg_date: null, expiry_date: dayText(400), mrp: "30", pack_rate: "20", pack_qty: 3 });
  await call("create_opening_stock", { input: { entry_date: null, notes: null, lines } });
}, 120_000);

afterEach((ctx) => keepFailedPage(page, "inventory", ctx.task.result?.state === "fail"));

afterAll(async () => {
  await session?.close();
  await server?.stop();
});

describe("the stock list", () => {
  it("F12 opens it with the store's figures, and pages past 200 batches in the backend's order", async () => {
    await page.keyboard.press("F12");
    await expect.poll(heading).toBe("Inventory");
    await expect.poll(() => bodyRows().count()).toBe(100);
    await expect.poll(() => page.getByText("251 active batches").count()).toBe(1);
    await shot("stock-list");

    const nav = page.getByRole("navigation", { name: "Pages" });
    await nav.getByRole("button", { name: "Next →" }).click();
    await nav.getByText("Page 2").waitFor();
    await nav.getByRole("button", { name: "Next →" }).click();
    await nav.getByText("Page 3").waitFor();
    await expect.poll(() => bodyRows().count()).toBe(51);
    expect(await nav.getByRole("button", { name: "Next →" }).isDisabled()).toBe(true);
    const shown = await bodyRows().locator("td:nth-child(4)").allTextContents();
    expect(shown).toEqual((await allStock()).slice(200).map((r) => r.batch_no));

    // A search starts again from the first page.
    await page.getByLabel("Search stock").fill("crocin");
    // One row read at once: while the list loads, its one row says "Loading…".
    await expect.poll(() => bodyRows().allTextContents()).toEqual([expect.stringContaining("3 strip")]);
    expect(await nav.count()).toBe(0);
    await page.getByLabel("Search stock").fill("");
  });
});

describe("stock adjustments", () => {
  it("a cycle count by keyboard posts the counted quantity and lands on the list", async () => {
    await page.getByRole("link", { name: "📋 Stock adjustment" }).click();
    await expect.poll(heading).toBe("New stock adjustment");
    await pickProduct(1, "Croc", /Crocin 650/);
    await expect.poll(() => page.getByLabel("Batch, line 1").inputValue()).not.toBe("");
    expect(await page.getByTestId("on-hand-1").textContent()).toBe("30");
    // Enter walked on from the picker: to the batch when its list was already there (then once more), else to the count.
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label"));
    await expect.poll(focused).toMatch(/^(Batch|Counted), line 1$/);
    if ((await focused()) === "Batch, line 1") await page.keyboard.press("Enter");
    await page.keyboard.type("27");
    expect(await page.getByLabel("Counted, line 1").inputValue()).toBe("27");
    await shot("adjustment-entry");

    const writes = await sent(async () => {
      await page.getByRole("button", { name: "Post adjustment" }).click();
      await page.waitForURL((u) => u.pathname === "/inventory/adjustments");
    });
    expect(writes).toContain("create_stock_adjustment");
    await toast(/Adjustment ADJ\S* posted/).waitFor();
    expect(await crocinStock()).toBe(27);
    // One row read at once: while the list loads, its one row says "Loading…".
    await expect.poll(() => bodyRows().allTextContents()).toEqual([expect.stringContaining("CYCLE_COUNT")]);
    await page.getByText("1 entries").waitFor();
    await shot("adjustment-list");
  });

  it("Enter on a listed adjustment opens it with its lines: the batch, the count and the change", async () => {
    const [posted] = await call<Row[]>("list_stock_adjustments", { query: {} });
    const row = bodyRows().filter({ hasText: posted.adjustment_no });
    const reads = await sent(async () => {
      await row.focus();
      await page.keyboard.press("Enter");
      await page.getByRole("dialog", { name: `Adjustment ${posted.adjustment_no}` }).waitFor();
    });
    expect(reads).toEqual(["get_stock_adjustment"]);
    const sheet = page.getByRole("dialog", { name: `Adjustment ${posted.adjustment_no}` });
    const line = sheet.locator("tbody tr");
    await expect.poll(() => line.allInnerTexts()).toEqual([expect.stringMatching(/^1\tCrocin 650\tCRO-1\t\d\d\/\d\d\/\d{4}\t27\t-3\t—$/)]);
    await sheet.getByText("POSTED").waitFor();
    await shot("adjustment-lines");
    // Escape closes it and leaves the focus on the row, for the next one.
    await page.keyboard.press("Escape");
    await sheet.waitFor({ state: "detached" });
    await expect.poll(() => row.evaluate((el) => el === document.activeElement)).toBe(true);
  });

  it("refuses what would corrupt stock, naming the line, and sends nothing", async () => {
    await page.goto(`${server.origin}/inventory/adjustments/new`);
    await pickProduct(1, "Croc", /Crocin 650/);
    await expect.poll(() => page.getByTestId("on-hand-1").textContent()).toBe("27");
    const cases: [reason: string, qty: string, message: string | RegExp][] = [
      ["CYCLE_COUNT", "", "Enter a counted quantity for Crocin 650"],
      ["EXPIRY_WRITEOFF", "5", "Crocin 650: a write-off or damage only reduces stock — enter a negative change"],
      ["DAMAGE", "-28", "Crocin 650: Qty must not exceed on-hand stock"],
      ["OTHER", "2.7", "Crocin 650: quantity must be a whole number of units"],
      ["CYCLE_COUNT", "2.7", "Crocin 650: quantity must be a whole number of units"],
    ];
    for (const [reason, qty, message] of cases) {
      await page.getByLabel("Reason").selectOption(reason);
      const field = page.getByLabel(reason === "CYCLE_COUNT" ? "Counted, line 1" : "Delta, line 1");
      await field.fill(qty);
      const writes = await sent(async () => {
        await page.getByRole("button", { name: "Post adjustment" }).click();
        await toast(message).first().waitFor();
      });
      expect(writes, `${reason} ${qty}`).not.toContain("create_stock_adjustment");
    }
    expect(await crocinStock()).toBe(27);
    expect(await call<Row[]>("list_stock_adjustments", { query: {} })).toHaveLength(1);
  });
});

describe("opening stock", () => {
  it("a line lacking its expiry or MRP stops the whole entry; complete, both lines are loaded", async () => {
    await page.goto(`${server.origin}/inventory`);
    await page.getByRole("link", { name: "📥 Opening stock" }).click();
    await expect.poll(heading).toBe("Opening stock entry");
    await pickProduct(1, "Stock Item 01", /Stock Item 01/);
    await page.getByLabel("Batch no., line 1").fill("OPEN-1");
    await page.getByLabel("Expiry, line 1").fill(dayText(500));
    await page.getByLabel("Pack qty, line 1").fill("2");
    await page.getByLabel("MRP, line 1").fill("40");
    await page.getByRole("button", { name: "+ Add line" }).click();
    await pickProduct(2, "Stock Item 02", /Stock Item 02/);
    await page.getByLabel("Batch no., line 2").fill("OPEN-2");
    await page.getByLabel("Pack qty, line 2").fill("3");
    await shot("opening-stock");

    const save = page.getByRole("button", { name: "Save opening stock" });
    let writes = await sent(async () => {
      await save.click();
      await toast("Complete the line for Stock Item 02").waitFor();
    });
    expect(writes).not.toContain("create_opening_stock");
    await page.getByLabel("Expiry, line 2").fill(dayText(500));
    writes = await sent(async () => {
      await save.click();
      await toast("Enter MRP for Stock Item 02").waitFor();
    });
    expect(writes).not.toContain("create_opening_stock");
    expect(await call<Row[]>("list_stock", { query: { q: "OPEN-" } })).toHaveLength(0);

    await page.getByLabel("MRP, line 2").fill("55.50");
    await save.click();
    await page.waitForURL((u) => u.pathname === "/inventory");
    await toast("2 batches loaded").waitFor();
    await toast("50 units added to stock").waitFor();
    const loaded = await call<Row[]>("list_stock", { query: { q: "OPEN-" } });
    expect(loaded.map((r) => [r.batch_no, r.qty_base, r.mrp]).sort()).toEqual([
      ["OPEN-1", 20, "40"],
      ["OPEN-2", 30, "55.50"],
    ]);
  });
});

describe("the cold-chain log", () => {
  it("8.0 is logged as OK, 8.1 raises the alarm; the label and recorder stay for the next reading", async () => {
    await page.goto(`${server.origin}/inventory/cold-chain`);
    await expect.poll(heading).toBe("Cold Chain Log");
    const log = page.getByRole("button", { name: "+ Log reading" });
    let writes = await sent(async () => {
      await page.getByLabel("Temperature (°C)").fill("5");
      await log.click();
      await toast("Fridge label required").waitFor();
    });
    expect(writes).not.toContain("create_cold_chain_log");

    await page.getByLabel("Fridge label").fill("Vaccine fridge");
    await page.getByLabel("Recorded by").fill("Asha");
    await page.getByLabel("Temperature (°C)").fill("8.0");
    await log.click();
    await toast(/Logged 8(\.0)?°C for Vaccine fridge/).waitFor();
    expect(await page.getByLabel("Temperature (°C)").inputValue()).toBe("");
    expect(await page.getByLabel("Fridge label").inputValue()).toBe("Vaccine fridge");

    await page.getByLabel("Temperature (°C)").fill("8.1");
    await log.click();
    await toast("⚠ Temperature 8.1°C is OUT OF RANGE (2-8°C)").waitFor();
    await page.getByText("1 alarm in window").waitFor();
    await page.getByText("2 readings").waitFor();
    expect(await page.locator("main tbody tr").filter({ hasText: "8.1" }).textContent()).toContain("⚠ Out of range");
    expect(await page.locator("main tbody tr").filter({ hasText: "Asha" }).first().textContent()).toMatch(/\d{1,2}\/\d{1,2}\/\d{4}/);
    await shot("cold-chain");

    await page.getByLabel("Show only alarms").check();
    await page.getByText("1 readings").waitFor();
    const stored = await call<Row[]>("list_cold_chain_logs", { query: { only_alarms: false, limit: 10 } });
    expect(stored.map((r) => [r.temperature_c, r.is_alarm])).toEqual([
      ["8.1", true],
      [stored[1].temperature_c, false],
    ]);
    expect(pageErrors).toEqual([]);
  });
});
