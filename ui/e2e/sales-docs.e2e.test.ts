// The sales document screens against the real backend in headless Chromium:
// the sales list, the bill screen and its actions, the sales return, the
// estimates and the delivery challans. Fixtures go in through the commands;
// every figure the page shows before saving is compared with what was saved.

import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  expectDatesShownDayFirst,
  expectNoSeriousA11yViolations,
  launchBrowser,
  OUTPUT_DIR,
  pickFromList,
  shownReason,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { hasPdfToText, pdfPages, wordsOffPage } from "./pdf";

let server: Server;
let session: BrowserSession;
let page: Page;
const invoked: string[] = [];
const pageErrors: string[] = [];

/** Checks the screen with axe, then keeps a picture of it. */
async function shot(name: string) {
  await expectDatesShownDayFirst(page, name);
  await expectNoSeriousA11yViolations(page, name);
  await page.screenshot({ path: join(OUTPUT_DIR, `sales-docs-${name}.png`), fullPage: true });
}

function toast(text: string | RegExp) {
  return page.locator("[data-sonner-toast]").filter({ hasText: text });
}

async function call<T>(cmd: string, args: object = {}): Promise<T> {
  const r = await server.call<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value as T;
}

async function failure(cmd: string, args: object): Promise<string> {
  const r = await server.call(cmd, args);
  expect(r.ok).toBe(false);
  return JSON.stringify(r.error);
}

async function open(path: string) {
  await page.goto(`${server.origin}${path}`);
}

async function confirm() {
  const d = page.getByRole("alertdialog");
  await d.waitFor();
  const text = (await d.textContent()) ?? "";
  await d.getByRole("button", { name: "OK" }).click();
  await d.waitFor({ state: "detached" });
  return text;
}

/** A stored "YYYY-MM-DD" as the screens show it. */
const dmy = (iso: string) => iso.split("-").reverse().join("/");

const byNo = (rows: { bill_no: string }[], no: string) => rows.find((r) => r.bill_no === no);

interface Bill {
  id: string;
  bill_no: string;
  status: string;
  grand_total: string;
  round_off: string;
  lines: { id: string; batch_no: string; product_name: string }[];
}

const F = {
  customer: "",
  paracetamol: "",
  syrup: "",
  billMain: null as unknown as Bill, // Ravi's credit bill: 2 × paracetamol, 3 × syrup
  billWalkIn: null as unknown as Bill, // cancelled through the page
  billCancelled: null as unknown as Bill, // cancelled through the command
  billReturned: null as unknown as Bill, // has a posted return
  returnNo: "",
  challan: "", // the challan copied from billMain, delivered
};

function product(name: string, gst: string, barcode: string) {
  return {
    input: {
      name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: gst, schedule: null,
      is_narcotic: false, is_refrigerated: false, pack_label: "strip of 10", base_unit: "tab", pack_unit: "strip",
      conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
      default_supplier_id: null, barcode, is_active: true, notes: null,
    },
  };
}

