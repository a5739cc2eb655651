// Vouchers taken back, from the keyboard, against the real backend in
// headless Chromium: a supplier payment and the supplier's ledger before and
// after its cancellation, an expense and a journal voucher cancelled with the
// cash book back where it was. Each cancellation is asked first; answered
// "no", nothing is sent.

import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  pickFromList,
  setUpStoreAndSignIn,
  shownReason,
  startServe,
  watchPage,
  type BrowserSession,
  type Server,
} from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
let watch: ReturnType<typeof watchPage>;
let supplierId: string;
/** What the one goods received note put on the supplier's account, in paise. */
let purchasePaise: number;

/** Photographs the screen once earlier notifications have gone (a fading one is measured mid-fade). */
async function shot(name: string) {
  await page.locator("[data-sonner-toast]").first().waitFor({ state: "detached", timeout: 10_000 }).catch(() => {});
  await checkedShot(page, `accounts-${name}`);
}
const call = <T = Record<string, unknown>>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const heading = (name: string | RegExp) => page.getByRole("heading", { name, level: 1 });
const paise = (amount: string) => Math.round(Number(amount) * 100);
/** An amount in paise as the statement cards show it: "₹ 1,234.50", the minus before the sign. */
const card = (p: number) =>
  `${p < 0 ? "-" : ""}₹ ${new Intl.NumberFormat("en-IN", { minimumFractionDigits: 2 }).format(Math.abs(p) / 100)}`;
const focusedLabel = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLInputElement | null;
    return el?.getAttribute("aria-label") ?? el?.labels?.[0]?.textContent ?? el?.textContent ?? "";
  });
const cashInHand = async () =>
  paise((await call<{ closing_balance: string }>("report_cash_book", { query: { party_type: "CASH", from_date: null, to_date: null } })).closing_balance);

/** Today's date as the store writes it. */
function today(): string {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

async function open(path: string, title: string | RegExp) {
  await page.goto(`${server.origin}${path}`);
  await heading(title).waitFor();
}

/** Types into the focused field and presses Enter, which must walk to the field named. */
async function typeAndWalk(text: string, next: string | RegExp) {
  if (text) await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  await expect.poll(focusedLabel).toMatch(typeof next === "string" ? new RegExp(next.replace(/[()]/g, "\\$&")) : next);
}

/**
 * Takes a voucher back from its row by keyboard: the row's Cancel is reached
 * and pressed, the question answered No (Escape: nothing is sent, the row
 * stays posted), then Yes (Enter on OK). Returns the question asked.
 */
async function cancelFromRow(no: string, command: string): Promise<string> {
  const row = page.getByRole("row").filter({ hasText: no });
  const button = row.getByRole("button", { name: `Cancel ${no}` });
  const question = page.getByRole("alertdialog");
  const declined = await watch.sent(async () => {
    await button.focus();
    await page.keyboard.press("Enter");
    await question.waitFor();
    await page.keyboard.press("Escape");
    await question.waitFor({ state: "detached" });
  });
  expect(declined).not.toContain(command);
  await row.getByText("POSTED").waitFor();
  await button.focus();
  await page.keyboard.press("Enter");
  await question.waitFor();
  const text = (await question.textContent()) ?? "";
  const sent = await watch.sent(async () => {
    await page.keyboard.press("Enter");
    await row.getByText("CANCELLED").waitFor();
  });
  expect(sent.filter((c) => c === command)).toHaveLength(1);
  // A cancelled voucher offers no second cancel.
  expect(await button.count()).toBe(0);
  return text;
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  server = await startServe();
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  watch = watchPage(page);
  await setUpStoreAndSignIn(server, page);
  const supplier = await call<{ id: string }>("create_supplier", {
    input: {
      name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: "9800000001", email: null,
      drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: 30, notes: null,
    },
  });
  supplierId = supplier.id;
  const product = await call<{ id: string }>("create_product", {
    input: {
      name: "Paracetamol 500", generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12",
      schedule: null, is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
      conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
      default_supplier_id: null, barcode: null, is_active: true, notes: null,
    },
  });
  const grn = await call<{ grand_total: string }>("create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "ACME-1", supplier_invoice_date: today(), ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [{
        product_id: product.id, batch_no: "PCM1", mfg_date: null, expiry_date: "2029-12-31", pack_qty: 100,
        free_qty_packs: null, pack_rate: "20", mrp: "30", discount_pct: null, gst_rate: "12", po_line_id: null,
      }],
    },
  });
  purchasePaise = paise(grn.grand_total);
  // Cash to pay from: the owner's opening cash, posted as a journal.
  await call("create_journal_voucher", {
    input: {
      voucher_date: null, narration: "Opening cash",
      lines: [
        { party_type: "CASH", party_id: null, debit: "10000", credit: null, notes: null },
        { party_type: "BANK", party_id: null, debit: null, credit: "10000", notes: null },
      ],
    },
  });
}, 90_000);

