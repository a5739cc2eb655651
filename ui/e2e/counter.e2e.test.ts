// The counter against the real backend in headless Chromium: billing by
// scanner, keyboard and type-ahead, the customer chooser over more customers
// than one list call returns, the credit check, strict Schedule H, held bills
// across a reload, and amending a posted bill. Every figure the screen shows
// is compared with the bill the backend posted.

import { mkdirSync } from "node:fs";
import Decimal from "decimal.js";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { checkedShot, keepFailedPage, launchBrowser, OUTPUT_DIR, scannerBurst, signIn, startServe, type BrowserSession, type Server } from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
const pageErrors: string[] = [];
const invoked: string[] = [];

type Row = Record<string, any>;

async function call<T = any>(cmd: string, args: object = {}): Promise<T> {
  const r = await server.call<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value as T;
}

const dayText = (offsetDays: number) => {
  const d = new Date();
  d.setDate(d.getDate() + offsetDays);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

/** A money text at 2 places, half to even, for comparing what is shown with what is stored. */
const money = (text: string | null | undefined) =>
  new Decimal((text ?? "0").replace(/[₹,\s]/g, "") || "0").toDecimalPlaces(2, Decimal.ROUND_HALF_EVEN).toFixed(2);

const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const dialog = () => page.getByRole("alertdialog");
const shot = (name: string) => checkedShot(page, name);

/**
 * Types like a barcode scanner: the keys back to back, then Enter; into the
 * scan box (F6 first) unless told to type wherever the focus is.
 */
async function scan(code: string, { box = true } = {}) {
  if (!box) return scannerBurst(page, code, true); // outside any field: the key buffer times the burst
  await page.keyboard.press("F6");
  await scannerBurst(page, code, true);
}

async function shown(testId: string): Promise<string> {
  return money(await page.getByTestId(testId).textContent());
}

async function openBilling() {
  // A fresh bill: the one kept from the test before is dropped first.
  await page.evaluate(() => localStorage.removeItem("tamro.bill_draft.v1"));
  await page.goto(`${server.origin}/sales/new`);
  await page.getByRole("heading", { name: "New sale" }).waitFor();
  await expect.poll(() => page.getByLabel("Scan barcode").evaluate((el) => el === document.activeElement)).toBe(true);
}

/** Opens billing with a prefill left in session storage, as the estimate and bill screens hand one over. */
async function openWithPrefill(prefill: Row) {
  await openBilling();
  const target = await page.evaluate((p) => {
    const key = `tamro.estimate-prefill.${Date.now()}`;
    sessionStorage.setItem(key, JSON.stringify(p));
    return `/sales/new?estimate=${encodeURIComponent(key)}`;
  }, prefill);
  await page.goto(`${server.origin}${target}`);
}

async function billCount(): Promise<number> {
  return (await call<Row[]>("list_bills", { query: { limit: 500 } })).length;
}

/** Saves and returns the posted bill from `get_bill`. */
async function saveBill({ byKeyboard = false, double = false } = {}): Promise<Row> {
  if (double) {
    await page.getByRole("button", { name: "Save & post bill" }).dblclick();
  } else if (byKeyboard) {
    // Enter in the last field walks on to the save button; Enter there saves.
    await page.getByLabel("Notes").press("Enter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Save & post bill");
    await page.keyboard.press("Enter");
  } else {
    await page.getByRole("button", { name: "Save & post bill" }).click();
  }
  await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"), { timeout: 10_000 });
  const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
  expect(id).not.toBe("new");
  return call<Row>("get_bill", { id });
}

/** Every figure of the screen's summary, line totals and grand total. */
async function screenFigures(lineCount: number) {
  const f: Record<string, string> = {};
  for (const k of ["subtotal", "discount", "taxable", "round-off"]) f[k] = await shown(`sum-${k}`);
  for (const k of ["cgst", "sgst", "igst"])
    if (await page.getByTestId(`sum-${k}`).count()) f[k] = await shown(`sum-${k}`);
  f.grand = await shown("grand-total");
  for (let i = 1; i <= lineCount; i++) f[`line${i}`] = await shown(`line-total-${i}`);
  return f;
}

function billFigures(bill: Row, inter: boolean) {
  const f: Record<string, string> = {
    subtotal: money(bill.subtotal),
    discount: money(bill.discount_amount),
    taxable: money(bill.taxable_amount),
    "round-off": money(bill.round_off),
    grand: money(bill.grand_total),
  };
  if (inter) f.igst = money(bill.igst_amount);
  else Object.assign(f, { cgst: money(bill.cgst_amount), sgst: money(bill.sgst_amount) });
  (bill.lines as Row[]).forEach((l, i) => (f[`line${i + 1}`] = money(l.line_total)));
  return f;
}

const ids: Record<string, string> = {};

function product(name: string, extra: Row = {}) {
  return {
    name,
    generic_name: null,
    manufacturer: "Acme Pharma",
    hsn_code: "3004",
    gst_rate: "12",
    schedule: null,
    is_narcotic: false,
    is_refrigerated: false,
    pack_label: "strip of 10",
    base_unit: "tab",
    pack_unit: "strip",
    conv_pack_to_base: 10,
    box_unit: null,
    conv_box_to_base: null,
    reorder_level_base: null,
    default_rack_id: null,
    default_supplier_id: null,
    barcode: null,
    is_active: true,
    notes: null,
    ...extra,
  };
}

function customer(name: string, extra: Row = {}) {
  return {
    name,
    phone: null,
    email: null,
    address: null,
    gstin: null,
    state_code: null,
    date_of_birth: null,
    opening_balance: null,
    credit_limit: null,
    notes: null,
    ...extra,
  };
}

async function fixtures() {
  await call("complete_setup", {
    input: {
      name: "Counter Pharmacy",
      code: "MAIN",
      owner_name: null,
      address: null,
      phone: null,
      email: null,
      gstin: null,
      state_code: "29",
      drug_license_no: "KA-20B-1",
      drug_license_expiry: dayText(400),
      admin_username: "admin",
      admin_full_name: "Asha Rao",
      admin_email: "asha@example.in",
      admin_password: "secret1",
    },
  });
  const supplier = await call<Row>("create_supplier", {
    input: { name: "Metro Distributors", gstin: null, state_code: "29", address: null, phone: null, email: null, drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null },
  });
  const made = {
    para: product("Paracetamol 500", { barcode: "8901000000011", gst_rate: "12" }),
    syrup: product("Cofsil Syrup", { barcode: "8901000000028", gst_rate: "5", conv_pack_to_base: 1, pack_label: "bottle" }),
    vitc: product("Limcee Vitamin C", { barcode: "8901000000035", gst_rate: "12" }),
    dolo: product("Dolo 650", { barcode: "8901000000042", gst_rate: "12" }),
    azee: product("Azee 500", { barcode: "8901000000059", gst_rate: "12", schedule: "H" }),
  };
  for (const [k, input] of Object.entries(made)) ids[k] = (await call<Row>("create_product", { input })).id;
  const line = (productId: string, batch: string, expiry: string, mrp: string, gst: string) => ({
    product_id: productId,
    batch_no: batch,
    mfg_date: null,
    expiry_date: expiry,
    pack_qty: 50,
    free_qty_packs: null,
    pack_rate: "5",
    mrp,
    discount_pct: null,
    gst_rate: gst,
    po_line_id: null,
  });
  await call("create_grn", {
    input: {
      supplier_id: supplier.id,
      supplier_invoice_no: "INV-1",
      supplier_invoice_date: dayText(0),
      ref_no: null,
      payment_terms_days: null,
      notes: null,
      lines: [
        // The expired batch expires first: billing must not take it by default.
        line(ids.para, "PARA-OLD", dayText(-20), "30", "12"),
        line(ids.para, "PARA-NEW", dayText(300), "32.50", "12"),
        line(ids.syrup, "SYR-1", dayText(60), "99.99", "5"),
        line(ids.vitc, "VITC-1", dayText(400), "21", "12"),
        line(ids.dolo, "DOLO-1", dayText(500), "30.40", "12"),
        line(ids.azee, "AZEE-1", dayText(500), "119.50", "12"),
      ],
    },
  });
  // More customers than one list call returns; #510 has a credit limit and owes 7,000.
  for (let i = 1; i <= 520; i++) {
    const extra: Row = i === 510 ? { credit_limit: "10000", opening_balance: "7000", phone: "9800000510" } : {};
    if (i === 2) extra.state_code = "27";
    const c = await call<Row>("create_customer", { input: customer(`Customer ${String(i).padStart(3, "0")}`, extra) });
    if (i === 510) ids.c510 = c.id;
    if (i === 2) ids.c002 = c.id;
  }
  ids.doctor = (
    await call<Row>("create_doctor", { input: { name: "Dr. Meera Iyer", registration_no: "KMC-4411", hospital_or_clinic: null, phone: null, notes: null } })
  ).id;
  ids.salesman = (
    await call<Row>("create_salesman", { input: { name: "Ravi", phone: null, email: null, commission_pct: "2", is_active: true, notes: null } })
  ).id;
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  server = await startServe();
  await fixtures();
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("request", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
  await page.goto(server.url);
  await signIn(page, "admin", "secret1");
}, 120_000);

afterEach((ctx) => keepFailedPage(page, "counter", ctx.task.result?.state === "fail"));

afterAll(async () => {
  await session?.close();
  await server?.stop();
});

describe("billing", () => {
  it("F1 opens billing with the scan box focused", async () => {
    await page.keyboard.press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(() => page.getByLabel("Scan barcode").evaluate((el) => el === document.activeElement)).toBe(true);
    // The sign-in's notice fades while the screen loads: colours are judged once it has gone.
    await expect.poll(() => page.locator("[data-sonner-toast]").count(), { timeout: 10_000 }).toBe(0);
    await shot("counter-01-billing-empty");
  });

  it("scans by key buffer and box, types a product, edits, pays MIXED: the posted bill equals the screen", async () => {
    // Outside any field: the keystroke buffer.
    await page.getByLabel("Scan mode").uncheck();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await scan("8901000000011", { box: false });
    await page.getByText("✓ Paracetamol 500").waitFor();
    // In the box, twice: one line with quantity 2.
    await scan("8901000000028");
    await page.getByText("✓ Cofsil Syrup").waitFor();
    await scan("8901000000035");
    await page.getByText("✓ Limcee Vitamin C").waitFor();
    await scan("8901000000035");
    await page.getByText("qty 2").waitFor();
    await expect.poll(() => page.getByLabel("Qty, line 3").inputValue()).toBe("2");

    // The expired batch is listed, labelled, and not chosen.
    const batch = page.getByLabel("Batch, line 1");
    await expect.poll(() => batch.locator("option:checked").textContent()).toContain("PARA-NEW");
    expect(await batch.locator("option", { hasText: "PARA-OLD" }).textContent()).toContain("EXPIRED");

    // Type-ahead into a new line.
    await page.getByRole("button", { name: "+ Add line" }).click();
    await page.getByLabel("Product, line 4").fill("Dolo");
    await page.getByRole("option", { name: /Dolo 650/ }).waitFor();
    await page.getByLabel("Product, line 4").press("Enter");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Qty, line 4");
    await expect.poll(() => page.getByLabel("Batch, line 4").locator("option:checked").textContent()).toContain("DOLO-1");
    await page.getByLabel("Qty, line 4").fill("3");
    await page.getByLabel("Disc %, line 2").fill("7.5");
    // A rate of three decimals is computed exactly.
    await page.getByLabel("Rate, line 4").fill("10.125");

    // A quantity that is not whole packs is refused at the field, in words, and never stands.
    await page.getByLabel("Qty, line 1").fill("2.7");
    await page.getByText("Qty must be a whole number of packs").first().waitFor();
    expect(await page.getByLabel("Qty, line 1").inputValue()).toBe("1");
    // An empty quantity stops the save before anything is sent.
    await page.getByLabel("Qty, line 1").fill("");
    const before = invoked.length;
    await page.getByRole("button", { name: "Save & post bill" }).click();
    await toast("Paracetamol 500 is incomplete").waitFor();
    expect(invoked.slice(before)).not.toContain("create_bill");
    await page.getByLabel("Qty, line 1").fill("2");

    await page.getByLabel("Mode", { exact: true }).selectOption("MIXED");
    await page.getByLabel("Reference").fill("UPI-778812");
    await page.getByLabel("Received").fill("500");
    // The type-ahead pick moved on to the quantity and the field kept the product's name.
    expect(await page.getByLabel("Product, line 4").inputValue()).toBe("Dolo 650");
    await shot("counter-02-billing-lines");
    const figures = await screenFigures(4);
    const change = await shown("change");
    const bill = await saveBill();
    expect(billFigures(bill, false)).toEqual(figures);
    expect(bill.payment_mode).toBe("MIXED");
    expect(bill.payment_ref).toBe("UPI-778812");
    expect(money(bill.payment_change)).toBe(change);
    expect((bill.lines as Row[]).map((l) => [l.product_name, l.pack_qty])).toEqual([
      ["Paracetamol 500", 2],
      ["Cofsil Syrup", 1],
      ["Limcee Vitamin C", 2],
      ["Dolo 650", 3],
    ]);
    expect((bill.lines as Row[])[0].batch_no).toBe("PARA-NEW");
  });

  it("the line cases post as shown: half-even paise, IGST for another state, rupee rounding", async () => {
    await openBilling();
    await page.getByRole("combobox", { name: "Customer" }).fill("Customer 002");
    await page.getByRole("option", { name: /Customer 002/ }).click();
    await page.getByText("Inter-state — IGST").waitFor();
    await scan("8901000000011");
    await scan("8901000000028");
    await expect.poll(() => page.getByLabel("Batch, line 2").count()).toBe(1);
    await page.getByLabel("Rate, line 1").fill("10.125");
    await page.getByLabel("Qty, line 1").fill("3");
    await page.getByLabel("Disc %, line 2").fill("7.5");
    await page.getByLabel("Mode", { exact: true }).selectOption("CASH");
    expect(await shown("line-total-1")).toBe("34.03");
    expect(await shown("line-total-2")).toBe("97.11");
    const figures = await screenFigures(2);
    const count = await billCount();
    // A double click saves once.
    const bill = await saveBill({ double: true });
    expect(await billCount()).toBe(count + 1);
    expect(bill.is_inter_state).toBe(true);
    expect(billFigures(bill, true)).toEqual(figures);

    await openBilling();
    await scan("8901000000011");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.getByLabel("Rate, line 1").fill("124.50");
    await page.getByLabel("GST %, line 1").fill("0");
    expect(await shown("grand-total")).toBe("124.00");
    expect(await shown("sum-round-off")).toBe("-0.50");
    const rounded = await saveBill({ byKeyboard: true });
    expect([money(rounded.grand_total), money(rounded.round_off)]).toEqual(["124.00", "-0.50"]);
  });

  it("an underpaid walk-in or credit without a customer is stopped on the page; a bad rate by the backend, fields kept; leaving asks", async () => {
    await openBilling();
    await scan("8901000000042");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.getByLabel("Received").fill("10");
    const before = invoked.length;
    await page.getByRole("button", { name: "Save & post bill" }).click();
    await toast("Partial payment requires a registered customer").waitFor();
    await page.getByLabel("Mode", { exact: true }).selectOption("CREDIT");
    await page.getByRole("button", { name: "Save & post bill" }).click();
    await toast("Credit sale requires a registered customer").waitFor();
    expect(invoked.slice(before)).not.toContain("create_bill");

    // A rate that is not a number, or below zero, is refused at the field; the total never goes negative.
    await page.getByLabel("Mode", { exact: true }).selectOption("CASH");
    const rate = await page.getByLabel("Rate, line 1").inputValue();
    await page.getByLabel("Rate, line 1").fill("12a");
    await page.getByText("Rate must be a number").waitFor();
    await page.getByLabel("Rate, line 1").fill("-56");
    await page.getByText("Rate cannot be negative").waitFor();
    expect(await page.getByLabel("Rate, line 1").inputValue()).toBe(rate);
    expect(await shown("grand-total")).not.toMatch(/^-/);
    // More than the batch holds reaches the backend; its refusal, in plain words, keeps every field.
    await page.getByLabel("Qty, line 1").fill("999");
    const count = await billCount();
    await page.getByRole("button", { name: "Save & post bill" }).click();
    const refusal = page.locator("[data-sonner-toast][data-type=error]").last();
    await refusal.waitFor();
    expect(await refusal.innerText()).not.toMatch(/validation|error/i);
    expect(await billCount()).toBe(count);
    expect(await page.getByLabel("Qty, line 1").inputValue()).toBe("999");

    // Leaving by a function key asks first; declining keeps the bill.
    await page.keyboard.press("F10");
    await dialog().waitFor();
    expect(await dialog().textContent()).toContain("You have an unsaved bill.");
    await dialog().getByRole("button", { name: "Cancel" }).click();
    expect(new URL(page.url()).pathname).toBe("/sales/new");
    expect(await page.getByRole("combobox", { name: "Product, line 1" }).inputValue()).toBe("Dolo 650");
  });

  it("customer #510 is found by typing; the credit check asks before saving and declining keeps the bill", async () => {
    await openBilling();
    const field = page.getByRole("combobox", { name: "Customer" });
    await field.fill("Customer 510");
    await field.press("Enter");
    await expect.poll(() => field.inputValue()).toBe("Customer 510 · 9800000510");
    // Enter chose and walked on to the next field.
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("s-salesman");
    const panel = page.getByTestId("credit-panel");
    await panel.waitFor();
    expect(await panel.textContent()).toContain("Limit ₹10,000.00");
    await scan("8901000000011");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.getByLabel("Mode", { exact: true }).selectOption("CREDIT");
    await page.getByLabel("Rate, line 1").fill("1500");
    await page.getByLabel("GST %, line 1").fill("0");
    await expect.poll(() => panel.getAttribute("data-state")).toBe("near");
    expect(await panel.textContent()).toContain("Outstanding ₹7,000.00");
    await page.getByLabel("Rate, line 1").fill("3500");
    await expect.poll(() => panel.getAttribute("data-state")).toBe("over");
    expect(await panel.textContent()).toContain("⚠ Will exceed limit by ₹500.00");
    expect(await panel.getByRole("button", { name: "View Ledger →" }).isEnabled()).toBe(true);
    expect(await toast(/not found/i).count()).toBe(0);
    await shot("counter-03-credit-panel");
    const count = await billCount();
    await page.getByRole("button", { name: "Save & post bill" }).click();
    await dialog().waitFor();
    const question = (await dialog().textContent()) ?? "";
    expect(question).toContain("Over by: ₹500.00");
    await dialog().getByRole("button", { name: "Cancel" }).click();
    await expect.poll(() => page.getByRole("button", { name: "Save & post bill" }).isEnabled()).toBe(true);
    expect(await billCount()).toBe(count);
    expect(await page.getByLabel("Rate, line 1").inputValue()).toBe("3500");
  });

  it("strict Schedule H: banner, the backend's refusal, the lines kept and no bill", async () => {
    const store = await call<Row>("get_branch");
    await call("update_branch_policy", {
      input: {
        enforce_schedule_h_strict: true,
        allow_negative_stock: store.allow_negative_stock,
        gst_rounding_scope: store.gst_rounding_scope,
        fy_start_month: store.fy_start_month,
        invoice_prefix: store.invoice_prefix,
      },
    });
    await openBilling();
    await scan("8901000000059");
    await page.getByText("Schedule H/H1 medicines on this bill.").waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    const count = await billCount();
    await page.getByRole("button", { name: "Save & post bill" }).click();
    await toast(/Schedule H\/H1 sale requires/).waitFor();
    await shot("counter-04-schedule-h-refused");
    expect(await billCount()).toBe(count);
    expect(await page.getByRole("combobox", { name: "Product, line 1" }).inputValue()).toBe("Azee 500");
    // With the details the same bill saves.
    await page.getByRole("combobox", { name: "Doctor" }).fill("Meera");
    await page.getByRole("option", { name: /Dr. Meera Iyer/ }).click();
    await page.getByLabel("Prescription no.").fill("RX-19");
    await page.getByLabel("Prescription date").fill(dayText(0));
    await page.getByLabel("Patient name").fill("K. Suresh");
    const bill = await saveBill();
    expect(bill.doctor_id).toBe(ids.doctor);
  });
});

describe("held bills", () => {
  let estimate: Row;

  it("a bill from an estimate is held with its salesman and link; the next customer's bill leaves the estimate open", async () => {
    estimate = await call<Row>("create_estimate", {
      input: {
        estimate_date: null,
        valid_till: null,
        customer_id: null,
        customer_name: "Latha",
        customer_phone: null,
        doctor_id: null,
        notes: null,
        lines: [{ product_id: ids.vitc, pack_qty: 2, pack_rate: null, discount_pct: null, gst_rate: null, notes: null }],
      },
    });
    await openWithPrefill({
      estimate_id: estimate.id,
      customer_name: "Latha",
      lines: [{ product_id: ids.vitc, product_name: "Limcee Vitamin C", pack_qty: "2" }],
    });
    await toast("Estimate loaded — pick batches and complete the bill").waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    expect(await page.getByLabel("Walk-in name").inputValue()).toBe("Latha");
    await page.getByLabel("Salesman").selectOption(ids.salesman);
    await page.getByRole("button", { name: "⏸ Hold bill" }).click();
    await toast("Bill held — counter is free for next customer").waitFor();
    expect(await page.getByLabel("Salesman").inputValue()).toBe("");
    // The held bill no longer guards the screen: a function key leaves without asking.
    await page.keyboard.press("F10");
    await page.waitForURL((u) => u.pathname === "/");
    expect(await dialog().count()).toBe(0);
    await page.keyboard.press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    expect(await page.getByRole("combobox", { name: "Product, line 1" }).inputValue()).toBe("");

    await scan("8901000000042");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    const walkIn = await saveBill();
    expect(walkIn.status).toBe("POSTED");
    expect((await call<Row>("get_estimate", { id: estimate.id })).status).not.toBe("CONVERTED");
  });

  it("after a reload the held bill resumes with its salesman, and only its save converts the estimate", async () => {
    await openBilling();
    await page.reload();
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    const held = page.getByLabel("Held bills");
    await expect.poll(() => held.locator("option").first().textContent()).toBe("📋 Held (1)");
    await shot("counter-05-held-list");
    const value = await held.locator("option").nth(1).getAttribute("value");
    await held.selectOption(value!);
    await toast("Resumed: Latha").waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    expect(await page.getByLabel("Salesman").inputValue()).toBe(ids.salesman);
    expect(await page.getByLabel("Qty, line 1").inputValue()).toBe("2");
    const bill = await saveBill();
    expect(bill.salesman_id).toBe(ids.salesman);
    const after = await call<Row>("get_estimate", { id: estimate.id });
    expect(after.status).toBe("CONVERTED");
    expect(after.converted_bill_id).toBe(bill.id);
  });

  it("a bill held in another window appears in this window's held list", async () => {
    await openBilling();
    const other = await session.context.newPage();
    await other.goto(server.url);
    await other.goto(`${server.origin}/sales/new`);
    await other.getByRole("heading", { name: "New sale" }).waitFor();
    await other.keyboard.press("F6");
    await other.keyboard.type("8901000000042");
    await other.keyboard.press("Enter");
    await expect.poll(() => other.getByLabel("Batch, line 1").count()).toBe(1);
    await other.getByRole("button", { name: "⏸ Hold bill" }).click();
    await other.locator("[data-sonner-toast]").filter({ hasText: "Bill held" }).waitFor();
    await other.close();
    await expect.poll(() => page.getByLabel("Held bills").locator("option").first().textContent()).toBe("📋 Held (1)");
    await page.evaluate(() => localStorage.removeItem("tamro.held_bills.v1"));
  });

  it("an 11th hold asks before dropping the oldest; a refused storage write keeps the screen", async () => {
    await openBilling();
    await page.evaluate(() => {
      const list = Array.from({ length: 10 }, (_, i) => ({
        id: `h${i}`,
        saved_at: new Date(Date.now() - i * 60_000).toISOString(),
        label: `Held ${10 - i}`,
        payload: { lines: [] },
      }));
      localStorage.setItem("tamro.held_bills.v1", JSON.stringify(list));
    });
    await page.reload();
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await scan("8901000000042");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.getByRole("button", { name: "⏸ Hold bill" }).click();
    await dialog().waitFor();
    expect(await dialog().textContent()).toContain("Holding this bill drops the oldest held bill (Held 1). Hold anyway?");
    await dialog().getByRole("button", { name: "Cancel" }).click();
    expect(await page.getByRole("combobox", { name: "Product, line 1" }).inputValue()).toBe("Dolo 650");

    // Storage full: the write is refused, the bill stays on screen.
    await page.evaluate(() => {
      let n = 0;
      for (let size = 1 << 20; size >= 1; size >>= 2) {
        const chunk = "x".repeat(size);
        for (;;) {
          try {
            localStorage.setItem(`filler-${n++}`, chunk);
          } catch {
            break;
          }
        }
      }
    });
    await page.getByRole("button", { name: "⏸ Hold bill" }).click();
    await dialog().getByRole("button", { name: "OK" }).click();
    await toast("Could not hold this bill — storage refused it").waitFor();
    expect(await page.getByRole("combobox", { name: "Product, line 1" }).inputValue()).toBe("Dolo 650");
    await page.evaluate(() => {
      for (const k of Object.keys(localStorage)) if (k.startsWith("filler-")) localStorage.removeItem(k);
    });

    await page.getByRole("button", { name: "⏸ Hold bill" }).click();
    await dialog().getByRole("button", { name: "OK" }).click();
    await toast("Bill held — counter is free for next customer").waitFor();
    const labels = await page.evaluate(() =>
      (JSON.parse(localStorage.getItem("tamro.held_bills.v1")!) as { label: string }[]).map((b) => b.label),
    );
    expect(labels).toHaveLength(10);
    expect(labels[0]).toMatch(/^1 item · ₹/);
    expect(labels).not.toContain("Held 1");
    await page.evaluate(() => localStorage.removeItem("tamro.held_bills.v1"));
  });
});

describe("amending a bill", () => {
  async function openAmending(bill: Row) {
    await openWithPrefill({
      amend_bill_id: bill.id,
      amend_bill_no: bill.bill_no,
      customer_name: bill.customer_name_snapshot,
      lines: (bill.lines as Row[]).map((l) => ({ product_id: l.product_id, pack_qty: String(l.pack_qty), pack_rate: l.pack_rate })),
    });
    await page.getByText(`Amending bill ${bill.bill_no} — it is cancelled when this bill is saved`).waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
  }

  it("leaving before saving leaves the old bill posted; saving replaces it with a new number in one call", async () => {
    const bills = await call<Row[]>("list_bills", { query: { limit: 1 } });
    const old = await call<Row>("get_bill", { id: bills[0].id });
    await openAmending(old);
    await page.goto(`${server.origin}/`);
    expect((await call<Row>("get_bill", { id: old.id })).status).toBe("POSTED");

    await openAmending(old);
    await shot("counter-06-amending");
    await page.getByLabel("Qty, line 1").fill("1");
    // One call replaces the old bill: no separate cancellation that could leave it cancelled alone.
    const from = invoked.length;
    const fresh = await saveBill();
    expect(fresh.bill_no).not.toBe(old.bill_no);
    expect((await call<Row>("get_bill", { id: old.id })).status).toBe("CANCELLED");
    expect(invoked.slice(from).filter((c) => c === "create_bill" || c === "cancel_bill")).toEqual(["create_bill"]);
  });

  it("an unreadable prefill says so and leaves the screen empty", async () => {
    await openBilling();
    await page.evaluate(() => sessionStorage.setItem("tamro.estimate-prefill.1", "{not json"));
    await page.goto(`${server.origin}/sales/new?estimate=tamro.estimate-prefill.1`);
    await toast("Could not read estimate prefill — please re-enter manually").waitFor();
    expect(await page.getByRole("combobox", { name: "Product, line 1" }).inputValue()).toBe("");
    expect(await page.evaluate(() => sessionStorage.getItem("tamro.estimate-prefill.1"))).toBeNull();
  });

  it("raised no page errors", () => {
    expect(pageErrors).toEqual([]);
  });
});