function bill(customerId: string | null, lines: [string, number, string | null, string | null][], mode = "CASH") {
  return {
    input: {
      bill_date: null, customer_id: customerId, customer_name: customerId ? null : "Walk-in Meena",
      customer_phone: null, doctor_id: null, prescription_no: null, prescription_date: null, patient_name: null,
      patient_address: null, payment_mode: mode, payment_received: mode === "CREDIT" ? "0" : null, payment_ref: null,
      salesman_id: null, notes: null,
      lines: lines.map(([product_id, pack_qty, pack_rate, discount_pct]) => ({
        product_id, batch_id: null, pack_qty, pack_rate, discount_pct, gst_rate: null,
      })),
    },
  };
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  // The page's own printing is recorded instead of opening a print dialog.
  await session.context.addInitScript(() => {
    (window as unknown as { __printed: number }).__printed = 0;
    window.print = () => {
      (window as unknown as { __printed: number }).__printed += 1;
    };
  });
  page = session.page;
  page.setDefaultTimeout(8_000);
  page.on("pageerror", (e) => pageErrors.push(e.message));
  page.on("request", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
  server = await startServe();
  await call("complete_setup", {
    input: {
      name: "Apna Medical", code: "MAIN", owner_name: null, address: "14 MG Road, Pune 411001", phone: null, email: null,
      gstin: "27AAPFU0939F1ZV", state_code: "27", drug_license_no: "MH-PUN-20B-1234", drug_license_expiry: null, admin_username: "admin",
      admin_full_name: "Asha Rao", admin_email: "asha@example.in", admin_password: "secret1",
    },
  });
  await page.goto(server.url);
  await page.getByLabel("Username").fill("admin");
  await page.getByLabel("Password").fill("secret1");
  await page.getByLabel("Password").press("Enter");
  await page.getByRole("navigation", { name: "Main" }).waitFor();

  const supplier = await call<{ id: string }>("create_supplier", {
    input: {
      name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
      drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
    },
  });
  F.paracetamol = (await call<{ id: string }>("create_product", product("Paracetamol 500", "12", "8901000000011"))).id;
  F.syrup = (await call<{ id: string }>("create_product", product("Cough Syrup 100ml", "5", "8901000000028"))).id;
  await call("create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "INV-1", supplier_invoice_date: "2026-01-05", ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [
        [F.paracetamol, "PCM24A", "40", "50", "12"],
        [F.syrup, "SYR7", "60", "85.50", "5"],
      ].map(([product_id, batch_no, pack_rate, mrp, gst_rate]) => ({
        product_id, batch_no, mfg_date: null, expiry_date: "2028-12-31", pack_qty: 50, free_qty_packs: null,
        pack_rate, mrp, discount_pct: null, gst_rate, po_line_id: null,
      })),
    },
  });
  F.customer = (
    await call<{ id: string }>("create_customer", {
      input: {
        name: "Ravi Kumar", phone: "9876543210", email: "ravi@example.in", address: null, gstin: null,
        state_code: "27", date_of_birth: null, opening_balance: null, credit_limit: null, notes: null,
      },
    })
  ).id;
  const made = async (args: object) => call<Bill>("get_bill", { id: (await call<Bill>("create_bill", args)).id });
  F.billMain = await made(bill(F.customer, [[F.paracetamol, 2, "50", "10"], [F.syrup, 3, null, null]], "CREDIT"));
  F.billWalkIn = await made(bill(null, [[F.syrup, 1, null, null]]));
  F.billCancelled = await made(bill(null, [[F.paracetamol, 1, null, null]]));
  await call("cancel_bill", { id: F.billCancelled.id });
  F.billReturned = await made(bill(F.customer, [[F.paracetamol, 4, null, null]]));
  F.returnNo = (
    await call<{ bill_no: string }>("create_sales_return", {
      input: { original_bill_id: F.billReturned.id, lines: [{ original_line_id: F.billReturned.lines[0].id, return_pack_qty: 1 }], notes: null },
    })
  ).bill_no;
}, 60_000);

afterEach(async (ctx) => {
  if (ctx.task.result?.state === "fail" && page) {
    await page.screenshot({ path: join(OUTPUT_DIR, "sales-docs-FAILED.png") }).catch(() => {});
    console.log(`failed at ${page.url()}:\n${(await page.locator("body").innerText().catch(() => "")).slice(0, 1500)}`);
  }
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
});

