// A cash bill and a goods received note of three lines each, and a
// customer's receipt against a credit bill, typed from the keyboard alone
// against the real backend: every key is counted and no click is made. The
// counts are printed for whoever times the counter.

import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
  watchPage,
} from "./harness";
import { bill, customer, daysAgo } from "./reportsSeed";

let server: Server;
let session: BrowserSession;
let page: Page;
let watch: ReturnType<typeof watchPage>;
type Row = Record<string, any>;

const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const shot = (name: string) => checkedShot(page, `keyboard-${name}`);
const focusedName = () =>
  page.evaluate(
    () =>
      document.activeElement?.getAttribute("aria-label") ??
      (document.activeElement as HTMLInputElement | null)?.labels?.[0]?.textContent ??
      document.activeElement?.textContent ??
      "",
  );

/** Every key pressed goes through here and is counted; clicks are counted where the page is clicked (none). */
const tally = { keys: 0, clicks: 0 };
async function press(key: string) {
  tally.keys += 1;
  await page.keyboard.press(key);
}
async function type(text: string) {
  tally.keys += [...text].length;
  await page.keyboard.type(text);
}
/** Types into the focused type-ahead, waits for the fresh list, and takes the first match with Enter. */
async function choose(text: string, option: RegExp) {
  await type(text);
  await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name: option }).first().waitFor();
  await press("Enter");
  await page.locator("[role=listbox]").waitFor({ state: "detached" });
}
/** The order the browser's date fields take their digits in ("dmy" or "mdy"), found once on a field of our own. */
let dateOrder: "dmy" | "mdy" = "dmy";
async function findDateOrder() {
  await page.evaluate(() => {
    const probe = document.createElement("input");
    probe.type = "date";
    probe.id = "date-order-probe";
    document.body.append(probe);
    probe.focus();
  });
  await page.keyboard.type("01022028");
  const value = await page.evaluate(() => {
    const probe = document.getElementById("date-order-probe") as HTMLInputElement;
    probe.remove();
    return probe.value;
  });
  dateOrder = value === "2028-02-01" ? "dmy" : "mdy";
}
/** Types a date into the focused date field as its owner would, in the field's own order. */
async function typeDate(iso: string) {
  const [y, m, d] = iso.split("-");
  await type(dateOrder === "dmy" ? `${d}${m}${y}` : `${m}${d}${y}`);
}

async function typeAndWalk(text: string, next: string | RegExp) {
  await type(text);
  await press("Enter");
  await expect.poll(focusedName).toMatch(next);
}

const product = (name: string, barcode: string) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode, is_active: true, notes: null,
  },
});

const NAMES = ["Amlokind 5", "Benadryl Cough", "Crocin Advance"];
const ids: Record<string, string> = {};

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  watch = watchPage(page);
  server = await startServe();
  await setUpStoreAndSignIn(server, page);
  await findDateOrder();
  ids.supplier = (
    await call("create_supplier", {
      input: {
        name: "Kaveri Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
        drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: 30, notes: null,
      },
    })
  ).id;
  for (const [i, name] of NAMES.entries()) ids[name] = (await call("create_product", product(name, `89000000100${i}`))).id;
  await call("create_grn", {
    input: {
      supplier_id: ids.supplier, supplier_invoice_no: "KD/001", supplier_invoice_date: "2026-12-01", ref_no: null,
      payment_terms_days: null, notes: null,
      lines: NAMES.map((name) => ({
        product_id: ids[name], batch_no: "OPEN", mfg_date: null, expiry_date: "2029-06-30", pack_qty: 20,
        free_qty_packs: null, pack_rate: "20", mrp: "30", discount_pct: null, gst_rate: null, po_line_id: null,
      })),
    },
  });
}, 120_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, `keyboard-${ctx.task.name.slice(0, 40).replace(/\W+/g, "-")}`, ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  expect(watch.errors).toEqual([]);
});