afterEach(async (ctx) => keepFailedPage(page, "accounts", ctx.task.result?.state === "fail"));

afterAll(async () => {
  await session?.close();
  await server?.stop();
});

describe("supplier payments", () => {
  let paymentNo = "";

  /** The supplier's ledger for Acme, chosen by typing, showing the closing balance given. */
  async function ledgerShows(closing: number) {
    const picker = page.getByRole("combobox", { name: "Supplier" });
    if ((await picker.inputValue()) === "") {
      await picker.focus();
      await page.keyboard.type("Acme");
      await pickFromList(page, /Acme Distributors/);
    }
    await expect.poll(() => new URL(page.url()).searchParams.get("supplier")).toBe(supplierId);
    // The card: its label, the figure and the words under it.
    const closingCard = page.getByText("Closing balance", { exact: true }).first().locator("xpath=../..");
    await expect.poll(() => closingCard.textContent()).toContain(card(closing));
  }

  it("a payment typed by keyboard lowers what the supplier's ledger says we owe", async () => {
    await open("/accounting/payments", "Payments");
    await expect.poll(focusedLabel).toContain("+ New payment");
    await page.keyboard.press("Enter");
    const sheet = page.getByRole("dialog", { name: "New payment" });
    await sheet.waitFor();
    // Today's date stands: the form opens on the supplier.
    await expect.poll(focusedLabel).toContain("Supplier");
    await page.keyboard.type("Acme");
    await pickFromList(page, /Acme Distributors/);
    await expect.poll(focusedLabel).toContain("Amount");
    await typeAndWalk("2500", "Payment mode");
    await typeAndWalk("", "Reference");
    await typeAndWalk("NEFT-991", "Notes");
    await typeAndWalk("", "Save payment");
    await page.keyboard.press("Enter");
    const saved = toast(/^Payment \S+ saved · ₹2,500\.00$/);
    await saved.waitFor();
    paymentNo = /^Payment (\S+) saved/.exec((await saved.textContent()) ?? "")![1];
    await sheet.waitFor({ state: "detached" });
    // The focus is back on the button that opened the form, ready for the next payment.
    await expect.poll(focusedLabel).toContain("+ New payment");
    await page.getByRole("row").filter({ hasText: paymentNo }).getByText("NEFT-991").waitFor();
    await shot("payments");

    await page.getByRole("link", { name: "📒 Supplier ledger" }).focus();
    await page.keyboard.press("Enter");
    await heading("Supplier ledger").waitFor();
    const email = page.getByRole("button", { name: "📧 Email statement" });
    expect([await email.isDisabled(), await shownReason(email)]).toEqual([true, "Pick a supplier first"]);
    await shot("supplier-ledger-unpicked");
    await ledgerShows(purchasePaise - 250_000);
    await page.getByRole("row").filter({ hasText: paymentNo }).waitFor();
    await shot("supplier-ledger");
  });

  it("cancels the payment only once asked; the ledger owes the whole purchase again", async () => {
    await page.goBack();
    await heading("Payments").waitFor();
    const question = await cancelFromRow(paymentNo, "cancel_payment");
    expect(question).toContain(`Cancel payment ${paymentNo}? This will reverse the supplier debit and cash entries.`);
    await toast(`Payment ${paymentNo} cancelled`).waitFor();
    await page.getByText(/· ₹0\.00 posted · ₹2,500\.00 cancelled$/).waitFor();

    // The ledger, seen before the cancel, shows it reversed.
    await page.goForward();
    await heading("Supplier ledger").waitFor();
    await ledgerShows(purchasePaise);
  });
});