describe("sales list", () => {
  it("lists sales, returns and cancelled bills, each marked by its chips", async () => {
    await open("/sales");
    await page.getByRole("heading", { name: "Sales", exact: true }).waitFor();
    const row = (no: string) => page.getByRole("row").filter({ hasText: no });
    await row(F.returnNo).waitFor();
    expect(await page.getByRole("row").count()).toBe(1 + 5);
    const chips = async (no: string) => (await row(no).locator("td").first().innerText()).replace(no, "").trim();
    expect(await chips(F.returnNo)).toBe("Return");
    expect(await chips(F.billCancelled.bill_no)).toBe("Cancelled");
    expect(await chips(F.billMain.bill_no)).toBe("");
    // The credit bill's due in red, the others without one.
    expect(await row(F.billMain.bill_no).innerText()).toMatch(/CREDIT\s+₹ [\d,]+\.\d\d\s+₹ [\d,]+\.\d\d/);
    await shot("01-list");

    await page.getByLabel("Search bills").fill("ravi");
    await expect.poll(() => page.getByRole("row").count()).toBe(1 + 3);

    await page.getByLabel("Search bills").fill("");
    await row(F.billMain.bill_no).getByRole("link").click();
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/sales/${F.billMain.id}`);
  });
});

describe("bill screen", () => {
  const toolbar = () => page.getByRole("toolbar", { name: "Bill actions" });
  const button = (name: string | RegExp) => toolbar().getByRole("button", { name });

  it("draws the invoice with its GST summary by rate and the actions of a posted credit sale", async () => {
    await open(`/sales/${F.billMain.id}`);
    const sheet = page.getByRole("article", { name: "Tax invoice" });
    await sheet.getByText("TAX INVOICE").waitFor();
    // The seller is the store as set up, not the program.
    await expect.poll(() => sheet.getByLabel("Store").innerText()).toMatch(
      /^Apna Medical\s+14 MG Road, Pune 411001\s+GSTIN: 27AAPFU0939F1ZV\s+State: Maharashtra \(27\)\s+D\.L\. No\.: MH-PUN-20B-1234$/,
    );
    expect(await sheet.locator("header").innerText()).not.toMatch(/Tamro|Medical Store POS/i);
    // Two rates, 5 % first; intra-state: CGST and SGST, no IGST.
    const summary = page.getByRole("table", { name: "GST summary" });
    expect(await summary.locator("thead").innerText()).toMatch(/RATE\s+TAXABLE\s+CGST\s+SGST/i);
    const rows = await summary.locator("tbody tr").allInnerTexts();
    expect(rows.map((r) => r.split(/\s+/))).toEqual([
      ["5%", "256.50", "6.41", "6.41"],
      ["12%", "90.00", "5.40", "5.40"],
    ]);
    expect(await sheet.innerText()).toMatch(/Round off\s+-0\.12\s+Grand total\s+₹ 370\.00/);
    for (const name of ["↩ Return items", "✏️ Edit (cancel & redo)", "🚫 Cancel bill", "📦 Delivery challan", "📧 Email invoice", "🖨 Print A4 invoice"]) {
      expect(await button(name).isEnabled(), name).toBe(true);
      expect(await shownReason(button(name)), name).toBeNull();
    }
    expect(await toolbar().getByRole("link", { name: "💬 WhatsApp customer" }).getAttribute("href")).toMatch(
      /^https:\/\/wa\.me\/919876543210\?text=Hi%20Ravi%20Kumar%2C%20here's%20your%20bill/,
    );
    // Controls that cannot act yet wait, disabled with the reason, and raise nothing when clicked.
    for (const [name, why] of [
      ["🧾 Print receipt (configured)", "No receipt printer configured yet — set one up in Settings → Printers first"],
      ["📜 Generate IRN", "E-invoice is only for bills to a registered buyer (GSTIN)"],
    ]) {
      expect(await button(name).isDisabled(), name).toBe(true);
      expect(await button(name).getAttribute("title")).toBe(why);
      expect(await shownReason(button(name)), name).toBe(why);
      await button(name).click({ force: true });
    }
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    await shot("02-bill");
    // The credit due goes to a receipt for this customer, amount and bill.
    // The receipts screen takes the address's values at once and clears them: read the address as reached.
    let reached: URL | null = null;
    const arrived = page.waitForURL((u) => {
      if (u.pathname === "/accounting/receipts" && u.search) reached = u;
      return reached !== null;
    });
    await button("💵 Record payment").click();
    await arrived;
    expect(Object.fromEntries(reached!.searchParams)).toEqual({
      customer: F.customer,
      amount: "370",
      ref: F.billMain.bill_no,
    });
    await page.goBack();
    await sheet.getByText("TAX INVOICE").waitFor();
  });

  it("prints through the page's own print when the window's print is missing", async () => {
    await button("🖨 Print A4 invoice").click();
    await expect.poll(() => page.evaluate(() => (window as unknown as { __printed: number }).__printed)).toBe(1);
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);
    // The printed page: the invoice without the toolbar.
    await page.emulateMedia({ media: "print" });
    expect(await toolbar().isVisible()).toBe(false);
    await page.screenshot({ path: join(OUTPUT_DIR, "sales-docs-03-bill-print.png"), fullPage: true });
    await page.emulateMedia({ media: "screen" });
  });

  it("opens the e-mail dialog prefilled with the customer's address and the bill", async () => {
    await button("📧 Email invoice").click();
    const dialog = page.getByRole("dialog", { name: "📧 Compose email" });
    await dialog.waitFor();
    expect(await dialog.getByLabel("To", { exact: true }).inputValue()).toBe("ravi@example.in");
    expect(await dialog.getByLabel("Subject").inputValue()).toBe(`Invoice ${F.billMain.bill_no} from your medical store`);
    const body = await dialog.getByLabel("Body").inputValue();
    expect(body).toContain(`1. Paracetamol 500 × 2 = INR 100.80\n2. Cough Syrup 100ml × 3 = INR `);
    expect(body).toContain("Grand total: INR 370.00\nCredit due: INR 370.00\nPaid via: CREDIT");
    expect(body.endsWith("Regards,\nApna Medical")).toBe(true);
    await shot("04-bill-email");
    await dialog.getByRole("button", { name: "Cancel" }).click();
  });

  it("makes one delivery challan for the bill: asking twice gives the same one", async () => {
    await button("📦 Delivery challan").click();
    await toast(/Delivery challan DC\S+ created/).waitFor();
    await expect.poll(() => new URL(page.url()).pathname).toMatch(/^\/sales\/dc\/(?!new$)[^/]+$/);
    const dcId = new URL(page.url()).pathname.split("/").pop()!;
    await page.getByRole("heading", { name: /^DC / }).waitFor();
    expect(await page.locator("main").innerText()).toContain(F.billMain.bill_no);
    const again = await call<{ id: string; dc_no: string }>("create_dc_from_bill", { billId: F.billMain.id });
    expect(again.id).toBe(dcId);
    await open(`/sales/${F.billMain.id}`);
    await button(`📦 DC: ${again.dc_no}`).click();
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/sales/dc/${dcId}`);
  });

  it("cancels a bill after the question: banner, no more changes offered, IRN and e-way bill stay disabled", async () => {
    await open(`/sales/${F.billWalkIn.id}`);
    await button("🚫 Cancel bill").click();
    expect(await confirm()).toContain(`Cancel bill ${F.billWalkIn.bill_no}?`);
    await toast("Bill cancelled — stock and ledger entries reversed").waitFor();
    await page.getByRole("alert").filter({ hasText: "✖ CANCELLED — stock and ledger entries have been reversed" }).waitFor();
    for (const gone of ["↩ Return items", "✏️ Edit (cancel & redo)", "🚫 Cancel bill", "📦 Delivery challan"])
      expect(await button(gone).count(), gone).toBe(0);
    for (const name of ["📜 Generate IRN", "🚚 E-way bill"]) expect(await button(name).isDisabled()).toBe(true);
    expect((await call<Bill>("get_bill", { id: F.billWalkIn.id })).status).toBe("CANCELLED");
    // A walk-in without a phone: WhatsApp disabled with its reason, said beside it as well.
    expect(await button("💬 WhatsApp").isDisabled()).toBe(true);
    expect(await button("💬 WhatsApp").getAttribute("title")).toBe("No customer phone — add one to send via WhatsApp");
    expect(await shownReason(button("💬 WhatsApp"))).toBe("No customer phone — add one to send via WhatsApp");
    await shot("05-bill-cancelled");
  });

  it("edit only hands the bill to billing: the old bill stays posted until the correction is saved", async () => {
    await open(`/sales/${F.billReturned.id}`);
    const before = invoked.length;
    await button("✏️ Edit (cancel & redo)").click();
    expect(await confirm()).toContain(`Edit bill ${F.billReturned.bill_no}?`);
    await expect.poll(() => new URL(page.url()).pathname).toBe("/sales/new");
    expect(new URL(page.url()).searchParams.get("estimate")).toMatch(/^tamro\.estimate-prefill\.\d+$/);
    await toast("Estimate loaded — pick batches and complete the bill").waitFor();
    await page.getByText(`Amending bill ${F.billReturned.bill_no} — it is cancelled when this bill is saved`).waitFor();
    expect(await page.getByLabel("Product, line 1").inputValue()).toBe("Paracetamol 500");
    // Leaving billing without saving keeps the old bill as it was.
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Sales" }).click();
    expect(await confirm()).toContain("You have an unsaved bill.");
    await page.getByRole("heading", { name: "Sales", exact: true }).waitFor();
    expect((await call<Bill>("get_bill", { id: F.billReturned.id })).status).toBe("POSTED");
    expect(invoked.slice(before)).not.toContain("cancel_bill");
  });
});