describe("by keyboard alone", () => {
  it("a 3-line cash bill: F1, Alt+N and the product's name for each line, Ctrl+S", async () => {
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    tally.keys = 0;
    await press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(focusedName).toBe("Scan barcode");
    for (const [i, name] of NAMES.entries()) {
      const n = i + 1;
      await press("Alt+N");
      await expect.poll(focusedName).toBe(`Product, line ${n}`);
      await choose(name.slice(0, 4), new RegExp(name));
      await expect.poll(() => page.getByLabel(`Batch, line ${n}`).count()).toBe(1);
    }
    await shot("bill");
    await press("Control+S");
    await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
    const bill = await call("get_bill", { id });
    expect(bill.payment_mode).toBe("CASH");
    expect((bill.lines as Row[]).map((l) => [l.product_name, l.pack_qty])).toEqual(NAMES.map((n) => [n, 1]));
    console.log(`3-line cash bill by keyboard: ${tally.keys} keys, ${tally.clicks} clicks`);
  });

  it("Shift+Tab from the scan box reaches the customer", async () => {
    await press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(focusedName).toBe("Scan barcode");
    await press("Shift+Tab");
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("f-customer");
  });

  it("a 3-line GRN: F7, Alt+N, supplier first, Enter walks to Save, Enter saves", async () => {
    tally.keys = 0;
    await press("F7");
    await page.getByRole("heading", { name: "Purchase / GRN", level: 1 }).waitFor();
    await press("Alt+N");
    await page.getByRole("heading", { name: "New purchase entry", level: 1 }).waitFor();
    await expect.poll(focusedName).toBe("Supplier");
    await choose("Kav", /Kaveri Distributors/);
    await expect.poll(focusedName).toContain("Supplier invoice no.");
    await typeAndWalk("KD/118", "Invoice date");
    await press("Enter"); // today's date stands
    await expect.poll(focusedName).toContain("Ref / LR no.");
    await press("Enter");
    await press("Enter"); // the supplier's 30 days stand
    await expect.poll(focusedName).toContain("Notes");
    await press("Enter");
    for (const [i, name] of NAMES.entries()) {
      const n = i + 1;
      await expect.poll(focusedName).toBe(`Product, line ${n}`);
      await choose(name.slice(0, 4), new RegExp(name));
      await expect.poll(focusedName).toBe(`Batch, line ${n}`);
      await typeAndWalk(`K${n}`, `Expiry, line ${n}`);
      await typeDate("2028-12-31");
      await press("Enter");
      await expect.poll(focusedName).toBe(`Pack qty, line ${n}`);
      await typeAndWalk("10", `Free, line ${n}`);
      await press("Enter");
      await typeAndWalk("20", `MRP, line ${n}`);
      await typeAndWalk("30", `Disc %, line ${n}`);
      await press("Enter");
      await expect.poll(focusedName).toBe(`GST %, line ${n}`);
      await press("Enter");
    }
    // Enter on the last field of the last line reached the save button.
    await expect.poll(focusedName).toBe("Save GRN");
    await shot("grn");
    await press("Enter");
    await page.getByRole("heading", { name: "Purchase / GRN", level: 1 }).waitFor();
    const [listed] = await call<Row[]>("list_grns", { query: { q: "KD/118" } });
    const grn = await call("get_grn", { id: listed.id });
    expect(grn).toMatchObject({ supplier_id: ids.supplier, payment_terms_days: 30 });
    expect(grn.lines.map((l: Row) => [l.batch_no, l.expiry_date, l.pack_qty])).toEqual([
      ["K1", "2028-12-31", 10],
      ["K2", "2028-12-31", 10],
      ["K3", "2028-12-31", 10],
    ]);
    console.log(`3-line GRN by keyboard: ${tally.keys} keys, ${tally.clicks} clicks`);
  });

  it("Alt+N adds a GRN line with its product field focused; Ctrl+S saves from any field", async () => {
    await press("Alt+N");
    await page.getByRole("heading", { name: "New purchase entry", level: 1 }).waitFor();
    await expect.poll(focusedName).toBe("Supplier");
    await choose("Kav", /Kaveri Distributors/);
    await typeAndWalk("KD/119", "Invoice date");
    await press("Alt+N");
    await expect.poll(focusedName).toBe("Product, line 4");
    await choose("Amlo", /Amlokind 5/);
    await typeAndWalk("K9", "Expiry, line 4");
    await typeDate("2029-06-30");
    await press("Enter");
    await typeAndWalk("5", "Free, line 4");
    await press("Enter");
    await typeAndWalk("20", "MRP, line 4");
    await type("30");
    await press("Control+S");
    await page.getByRole("heading", { name: "Purchase / GRN", level: 1 }).waitFor();
    const [listed] = await call<Row[]>("list_grns", { query: { q: "KD/119" } });
    const grn = await call("get_grn", { id: listed.id });
    expect(grn.lines.map((l: Row) => [l.batch_no, l.pack_qty])).toEqual([["K9", 5]]);
  });

  it("a receipt against a credit bill: F9, the Receipts tile, Alt+N opens on the customer, the amount, Enter walks to Save", async () => {
    const buyer = await call("create_customer", customer("Shree Ganesh Clinic"));
    await call("create_bill", bill(daysAgo(0), buyer.id, [[ids[NAMES[0]], 4]], "CREDIT"));
    await press("F10");
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    tally.keys = 0;
    await press("F9");
    await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
    const tile = page.getByRole("link", { name: /Receipts \(cash collection\)/ });
    for (let i = 0; i < 20 && !(await tile.evaluate((el) => el === document.activeElement)); i++) await press("Tab");
    await press("Enter");
    await page.getByRole("heading", { name: "Receipts", level: 1 }).waitFor();
    await press("Alt+N");
    await page.getByRole("dialog", { name: "New receipt" }).waitFor();
    // Today's date stands: the form opens on the customer.
    await expect.poll(focusedName).toBe("Customer");
    // Typed into as the panel slides in, the customers' list stands under the field once it is in place.
    await type("Shre");
    const list = page.locator(`[role=listbox][aria-busy="false"]`);
    await list.getByRole("option", { name: /Shree Ganesh Clinic/ }).first().waitFor();
    const field = page.getByLabel("Customer", { exact: true });
    await page.waitForTimeout(400); // the panel's slide (160 ms) is over
    const [l, f] = [(await list.boundingBox())!, (await field.boundingBox())!];
    expect([Math.round(l.x - f.x), Math.round(l.width - f.width)]).toEqual([0, 0]);
    await shot("receipt-customer");
    await press("Enter");
    await page.locator("[role=listbox]").waitFor({ state: "detached" });
    await expect.poll(focusedName).toContain("Amount");
    await typeAndWalk("100", "Payment mode");
    await press("Enter"); // cash stands
    await expect.poll(focusedName).toContain("Reference");
    await press("Enter");
    await expect.poll(focusedName).toContain("Notes");
    await press("Enter");
    await expect.poll(focusedName).toBe("Save receipt");
    await shot("receipt");
    await press("Enter");
    await page.getByRole("dialog", { name: "New receipt" }).waitFor({ state: "detached" });
    const [made] = await call<Row[]>("list_receipts", { query: { limit: 1 } });
    expect(made).toMatchObject({ customer_id: buyer.id, payment_mode: "CASH" });
    expect(Number(made.amount)).toBe(100);
    console.log(`receipt by keyboard from the reports hub: ${tally.keys} keys, ${tally.clicks} clicks`);
  });

  it("from the credit bill, Record payment opens on the amount due, selected: a part payment is typed over it and saved", async () => {
    const buyer = await call("create_customer", customer("Lotus Nursing Home"));
    const owed = await call("create_bill", bill(daysAgo(0), buyer.id, [[ids[NAMES[1]], 2]], "CREDIT"));
    await page.goto(`${server.origin}/sales/${owed.id}`);
    await page.getByRole("toolbar", { name: "Bill actions" }).waitFor();
    tally.keys = 0;
    const record = page.getByRole("button", { name: /Record payment/ });
    for (let i = 0; i < 20 && !(await record.evaluate((el) => el === document.activeElement)); i++) await press("Tab");
    await press("Enter");
    await page.getByRole("dialog", { name: "New receipt" }).waitFor();
    await expect.poll(focusedName).toContain("Amount");
    expect(await page.getByLabel("Amount (₹)").inputValue()).toBe(String(owed.credit_due));
    await expect.poll(() => page.getByLabel("Customer", { exact: true }).inputValue()).toContain("Lotus Nursing Home");
    await type("50");
    await press("Control+S");
    await page.getByRole("dialog", { name: "New receipt" }).waitFor({ state: "detached" });
    const [made] = await call<Row[]>("list_receipts", { query: { limit: 1 } });
    expect(made).toMatchObject({ customer_id: buyer.id, payment_mode: "CASH" });
    expect(Number(made.amount)).toBe(50);
    console.log(`part payment of a credit bill by keyboard from the bill: ${tally.keys} keys, ${tally.clicks} clicks`);
  });

  it("Enter on the filled-in customer, its list still loading, walks on and posts nothing", async () => {
    const buyer = await call("create_customer", customer("Mehta Nursing Home"));
    const owed = await call("create_bill", bill(daysAgo(0), buyer.id, [[ids[NAMES[2]], 1]], "CREDIT"));
    const before = (await call<Row[]>("list_receipts", { query: { limit: 100 } })).length;
    await page.goto(`${server.origin}/sales/${owed.id}`);
    await page.getByRole("button", { name: /Record payment/ }).focus();
    await press("Enter");
    const sheet = page.getByRole("dialog", { name: "New receipt" });
    await sheet.waitFor();
    await expect.poll(focusedName).toContain("Amount");
    await expect.poll(() => page.getByLabel("Customer", { exact: true }).inputValue()).toContain("Mehta Nursing Home");
    await press("Shift+Tab");
    await press("Enter");
    await expect.poll(focusedName).toContain("Amount");
    await page.waitForTimeout(300);
    expect(await sheet.isVisible()).toBe(true);
    expect((await call<Row[]>("list_receipts", { query: { limit: 100 } })).length).toBe(before);
    await press("Escape");
    await sheet.waitFor({ state: "detached" });
  });
});