describe("expenses", () => {
  it("an expense typed by keyboard takes cash; cancelled after the question, the cash is back", async () => {
    const cashBefore = await cashInHand();
    await open("/accounting/expenses", "Expenses");
    await page.keyboard.press("Alt+n");
    const sheet = page.getByRole("dialog", { name: "New expense" });
    await sheet.waitFor();
    await expect.poll(focusedLabel).toContain("Date");
    await typeAndWalk("", "Category");
    await typeAndWalk("", "Description");
    await typeAndWalk("Shop rent for March", "Amount");
    await typeAndWalk("1500", "Payment mode");
    await typeAndWalk("", "Reference");
    await typeAndWalk("", "Notes");
    await typeAndWalk("", "Save expense");
    await page.keyboard.press("Enter");
    const saved = toast(/^Expense \S+ saved · ₹1,500\.00$/);
    await saved.waitFor();
    const no = /^Expense (\S+) saved/.exec((await saved.textContent()) ?? "")![1];
    await page.getByText("₹1,500.00 posted", { exact: true }).waitFor();
    expect(await cashInHand()).toBe(cashBefore - 150_000);

    expect(await cancelFromRow(no, "cancel_expense")).toContain(`Cancel expense ${no}?`);
    await toast(`Expense ${no} cancelled`).waitFor();
    await page.getByText("₹0.00 posted", { exact: true }).waitFor();
    await page.getByText("₹1,500.00 cancelled", { exact: true }).waitFor();
    await shot("expense-cancelled");
    expect(await cashInHand()).toBe(cashBefore);
  });
});

describe("journal vouchers", () => {
  it("a cash-to-bank journal typed by keyboard posts; cancelled after the question, cash in hand is as before", async () => {
    const cashBefore = await cashInHand();
    await open("/accounting/journal", "Journal vouchers");
    await page.keyboard.press("Alt+n");
    const sheet = page.getByRole("dialog", { name: "New journal voucher" });
    await sheet.waitFor();
    await expect.poll(focusedLabel).toContain("Date");
    // A voucher keeps two lines: neither can go, and each says why.
    const removeFirst = sheet.getByRole("button", { name: "Remove line 1" });
    expect([await removeFirst.isDisabled(), await shownReason(removeFirst)]).toEqual([true, "At least 2 lines required"]);
    await shot("journal-new");
    await typeAndWalk("", "Narration");
    await typeAndWalk("Cash deposited in bank", "Line 1 type");
    // Line 1: the bank, debited; line 2 stays cash, credited.
    await page.keyboard.type("Bank");
    await typeAndWalk("", "Line 1 debit");
    await typeAndWalk("750", "Line 1 credit");
    await typeAndWalk("", "Line 2 type");
    await typeAndWalk("", "Line 2 debit");
    await typeAndWalk("", "Line 2 credit");
    await page.keyboard.type("750");
    await sheet.getByText("✓ Balanced").waitFor();
    await page.keyboard.press("Control+s");
    const posted = toast(/^Journal \S+ posted · ₹750\.00$/);
    await posted.waitFor();
    const no = /^Journal (\S+) posted/.exec((await posted.textContent()) ?? "")![1];
    await page.getByRole("row").filter({ hasText: no }).getByText("BANK · CASH").waitFor();
    expect(await cashInHand()).toBe(cashBefore - 75_000);

    expect(await cancelFromRow(no, "cancel_journal_voucher")).toContain(`Cancel journal ${no}?`);
    await toast(`Journal ${no} cancelled`).waitFor();
    await shot("journal-cancelled");
    expect(await cashInHand()).toBe(cashBefore);
  });
});