describe("sales return", () => {
  const scanBox = () => page.getByPlaceholder("Scan a returned item…");
  const status = () => scanBox().locator("xpath=../..").locator("p").first();
  const refund = () => page.getByTestId("refund-total");

  it("takes a lower-case batch scan, a barcode scan and a typed quantity; the refund shown is the one posted", async () => {
    await open(`/sales/${F.billMain.id}`);
    await page.getByRole("button", { name: "↩ Return items" }).click();
    await page.getByRole("heading", { name: "Sales return" }).waitFor();
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Scan a returned item…");
    for (const code of ["pcm24a", "PCM24A", "Pcm24a"]) {
      await page.keyboard.type(code, { delay: 4 });
      await page.keyboard.press("Enter");
    }
    await page.getByText("Paracetamol 500 — the full sold quantity is already on the return").waitFor();
    expect(await page.getByLabel("Return qty, line 1").inputValue()).toBe("2");
    await page.keyboard.type("8901000000028", { delay: 4 });
    await page.keyboard.press("Enter");
    await page.getByText("return qty 1 of 3 · batch SYR7").waitFor();
    // By hand: back to one strip of paracetamol; above the sold quantity is held at it.
    await page.getByLabel("Return qty, line 1").fill("1");
    await page.getByLabel("Return qty, line 2").fill("9");
    expect(await page.getByLabel("Return qty, line 2").inputValue()).toBe("3");
    await page.getByLabel("Return qty, line 2").fill("1");
    // 50 − 5 = 45 + 5.40 tax = 50.40; 85.50 + 2 × 2.14 = 89.78; 140.18 → 140.
    await expect.poll(() => refund().innerText()).toBe("₹ 140.00");
    expect(await page.getByText("Round off -0.18").count()).toBe(1);
    await shot("06-return");
    await page.getByRole("button", { name: "Post return" }).click();
    await toast(/Return RET\S+ posted/).waitFor();
    expect(await toast(/Return/).innerText()).toContain(`Refund ₹140.00 against bill ${F.billMain.bill_no}`);
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/sales/${F.billMain.id}`);
    const rows = await call<{ bill_no: string; bill_type: string; grand_total: string }[]>("list_bills", { query: null });
    expect(rows.filter((r) => r.bill_type === "RETURN").map((r) => r.grand_total)).toContain("140");
  });

  it("posts with Ctrl+S from inside a field, with the button's checks: nothing picked is refused", async () => {
    const returns = async () =>
      (await call<{ bill_type: string }[]>("list_bills", { query: null })).filter((r) => r.bill_type === "RETURN").length;
    const before = await returns();
    const sent = invoked.length;
    await open(`/sales/${F.billMain.id}/return`);
    // From the scan box, where the screen starts.
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("placeholder"))).toBe("Scan a returned item…");
    await page.keyboard.press("Control+s");
    await toast("Pick at least one line to return").waitFor();
    expect(invoked.slice(sent)).not.toContain("create_sales_return");
    await page.getByLabel("Return qty, line 2").fill("1");
    // After the first return's 140 (of 140.18): 140.18 + 89.78 = 229.96 → 230, less the 140 given back.
    await expect.poll(() => refund().innerText()).toBe("₹ 90.00");
    await page.keyboard.press("Control+s");
    await toast(/Return RET\S+ posted/).waitFor();
    expect(await toast(/Return/).innerText()).toContain("Refund ₹90.00");
    await expect.poll(() => new URL(page.url()).pathname).toBe(`/sales/${F.billMain.id}`);
    expect(await returns()).toBe(before + 1);
    expect(invoked.slice(sent).filter((c) => c === "create_sales_return")).toHaveLength(1);
  });

  it("leaves the refusal of a return above the eligible packs to the backend, and posts nothing", async () => {
    const before = (await call<unknown[]>("list_bills", { query: null })).length;
    await open(`/sales/${F.billReturned.id}/return`);
    await page.getByLabel("Return qty, line 1").fill("4");
    await page.getByRole("button", { name: "Post return" }).click();
    await toast("Cannot return 4 packs of batch PCM24A: only 3 eligible").waitFor();
    expect(new URL(page.url()).pathname).toBe(`/sales/${F.billReturned.id}/return`);
    expect(await page.getByLabel("Return qty, line 1").inputValue()).toBe("4");
    expect((await call<unknown[]>("list_bills", { query: null })).length).toBe(before);
  });

  it("refuses to return a return bill", async () => {
    const ret = (await call<{ id: string; bill_type: string }[]>("list_bills", { query: null })).find((r) => r.bill_type === "RETURN")!;
    await open(`/sales/${ret.id}/return`);
    await page.getByRole("heading", { name: "Cannot return" }).waitFor();
    expect(await page.getByText("This bill is already a return.").isVisible()).toBe(true);
  });
});

describe("estimates", () => {
  let estimateId = "";
  const estimateStatus = async () => (await call<{ status: string }>("get_estimate", { id: estimateId })).status;

  async function pickProduct(line: number, text: string) {
    const field = page.getByLabel(`Product, line ${line}`);
    await field.fill(text);
    await pickFromList(page, new RegExp(text, "i"), field);
  }

  it("prices a new estimate as it is saved, and refuses part packs in words before sending", async () => {
    await open("/sales/estimates");
    await page.getByText("No estimates yet").waitFor();
    await page.getByRole("link", { name: "+ New estimate" }).first().click();
    await page.getByRole("heading", { name: "New estimate / quotation" }).waitFor();
    await page.locator("#est-customer").fill("ravi");
    await pickFromList(page, /Ravi Kumar/, page.locator("#est-customer"));
    await page.getByLabel("Customer phone").waitFor();
    await pickProduct(1, "Paracetamol");
    // The first batch with stock gives the rate and GST.
    await expect.poll(() => page.getByLabel("Rate, line 1").inputValue()).toBe("50");
    expect(await page.getByLabel("GST %, line 1").inputValue()).toBe("12");
    await page.getByLabel("Qty, line 1").fill("2");
    await page.getByLabel("Disc %, line 1").fill("10");
    await pickProduct(2, "Cough");
    await expect.poll(() => page.getByLabel("Rate, line 2").inputValue()).toBe("85.5");
    await page.getByLabel("Qty, line 2").fill("1.5");
    const before = invoked.length;
    await page.getByRole("button", { name: "Save estimate" }).click();
    await toast("Cough Syrup 100ml: Quantity must be a whole number of packs").waitFor();
    expect(invoked.slice(before)).not.toContain("create_estimate");
    await page.getByLabel("Qty, line 2").fill("1");
    // 90 + 2 × 5.40 = 100.80; 85.50 + 2 × 2.14 = 89.78; 190.58 → 191.
    expect(await page.getByTestId("line-total-1").innerText()).toBe("₹100.80");
    expect(await page.getByTestId("line-total-2").innerText()).toBe("₹89.78");
    expect(await page.getByTestId("estimate-total").innerText()).toBe("₹ 191");
    expect(await page.getByText("Round off ₹0.42").count()).toBe(1);
    await shot("07-estimate-form");
    await page.getByRole("button", { name: "Save estimate" }).click();
    await toast(/Estimate EST\S+ saved · ₹191\.00/).waitFor();
    await expect.poll(() => new URL(page.url()).pathname).toMatch(/^\/sales\/estimates\/(?!new$)[^/]+$/);
    estimateId = new URL(page.url()).pathname.split("/").pop()!;
    expect(await page.getByTestId("estimate-grand-total").innerText()).toBe("₹ 191.00");
    const saved = await call<{ estimate_date: string; grand_total: string; round_off: string; lines: { line_total: string }[] }>("get_estimate", { id: estimateId });
    expect(await page.locator("main").innerText()).toContain(`${dmy(saved.estimate_date)} · Ravi Kumar`);
    expect([saved.grand_total, saved.round_off, ...saved.lines.map((l) => l.line_total)].map(Number)).toEqual([191, 0.42, 100.8, 89.78]);
  });

  it("copies the estimate as aligned text, marks it sent, and converts it when billing saves the bill", async () => {
    await session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
    await page.getByRole("button", { name: "📋 Copy" }).click();
    await toast("Estimate copied").waitFor();
    const text = await page.evaluate(() => navigator.clipboard.readText());
    const rows = text.split("\n");
    expect(rows[0]).toMatch(/^Estimate EST\S+ dated \d\d\/\d\d\/\d{4}$/);
    expect(rows[1]).toBe("For: Ravi Kumar");
    expect(rows).toContain(`${"1".padEnd(5)} ${"Paracetamol 500".padEnd(36)} ${"2".padEnd(6)} ${"50".padEnd(10)} 100.8`);
    expect(rows[rows.length - 1]).toBe("Total: ₹ 191");
    expect(await page.getByRole("link", { name: "💬 WhatsApp" }).getAttribute("href")).toMatch(/^https:\/\/wa\.me\/919876543210\?text=Estimate%20/);

    await page.getByRole("button", { name: "Mark Sent" }).press("Enter");
    await toast("Marked as Sent").waitFor();
    await page.getByText("SENT", { exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "Mark Sent" }).count()).toBe(0);
    await shot("08-estimate-sent");

    await page.getByRole("button", { name: "→ Convert to bill" }).press("Enter");
    expect(await confirm()).toContain("The billing screen will open pre-filled. You'll select batches there.");
    await expect.poll(() => new URL(page.url()).pathname).toBe("/sales/new");
    await toast("Estimate loaded — pick batches and complete the bill").waitFor();
    expect(await page.getByLabel("Product, line 2").inputValue()).toBe("Cough Syrup 100ml");
    expect(await estimateStatus()).toBe("SENT");
    await page.getByRole("button", { name: "Save & post bill" }).click();
    await expect.poll(() => new URL(page.url()).pathname).toMatch(/^\/sales\/(?!new)[^/]+$/);
    // The bill posts the figures the estimate quoted, and only then is the estimate converted.
    const billed = await call<Bill>("get_bill", { id: new URL(page.url()).pathname.split("/").pop()! });
    expect(billed.grand_total).toBe("191");
    expect(await estimateStatus()).toBe("CONVERTED");
  });

  it("cancels another estimate after the question, and lists both with their states", async () => {
    const other = await call<{ id: string; estimate_no: string }>("create_estimate", {
      input: {
        estimate_date: null, valid_till: null, customer_id: null, customer_name: "Walk-in Meena", customer_phone: null,
        doctor_id: null, notes: null,
        lines: [{ product_id: F.syrup, pack_qty: 1, pack_rate: null, discount_pct: null, gst_rate: null, notes: null }],
      },
    });
    await open(`/sales/estimates/${other.id}`);
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await confirm()).toContain(`Cancel estimate ${other.estimate_no}?`);
    await toast("Estimate cancelled").waitFor();
    await page.getByText("CANCELLED", { exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "→ Convert to bill" }).count()).toBe(0);
    await page.getByRole("link", { name: "← All" }).click();
    await page.getByText("2 estimates").waitFor();
    const listed = await page.locator("main tbody").innerText();
    expect(listed).toContain(dmy((await call<{ estimate_date: string }>("get_estimate", { id: other.id })).estimate_date));
    expect(listed).not.toMatch(/\d{4}-\d\d-\d\d/);
    await shot("09-estimate-list");
    await page.getByLabel("Status").selectOption("CANCELLED");
    await page.getByText("1 estimates").waitFor();
  });
});

describe("delivery challans", () => {
  it("copies a bill's lines into a new challan without linking it, then marks it delivered", async () => {
    await open("/sales/dc/new");
    await page.getByRole("heading", { name: "New delivery challan" }).waitFor();
    await page.locator("#dc-customer").fill("ravi");
    await pickFromList(page, /Ravi Kumar/, page.locator("#dc-customer"));
    const from = page.getByLabel("Load from bill (optional)");
    await from.waitFor();
    // Only the customer's sale bills are offered, cancelled ones included; the return is not.
    const offered = await from.locator("option").allInnerTexts();
    expect(offered[0]).toBe("— Pick a bill to copy lines from —");
    const numbers = offered.slice(1).map((o) => o.split(" · ")[0]);
    expect(numbers).toEqual(expect.arrayContaining([F.billMain.bill_no, F.billReturned.bill_no]));
    expect(numbers.filter((n) => n.startsWith("RET"))).toEqual([]);
    expect(offered.find((o) => o.startsWith(F.billMain.bill_no))).toMatch(/ · \d\d\/\d\d\/\d{4} · ₹370\.00$/);
    await from.selectOption(F.billMain.id);
    await toast(`Loaded 2 lines from ${F.billMain.bill_no}`).waitFor();
    expect(await page.getByLabel("Batch, line 1").inputValue()).toBe("PCM24A");
    expect(await page.getByLabel("Qty, line 2").inputValue()).toBe("3");
    await page.getByLabel("Vehicle no.").fill("MH01AB1234");
    await page.getByLabel("Delivery address").fill("12 MG Road, Pune");
    await shot("10-dc-form");
    await page.getByRole("button", { name: "Save DC" }).click();
    await toast(/DC \S+ created/).waitFor();
    await page.getByRole("heading", { name: /^DC / }).waitFor();
    const details = await page.locator("dl").innerText();
    expect(details).toMatch(/Linked bill\s+—/);
    expect(details).toMatch(/Date\s+\d\d\/\d\d\/\d{4}/);
    expect(details).toMatch(/Recipient\s+Ravi Kumar · 9876543210/);
    expect(await page.getByText("2 items").count()).toBe(1);
    // From the keyboard: the notification of the save still covers the corner.
    await page.getByRole("button", { name: "Mark delivered" }).press("Enter");
    await toast("Marked as delivered").waitFor();
    await page.getByText("DELIVERED", { exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "Mark delivered" }).count()).toBe(0);
    F.challan = new URL(page.url()).pathname.split("/").pop()!;
    await shot("11-dc-delivered");
  });

  it.skipIf(!hasPdfToText)("prints the challan on the page: its number and heading, details and items, and no button", async () => {
    const dc = await call<{ dc_no: string; lines: { batch_no: string | null }[] }>("get_delivery_challan", { id: F.challan });
    await open(`/sales/dc/${F.challan}`);
    await page.getByRole("heading", { name: `DC ${dc.dc_no}` }).waitFor();
    await page.getByText("2 items").waitFor();
    const dir = mkdtempSync(join(tmpdir(), "tamro-e2e-dc-"));
    try {
      const pdf = join(dir, "challan.pdf");
      // Printed as printing lays it out (an earlier step left the screen's styles in force).
      await page.emulateMedia({ media: "print" });
      await page.pdf({ path: pdf, format: "A4" });
      await page.emulateMedia({ media: "screen" });
      execFileSync("pdftoppm", ["-png", "-r", "80", pdf, join(OUTPUT_DIR, "sales-docs-13-dc-printed-page")]);
      const pages = pdfPages(pdf);
      expect(pages).toHaveLength(1);
      const [p] = pages;
      expect(wordsOffPage(p).map((w) => w.text), "words off the page").toEqual([]);
      const words = p.words.map((w) => w.text);
      // The heading "DC {dc_no}" first, then the details and the items.
      const heading = p.words.findIndex((w) => w.text === dc.dc_no);
      expect(heading, `DC ${dc.dc_no} printed`).toBeGreaterThan(0);
      expect(words[heading - 1]).toBe("DC");
      expect(Math.min(...p.words.map((w) => w.yMin))).toBe(p.words[heading].yMin);
      expect(words).toEqual(expect.arrayContaining(["Recipient", "Ravi", "DELIVERED", "Vehicle", "MH01AB1234", "PCM24A", "Paracetamol"]));
      for (const gone of ["Print", "All", "Cancel"]) expect(words, `the button ${gone} printed`).not.toContain(gone);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  it("cancels another challan after the question; a billed one offers no cancel; the list filters by status", async () => {
    const other = await call<{ dc_no: string }>("create_delivery_challan", {
      input: {
        dc_date: null, customer_id: null, customer_name: "Walk-in Meena", customer_phone: null, delivery_address: null,
        transporter: null, vehicle_no: null, notes: null,
        lines: [{ product_id: F.syrup, batch_no: null, pack_qty: 1, notes: null }],
      },
    });
    await open("/sales/dc");
    await page.getByText("3 DCs").waitFor();
    expect(await page.locator("main tbody").innerText()).not.toMatch(/\d{4}-\d\d-\d\d/);
    await page.getByRole("row").filter({ hasText: F.billMain.bill_no }).getByRole("link").click();
    await page.getByText("BILLED", { exact: true }).waitFor();
    expect(await page.getByRole("button", { name: "Cancel" }).count()).toBe(0);
    await page.getByRole("link", { name: "← All" }).click();
    await page.getByRole("link", { name: other.dc_no }).click();
    await page.getByRole("button", { name: "Cancel" }).click();
    expect(await confirm()).toMatch(/Cancel DC \S+\?/);
    await toast("DC cancelled").waitFor();
    await page.getByText("CANCELLED", { exact: true }).waitFor();
    // The "DC cancelled" notice sits over the header's links for a few seconds: leave by the keyboard.
    await page.getByRole("link", { name: "← All" }).press("Enter");
    await page.getByLabel("Status").selectOption("CANCELLED");
    await page.getByText("1 DCs").waitFor();
    await shot("12-dc-list-cancelled");
  });

  it.skipIf(!hasPdfToText)("prints a challan of 40 lines whole: each line on one page, under the headings on every page", async () => {
    const lines = [];
    const rows: string[][] = [];
    for (let i = 1; i <= 40; i++) {
      const n = String(i).padStart(2, "0");
      const name = i % 7 === 3
        ? `Amoxicillin and Potassium Clavulanate 625 mg Dispersible Tablet with Lactic Acid Bacillus Strip of Ten DCN${n}`
        : i % 3 === 0 ? `Amoxicillin and Potassium Clavulanate 625 mg Tablet DCN${n}` : `Paracetamol 500 mg Tablet DCN${n}`;
      const p = await call<{ id: string }>("create_product", product(name, "12", `89012340000${n}`));
      const notes = i % 4 === 2 ? `Keep in the cold box, hand to the pharmacist NT${n}` : null;
      lines.push({ product_id: p.id, batch_no: `DCB24${n}X`, pack_qty: 100 + i, notes });
      rows.push([`DCB24${n}X`, `DCN${n}`, String(100 + i), ...(notes ? [`NT${n}`] : [])]);
    }
    const dc = await call<{ id: string; dc_no: string }>("create_delivery_challan", {
      input: { dc_date: null, customer_id: null, customer_name: "Ravi Kumar", customer_phone: "9876543210",
        delivery_address: "Flat 4, Sai Krupa, Deccan Gymkhana, Pune 411004", transporter: "Shree Roadways",
        vehicle_no: "MH12AB1234", notes: null, lines },
    });
    await open(`/sales/dc/${dc.id}`);
    await page.getByText("40 items").waitFor();
    const dir = mkdtempSync(join(tmpdir(), "tamro-e2e-dc40-"));
    try {
      const pdf = join(dir, "challan.pdf");
      await page.emulateMedia({ media: "print" });
      await page.pdf({ path: pdf, format: "A4" });
      await page.emulateMedia({ media: "screen" });
      execFileSync("pdftoppm", ["-png", "-r", "50", pdf, join(OUTPUT_DIR, "sales-docs-14-dc-40-lines")]);
      const pages = pdfPages(pdf);
      expect(pages.length).toBeGreaterThan(1);
      // Inside the 12 mm margins (34 pt).
      for (const [n, p] of pages.entries())
        expect(p.words.filter((w) => w.yMin < 32 || w.yMax > p.height - 32).map((w) => w.text), `page ${n + 1}`).toEqual([]);
      const perPage = pages.map(() => 0);
      for (const row of rows) {
        const seen = pages.flatMap((p, n) => p.words.filter((w) => row.includes(w.text)).map((w) => ({ n, y: w.yMin })));
        expect(seen.map((s) => s.n), `line ${row[0]} whole on one page`).toEqual(row.map(() => seen[0]?.n));
        perPage[seen[0].n] += 1;
        // Under its page's headings.
        const headings = pages[seen[0].n].words.filter((w) => w.text === "PRODUCT" && w.yMax < seen[0].y);
        expect(headings.length, `headings above line ${row[0]}`).toBe(1);
      }
      expect(perPage.reduce((a, b) => a + b)).toBe(40);
      const top = (p: (typeof pages)[number]) => {
        const y = Math.min(...p.words.map((w) => w.yMin));
        return p.words.filter((w) => w.yMin < y + 4).sort((a, b) => a.xMin - b.xMin).map((w) => w.text).join(" ");
      };
      expect(top(pages[0])).toBe(`DC ${dc.dc_no}`);
      for (const p of pages.slice(1)) expect(top(p)).toBe(`DC no.: ${dc.dc_no} (continued)`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
