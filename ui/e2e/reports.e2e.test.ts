// The owner's screens against the real backend in headless Chromium: the
// reports hub, the voucher screens and the statements. The store is filled
// through the commands (reportsSeed.ts); the flows are driven by keyboard,
// every screen visited is checked with axe and photographed.

import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, dirname, join } from "node:path";
import { gzipSync } from "node:zlib";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { StockValuation } from "../src/api/types";
import {
  answerConfirm,
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  pickFromList,
  signIn,
  startServe,
  TEST_STORE,
  watchPage,
  type BrowserSession,
  type Server,
} from "./harness";
import { customer, daysAgo, seedReportsStore, type ReportsStore } from "./reportsSeed";

let server: Server;
let session: BrowserSession;
let page: Page;
let store: ReportsStore;
let watch: ReturnType<typeof watchPage>;
/** Where the files the pages save are written; removed at the end. */
let saves: string;
type Row = Record<string, unknown> & { id: string };

/** Checks and photographs the screen once earlier notifications have gone (a fading one is measured mid-fade). */
async function shot(name: string) {
  await page.locator("[data-sonner-toast]").first().waitFor({ state: "detached", timeout: 10_000 }).catch(() => {});
  await checkedShot(page, `reports-${name}`);
}
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
/** An amount as the pages show it: two decimals, Indian grouping. */
const inr = (v: unknown) => new Intl.NumberFormat("en-IN", { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(Number(v));
/** A figure card's amount: the minus before the rupee sign ("-₹ 2,508.00"). */
const card = (v: unknown) => `${Number(v) < 0 ? "-" : ""}₹ ${inr(Math.abs(Number(v)))}`;
const heading = (name: string | RegExp) => page.getByRole("heading", { name, level: 1 });
const focusedLabel = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLInputElement | null;
    return el?.getAttribute("aria-label") ?? el?.labels?.[0]?.textContent ?? el?.textContent ?? "";
  });

async function open(path: string, title: string | RegExp) {
  await page.goto(`${server.origin}${path}`);
  await heading(title).waitFor();
}

/** Types into the focused field and presses Enter, which must walk to the field named. */
async function typeAndWalk(text: string, next: string | RegExp) {
  if (text) await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  await expect.poll(focusedLabel).toMatch(typeof next === "string" ? new RegExp(next) : next);
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  saves = mkdtempSync(join(tmpdir(), "tamro-reports-saves-"));
  server = await startServe();
  store = await seedReportsStore(server);
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  watch = watchPage(page);
}, 90_000);

afterEach(async (ctx) => keepFailedPage(page, "reports", ctx.task.result?.state === "fail"));

afterAll(async () => {
  await session?.close();
  await server?.stop();
  if (saves) rmSync(saves, { recursive: true, force: true });
});

describe("sign-in weight and the hub", () => {
  it("loads under 400 KB of gzipped script before signing in", async () => {
    const scripts = new Set<string>();
    page.on("response", (r) => {
      if (r.url().endsWith(".js")) scripts.add(r.url());
    });
    await page.goto(server.url);
    await page.getByLabel("Username").waitFor();
    let gz = 0;
    for (const url of scripts) {
      const body = await (await fetch(url)).arrayBuffer();
      gz += gzipSync(Buffer.from(body), { level: 9 }).length;
    }
    expect(scripts.size).toBeGreaterThan(0);
    expect(gz).toBeLessThan(400 * 1024);
    // The chart library stays out of it.
    expect([...scripts].some((u) => /LastSevenDays|recharts/i.test(u))).toBe(false);
    await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
  });

  it("opens on F9 with today's sales, what customers owe and the week's chart; every tile opens its screen", async () => {
    await page.keyboard.press("F9");
    await heading("Reports").waitFor();
    const today = await call<Row[]>("report_daily_totals", { range: { from_date: daysAgo(0), to_date: daysAgo(0) } });
    const aging = await call<{ total_outstanding: string }[]>("report_customer_aging");
    await expect.poll(() => page.getByText(`₹ ${inr(today[0].grand_total)}`, { exact: true }).count()).toBe(1);
    await page.getByText(`${today[0].bill_count} bills · cash ₹${inr(today[0].cash)} · upi ₹${inr(today[0].upi)}`).waitFor();
    const owed = aging.reduce((a, r) => a + Math.round(Number(r.total_outstanding) * 100), 0);
    await page.getByText(`₹ ${inr(owed / 100)}`, { exact: true }).waitFor();
    await page.getByText(`${aging.length} customers with credit due`).waitFor();
    await page.getByText(/Peak ₹\d+ · \d-day window/).waitFor();
    // The focus starts on the first tile.
    await expect.poll(focusedLabel).toContain("Sales register");
    await shot("hub");

    const tiles = await page.getByRole("link", { name: /Open report/ }).evaluateAll((as) =>
      as.map((a) => [a.getAttribute("href")!, a.querySelector("span.font-semibold")?.textContent ?? ""]),
    );
    expect(tiles).toHaveLength(34);
    for (const [href] of tiles) {
      await page.keyboard.press("F9");
      await heading("Reports").waitFor();
      await page.locator(`a[href="${href}"]`).click();
      await expect.poll(() => new URL(page.url()).pathname + new URL(page.url()).search).toBe(href);
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      expect(await page.getByText("Page not found").count(), href).toBe(0);
    }
  }, 120_000);
});

describe("vouchers", () => {
  it("records a payment from a credit bill's Record payment: prefilled, saved, ledger and ageing reloaded", async () => {
    const bill = await call<{ credit_due: string; bill_no: string }>("get_bill", { id: store.creditBill.id });
    await open(`/sales/${store.creditBill.id}`, new RegExp(bill.bill_no));
    // At 1366 wide the schedule badge stays on one line and an item's name takes at most two.
    const lines = (el: Element) => {
      const style = getComputedStyle(el);
      const inner = el.getBoundingClientRect().height - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      return Math.round(inner / parseFloat(style.lineHeight));
    };
    const badge = page.getByText("Sch H", { exact: true }).first();
    expect(await badge.evaluate(lines)).toBe(1);
    expect(await badge.locator("xpath=..").evaluate(lines)).toBeLessThanOrEqual(2);
    await page.getByRole("button", { name: /Record payment/ }).click();
    const sheet = page.getByRole("dialog", { name: "New receipt" });
    await sheet.waitFor();
    await expect.poll(() => new URL(page.url()).search).toBe("");
    await expect.poll(() => sheet.getByRole("combobox", { name: "Customer" }).inputValue()).toMatch(/^Ravi Kumar/);
    expect(await sheet.getByLabel("Amount (₹)").inputValue()).toBe(bill.credit_due);
    expect(await sheet.getByLabel("Reference (UTR / cheque no.)").inputValue()).toBe(bill.bill_no);
    expect(await sheet.getByLabel("Notes").inputValue()).toBe(`Against bill ${bill.bill_no}`);
    await shot("receipt-prefilled");
    const before = await call<{ closing_balance: string }>("report_customer_ledger", { query: { party_id: store.customers.ravi.id, from_date: null, to_date: null } });
    const sent = await watch.sent(async () => {
      await sheet.getByRole("button", { name: "Save receipt" }).click();
      await toast(/^Receipt .* saved · ₹/).waitFor();
    });
    expect(sent).toContain("create_receipt");
    await sheet.waitFor({ state: "detached" });
    const after = await call<{ closing_balance: string }>("report_customer_ledger", { query: { party_id: store.customers.ravi.id, from_date: null, to_date: null } });
    expect(Number(after.closing_balance)).toBeCloseTo(Number(before.closing_balance) - Number(bill.credit_due), 2);
    // A reload shows the plain list.
    await page.reload();
    await heading("Receipts").waitFor();
    expect(await page.getByRole("dialog").count()).toBe(0);

    // The ledger page, already visited, reloads its figures after a receipt.
    await open(`/reports/customer-ledger?customer=${store.customers.ravi.id}`, "Customer ledger");
    await page.getByText(after.closing_balance === "0" ? "Settled" : /owes us|Advance|Settled/).first().waitFor();
  });

  it("takes a receipt by keyboard alone: F9, Tab, Enter, fields by Enter, saved by Enter", async () => {
    await page.goto(`${server.origin}/`);
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    await page.keyboard.press("F9");
    await heading("Reports").waitFor();
    // Tiles by Tab: the seventh is receipts.
    for (let i = 0; i < 6; i++) await page.keyboard.press("Tab");
    await expect.poll(focusedLabel).toContain("Receipts (cash collection)");
    await page.keyboard.press("Enter");
    await heading("Receipts").waitFor();
    await expect.poll(focusedLabel).toContain("+ New receipt");
    await page.keyboard.press("Enter");
    const sheet = page.getByRole("dialog", { name: "New receipt" });
    await sheet.waitFor();
    // Today's date stands: the form opens on the customer.
    await expect.poll(focusedLabel).toContain("Customer");
    await page.keyboard.type("Meena");
    await pickFromList(page, /Meena Shah/);
    await expect.poll(focusedLabel).toContain("Amount");
    // Bad amounts are refused by name and nothing is sent.
    for (const bad of ["1,000", "0x10"]) {
      await page.keyboard.type(bad);
      const sent = await watch.sent(async () => {
        await page.keyboard.press("Control+s");
        await toast("Enter amount").first().waitFor();
      });
      expect(sent).not.toContain("create_receipt");
      await page.keyboard.press("Control+a");
      await page.keyboard.press("Backspace");
    }
    await typeAndWalk("120.00", "Payment mode");
    await typeAndWalk("", "Reference");
    await typeAndWalk("UPI-77", "Notes");
    await typeAndWalk("", "Save receipt");
    await shot("receipt-form");
    await page.keyboard.press("Enter");
    await toast(/^Receipt .* saved · ₹120\.00$/).waitFor();
    const list = await call<{ amount: string; customer_name: string; payment_ref: string }[]>("list_receipts", { query: { limit: 1 } });
    expect(list[0]).toMatchObject({ amount: "120", customer_name: "Meena Shah", payment_ref: "UPI-77" });
    await page.getByRole("row").filter({ hasText: "UPI-77" }).waitFor();
    await shot("receipts");
    // Back on the hub, seen a moment ago, "Outstanding" already counts the receipt.
    const aging = await call<{ total_outstanding: string }[]>("report_customer_aging");
    const owed = aging.reduce((a, r) => a + Math.round(Number(r.total_outstanding) * 100), 0) / 100;
    await page.keyboard.press("F9");
    await heading("Reports").waitFor();
    await page.getByText(card(owed), { exact: true }).waitFor();
    await page.goBack();
    await page.getByRole("row").filter({ hasText: "UPI-77" }).waitFor();
  });

  it("cancels a receipt only after the confirmation", async () => {
    const row = page.getByRole("row").filter({ hasText: "UPI-77" });
    await row.getByRole("button", { name: /^Cancel / }).click();
    expect(await answerConfirm(page, "Cancel")).toMatch(/Cancel receipt .*\? This will reverse the customer credit and cash entries\./);
    expect(await row.getByText("POSTED").count()).toBe(1);
    await row.getByRole("button", { name: /^Cancel / }).click();
    await answerConfirm(page, "OK");
    await toast(/Receipt .* cancelled/).waitFor();
    await row.getByText("CANCELLED").waitFor();
  });

  it("posts one receipt for a double-click on Save, however quick", async () => {
    await open("/accounting/receipts", "Receipts");
    await page.getByRole("button", { name: "+ New receipt" }).first().click();
    const sheet = page.getByRole("dialog", { name: "New receipt" });
    await sheet.waitFor();
    await sheet.getByRole("combobox", { name: "Customer" }).fill("Meena");
    await pickFromList(page, /Meena Shah/);
    await sheet.getByLabel("Amount (₹)").fill("55");
    await sheet.getByLabel("Reference (UTR / cheque no.)").fill("DBL-1");
    const sent = await watch.sent(async () => {
      await sheet.getByRole("button", { name: "Save receipt" }).dblclick();
      await toast(/^Receipt .* saved · ₹55\.00$/).waitFor();
      await sheet.waitFor({ state: "detached" });
    });
    expect(sent.filter((c) => c === "create_receipt")).toHaveLength(1);
    const list = await call<{ payment_ref: string | null }[]>("list_receipts", { query: { limit: 100 } });
    expect(list.filter((r) => r.payment_ref === "DBL-1")).toHaveLength(1);
  });

  it("posts a journal only when it balances: 100/99 is out by ₹1.00, 100/100 posts", async () => {
    await open("/accounting/journal", "Journal vouchers");
    await page.keyboard.press("Alt+n");
    const sheet = page.getByRole("dialog", { name: "New journal voucher" });
    await sheet.waitFor();
    await sheet.getByLabel("Narration").fill("Cash deposit to bank");
    await sheet.getByLabel("Line 1 type").selectOption("BANK");
    await sheet.getByLabel("Line 1 debit").fill("100");
    await sheet.getByLabel("Line 2 credit").fill("99");
    await sheet.getByText("✗ Out of balance by ₹1.00").waitFor();
    expect(await sheet.getByRole("button", { name: /Post journal/ }).isDisabled()).toBe(true);
    await shot("journal-out-of-balance");
    await sheet.getByLabel("Line 2 credit").fill("100");
    await sheet.getByText("✓ Balanced").waitFor();
    await sheet.getByRole("button", { name: "Post journal · ₹100.00" }).click();
    await toast(/^Journal .* posted · ₹100\.00$/).waitFor();
    await page.getByRole("row").filter({ hasText: "Cash deposit to bank" }).getByText("BANK · CASH").waitFor();
  });

  it("records cheques and clears, bounces and cancels them", async () => {
    await open("/accounting/pdc", "Post-Dated Cheques");
    for (const no of ["100001", "100002", "100003"]) {
      await page.keyboard.press("Alt+n");
      const sheet = page.getByRole("dialog", { name: "New post-dated cheque" });
      await sheet.waitFor();
      await sheet.getByLabel("Cheque no.").fill(no);
      await sheet.getByLabel("Amount (₹)").fill("25");
      await sheet.getByRole("combobox", { name: "Customer" }).click();
      await page.keyboard.type("Ravi");
      await pickFromList(page, /Ravi Kumar/);
      await sheet.getByRole("button", { name: "Save" }).click();
      await toast("Cheque recorded").first().waitFor();
      await sheet.waitFor({ state: "detached" });
    }
    await shot("pdc");
    const row = (no: string) => page.getByRole("row").filter({ hasText: no });
    await row("100001").getByRole("button", { name: /^Clear / }).click();
    await toast("Cheque cleared — voucher posted").waitFor();
    await row("100002").getByRole("button", { name: /^Bounce / }).click();
    const bounce = page.getByRole("dialog", { name: "Mark cheque bounced" });
    await bounce.getByLabel("Bounce reason (optional)").fill("Insufficient funds");
    await bounce.getByRole("button", { name: "Mark bounced" }).click();
    await toast("Marked bounced").waitFor();
    await row("100003").getByRole("button", { name: /^Cancel / }).click();
    await answerConfirm(page, "OK");
    await toast("Cheque cancelled").waitFor();
    const all = await call<{ cheque_no: string; status: string }[]>("list_pdcs", { query: { status: null } });
    const by = Object.fromEntries(all.map((p) => [p.cheque_no, p.status]));
    expect(by).toMatchObject({ "100001": "CLEARED", "100002": "BOUNCED", "100003": "CANCELLED" });
    // The cleared cheque's receipt is listed.
    await open("/accounting/receipts", "Receipts");
    await page.getByRole("row").filter({ hasText: "CHEQUE" }).first().waitFor();
  });

  it("records an expense and a supplier payment", async () => {
    await open("/accounting/expenses", "Expenses");
    await page.keyboard.press("Alt+n");
    let sheet = page.getByRole("dialog", { name: "New expense" });
    await sheet.getByLabel("Amount (₹)").fill("1500");
    await sheet.getByRole("button", { name: "Save expense" }).click();
    await toast("Enter a description").waitFor();
    await sheet.getByLabel("Description").fill("Shop rent for March");
    await sheet.getByRole("button", { name: "Save expense" }).click();
    await toast(/^Expense .* saved · ₹1,500\.00$/).waitFor();
    await page.getByRole("row").filter({ hasText: "Shop rent for March" }).waitFor();
    await shot("expenses");

    await open("/accounting/payments", "Payments");
    await page.keyboard.press("Alt+n");
    sheet = page.getByRole("dialog", { name: "New payment" });
    await sheet.getByLabel("Amount (₹)").fill("2000");
    await sheet.getByRole("button", { name: "Save payment" }).click();
    await toast("Select a supplier").waitFor();
    await sheet.getByRole("combobox", { name: "Supplier" }).click();
    await page.keyboard.type("Acme");
    await pickFromList(page, /Acme Distributors/);
    await sheet.getByRole("button", { name: "Save payment" }).click();
    await toast(/^Payment .* saved · ₹2,000\.00$/).waitFor();
    await shot("payments");
  });
});

describe("statements", () => {
  it("shows the profit and loss, the trial balance with its voucher check and the balance sheet", async () => {
    await open("/reports/profit-and-loss", "Profit & Loss");
    await page.getByRole("button", { name: "All" }).click();
    await page.getByText("Profit & Loss statement").waitFor();
    await page.getByText("Net profit").first().waitFor();
    // The expense lines are named by their category as a shopkeeper says it.
    await page.getByText("Rent", { exact: true }).waitFor();
    expect(await page.getByText(/Expense — /).count()).toBe(0);
    await shot("pnl");
    await open("/reports/trial-balance", "Trial Balance");
    await page.getByText("✓ Vouchers consistent").waitFor();
    await page.getByText(/Trial Balance as on/).waitFor();
    await page.getByText("Cash in hand", { exact: true }).waitFor();
    expect(await page.getByText(/CASH on hand|BANK on hand/).count()).toBe(0);
    await shot("trial-balance");
    await open("/reports/balance-sheet", "Balance Sheet");
    await page.getByText("Total liabilities + equity").waitFor();
    await shot("balance-sheet");
  });

  it("switches between the cash and bank books", async () => {
    await open("/accounting/cash-book?type=CASH", "Cash book");
    await page.getByText("Cash ledger").waitFor();
    const book = await call<{ closing_balance: string }>("report_cash_book", {
      query: { party_type: "CASH", from_date: null, to_date: null },
    });
    await page.getByText(card(book.closing_balance), { exact: true }).first().waitFor();
    await shot("cash-book");
    await page.getByRole("link", { name: "🏦 Bank book →" }).click();
    await heading("Bank book").waitFor();
    await page.getByText("Bank ledger").waitFor();
    await shot("bank-book");
  });

  it("opens the ledger of the 501st customer by its address and saves its CSV under a safe name", async () => {
    for (let i = 0; i < 500; i++) await call("create_customer", customer(`Bulk Customer ${String(i).padStart(3, "0")}`));
    const last = await call("create_customer", customer("Zed Last Customer"));
    await call("create_receipt", {
      input: { receipt_date: null, customer_id: last.id, amount: "10", payment_mode: "CASH", payment_ref: null, notes: null },
    });
    await open(`/reports/customer-ledger?customer=${last.id}`, "Customer ledger");
    await page.getByText("Zed Last Customer").first().waitFor();
    await page.getByText("Advance from customer").waitFor();

    await open(`/reports/customer-ledger?customer=${store.customers.traders.id}`, "Customer ledger");
    await page.getByText("Customer owes us").waitFor();
    await shot("customer-ledger");
    const target = join(saves, `ledger-${Date.now()}.csv`);
    await page.getByRole("button", { name: "Export CSV" }).click();
    const prompt = page.getByRole("dialog").filter({ hasText: "Type the full path" });
    await prompt.waitFor();
    const suggested = await prompt.getByLabel("File path").inputValue();
    expect(dirname(suggested)).toBe(server.exportFolder);
    expect(basename(suggested)).toMatch(/^customer-ledger-A-B-Traders-\d{4}-\d{2}-\d{2}\.csv$/);
    await prompt.getByLabel("File path").fill(target);
    await prompt.getByRole("button", { name: "OK" }).click();
    await toast("File saved").waitFor();
    const text = readFileSync(target, "utf8");
    expect(text.startsWith("Party,A/B Traders\n")).toBe(true);
    expect(text.endsWith("\n")).toBe(false);
  });
});

describe("registers and GST files", () => {
  /**
   * Answers serve's path prompt of the save dialog: a path under the test's
   * folder, or Cancel. `suggested` is the name offered, in the server's export folder.
   */
  async function saveAs(name: string | null): Promise<{ suggested: string; path: string | null }> {
    const prompt = page.getByRole("dialog").filter({ hasText: "Type the full path" });
    await prompt.waitFor();
    const offered = await prompt.getByLabel("File path").inputValue();
    expect(dirname(offered)).toBe(server.exportFolder);
    const suggested = basename(offered);
    if (name === null) {
      await prompt.getByRole("button", { name: "Cancel" }).click();
      await prompt.waitFor({ state: "detached" });
      return { suggested, path: null };
    }
    const path = join(saves, `${Date.now()}-${name}`);
    await prompt.getByLabel("File path").fill(path);
    await prompt.getByRole("button", { name: "OK" }).click();
    return { suggested, path };
  }

  it("saves the sales register of all dates byte for byte; Enter on a focused row opens its bill", async () => {
    await open("/reports/sales", "Sales register");
    await page.getByRole("button", { name: "All", exact: true }).click();
    const reg = await call<{ rows: Record<string, string | boolean | null>[]; totals: Record<string, string | number> }>("report_sales_register", {
      range: { from_date: null, to_date: null },
    });
    await page.getByText(`Totals · ${reg.totals.bill_count} bills`).waitFor();
    await shot("sales-register");
    const amounts = ["subtotal", "discount_amount", "taxable_amount", "cgst_amount", "sgst_amount", "igst_amount", "round_off", "grand_total", "credit_due"];
    const cell = (v: unknown) => (/[",\n\r]/.test(String(v)) ? `"${String(v).replaceAll('"', '""')}"` : String(v ?? ""));
    const expected = [
      "Date,Bill no,Customer,Mode,Tax,Subtotal,Discount,Taxable,CGST,SGST,IGST,Round off,Grand total,Credit due",
      ...reg.rows.map((r) =>
        [r.bill_date, r.bill_no, r.customer_name ?? "Walk-in", r.payment_mode, r.is_inter_state ? "IGST" : "CGST+SGST", ...amounts.map((k) => r[k])].map(cell).join(","),
      ),
      [`Totals (${reg.totals.bill_count} bills)`, "", "", "", "", ...amounts.map((k) => reg.totals[k])].map(cell).join(","),
    ].join("\n");
    await page.getByRole("button", { name: "Export CSV" }).click();
    const { suggested, path } = await saveAs("register.csv");
    expect(suggested).toBe("sales-register-all-to-now.csv");
    await toast("File saved").waitFor();
    expect(readFileSync(path!, "utf8")).toBe(expected);

    const first = page.locator("tbody tr[tabindex='0']").first();
    await first.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("toolbar", { name: "Bill actions" }).waitFor();
  });

  it("says once that a chosen folder does not exist, and downloads nothing beside it", async () => {
    await open("/reports/sales", "Sales register");
    await page.getByRole("button", { name: "All", exact: true }).click();
    await page.getByText(/Totals · \d+ bills/).waitFor();
    const downloads: string[] = [];
    const onDownload = (d: { suggestedFilename(): string }) => downloads.push(d.suggestedFilename());
    page.on("download", onDownload);
    try {
      await page.getByRole("button", { name: "Export CSV" }).click();
      const prompt = page.getByRole("dialog").filter({ hasText: "Type the full path" });
      await prompt.waitFor();
      const folder = join(saves, "no-such-folder");
      await prompt.getByLabel("File path").fill(join(folder, "register.csv"));
      await prompt.getByRole("button", { name: "OK" }).click();
      const said = `The folder ${folder} does not exist: choose another`;
      await toast(said).waitFor();
      await page.waitForTimeout(500);
      const toasts = await page.locator("[data-sonner-toast]").allInnerTexts();
      expect(toasts.filter((t) => t.includes(said))).toHaveLength(1);
      expect(toasts.join("\n")).not.toMatch(/Something went wrong|could not write|cannot write|File saved/);
      expect(downloads).toEqual([]);
      expect(existsSync(folder)).toBe(false);
      await checkedShot(page, "reports-export-missing-folder");
    } finally {
      page.off("download", onDownload);
    }
  });

  it("saves the three GST files under their names; a cancelled save shows nothing", async () => {
    await open("/reports/gst", "GST summary");
    await page.getByRole("button", { name: "All", exact: true }).click();
    await page.getByText("12%").first().waitFor();
    await shot("gst-summary");

    await page.getByRole("button", { name: "📤 GSTR-1 JSON" }).click();
    const cancelled = await saveAs(null);
    expect(cancelled.suggested).toMatch(/^GSTR1_27AAPFU0939F1ZV_.*\.json$/);
    await page.waitForTimeout(500);
    expect(await toast("GSTR-1 JSON downloaded").count()).toBe(0);

    await page.getByRole("button", { name: "📤 GSTR-1 JSON" }).click();
    const json = await saveAs("gstr1.json");
    await toast("GSTR-1 JSON downloaded").waitFor();
    expect(JSON.parse(readFileSync(json.path!, "utf8"))).toBeTruthy();

    await page.getByRole("button", { name: "📊 GSTR-1 CSV" }).click();
    const g1 = await saveAs("gstr1.csv");
    expect(g1.suggested).toBe("GSTR1_review_all_to_now.csv");
    await toast("GSTR-1 CSV downloaded").waitFor();
    const g1Text = await call<string>("export_gstr1_csv", { input: { from_date: null, to_date: null, fp: null, gt: null, cur_gt: null } });
    expect(readFileSync(g1.path!, "utf8")).toBe(g1Text);

    await page.getByRole("button", { name: "📋 GSTR-3B CSV" }).click();
    const g3 = await saveAs("gstr3b.csv");
    expect(g3.suggested).toBe("GSTR3B_all_to_now.csv");
    await toast("GSTR-3B CSV downloaded").waitFor();
  });

  it("shows each register, the day book, stock valuation, salts and HSN", async () => {
    const pages: [string, string, string | RegExp][] = [
      ["/reports/hsn-summary", "HSN Summary", /HSN × rate buckets/],
      ["/reports/schedule-h", "Schedule H / H1 register", "Azee 500"],
      ["/reports/narcotic", "Narcotic Register", "Codeine Syrup"],
      ["/reports/day-book", "Day book", "Net cash"],
      ["/reports/stock-valuation", "Stock valuation", "Paracetamol 500"],
      ["/reports/salt-wise", "Salt-wise sales", /salts/],
    ];
    for (const [path, title, text] of pages) {
      await open(path, title);
      if (path !== "/reports/stock-valuation") await page.getByRole("button", { name: "All", exact: true }).click();
      await page.getByText(text).first().waitFor();
      await shot(path.split("/").pop()!);
    }
    // A stock search narrows the rows, never the totals.
    await open("/reports/stock-valuation", "Stock valuation");
    await page.keyboard.type("azee");
    await page.getByText("(filtered view above)").waitFor();
    await expect.poll(() => page.getByRole("row").filter({ hasText: "Paracetamol 500" }).count(), { timeout: 10_000 }).toBe(0);
    // The file holds every batch whatever the search, then the totals of all.
    const whole = await call<StockValuation>("report_stock_valuation", {});
    const cell = (v: unknown) => (/[",\n\r]/.test(String(v)) ? `"${String(v).replaceAll('"', '""')}"` : String(v ?? ""));
    const t = whole.totals;
    const expected = [
      "Product,Manufacturer,Batch,Expiry,Qty (base),Unit,PTR,MRP,Value @ cost,Value @ MRP",
      ...whole.rows.map((r) =>
        [r.product_name, r.manufacturer, r.batch_no, r.expiry_date, r.qty_base, r.base_unit, r.ptr, r.mrp, r.value_at_cost, r.value_at_mrp].map(cell).join(","),
      ),
      [`Totals (${t.batch_count} batches)`, "", "", "", t.total_qty_base, "", "", "", t.value_at_cost, t.value_at_mrp].map(cell).join(","),
    ].join("\n");
    await page.getByRole("button", { name: "Export CSV" }).click();
    const { path } = await saveAs("stock.csv");
    await toast("File saved").waitFor();
    expect(readFileSync(path!, "utf8")).toBe(expected);
  }, 180_000);

  it("writes the Tally XML to the chosen file and shows its counts; a cancelled dialog runs nothing", async () => {
    await open("/reports/tally", "Tally export");
    await page.getByRole("button", { name: "All", exact: true }).click();
    const none = await watch.sent(async () => {
      await page.getByRole("button", { name: "🔁 Generate XML" }).click();
      const r = await saveAs(null);
      expect(r.suggested).toBe("tamro-tally-all-to-now.xml");
    });
    expect(none).not.toContain("export_tally_xml");
    await page.getByRole("button", { name: "🔁 Generate XML" }).click();
    const xml = await saveAs("tally.xml");
    await toast(/Generated \d+ vouchers?/).waitFor();
    await page.getByText("Step 2 — Download + import to Tally").waitFor();
    expect(readFileSync(xml.path!, "utf8")).toContain("ENVELOPE");
    await shot("tally");
  });

  it("shows the load failure, not an empty table, when the reply is an error", async () => {
    await page.route("**/api/invoke/report_day_book", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: { kind: "Db", message: "database error: disk I/O error" } }) }),
    );
    await open("/reports/day-book", "Day book");
    await page.getByText("Could not load this report").waitFor();
    expect(await page.getByText("No activity in this date range.").count()).toBe(0);
    expect(await page.getByRole("button", { name: "Export CSV" }).isDisabled()).toBe(true);
    await shot("load-failure");
    await page.unroute("**/api/invoke/report_day_book");
  });

  it("shows the load failure, not the empty list, when a voucher list's reply is an error", async () => {
    for (const [cmd, path, title, empty] of [
      ["list_receipts", "/accounting/receipts", "Receipts", "No receipts yet"],
      ["list_journal_vouchers", "/accounting/journal", "Journal vouchers", "No journal vouchers"],
    ]) {
      await page.route(`**/api/invoke/${cmd}`, (route) =>
        route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: { kind: "Db", message: "database error: disk I/O error" } }) }),
      );
      await open(path, title);
      await page.getByRole("alert").filter({ hasText: "Could not load" }).waitFor();
      expect(await page.getByText(empty).count(), path).toBe(0);
      if (cmd === "list_receipts") await shot("voucher-load-failure");
      await page.unroute(`**/api/invoke/${cmd}`);
    }
  });
});

describe("e-invoice and e-way bill on the bill screen", () => {
  const button = (name: string) => page.getByRole("toolbar", { name: "Bill actions" }).getByRole("button", { name });

  it("offers IRN only to a registered buyer's live bill; refuses a distance over 4000 km before sending", async () => {
    // A provider that is never reached: nothing listens on port 9 of this machine.
    await call("einvoice_save_config", {
      input: {
        base_url: "https://127.0.0.1:9/", endpoint_generate: null, endpoint_cancel: null, access_token: "test-token",
        gstin: "27AAPFU0939F1ZV", sandbox: true, verified: false,
      },
    });
    await open(`/sales/${store.b2bBill.id}`, /^Bill /);
    await expect.poll(() => button("📜 Generate IRN").getAttribute("title")).toBe("Generate e-invoice IRN via configured GSP");
    expect(await button("📜 Generate IRN").isEnabled()).toBe(true);

    await button("🚚 E-way bill").click();
    const dialog = page.getByRole("dialog", { name: "Generate e-way bill" });
    await dialog.waitFor();
    await dialog.getByLabel("Distance (km, max 4000)").fill("5000");
    const refused = await watch.sent(async () => {
      await dialog.getByRole("button", { name: "🚚 Generate e-way bill" }).click();
      await toast("Distance must be a whole number of km from 0 to 4000").waitFor();
    });
    expect(refused).not.toContain("ewb_generate");
    // The notice stands clear of the sheet's fields, the first one included.
    const note = (await toast("Distance must be a whole number of km from 0 to 4000").boundingBox())!;
    const sheet = (await dialog.boundingBox())!;
    expect(note.x + note.width).toBeLessThanOrEqual(sheet.x);
    await shot("ewb-dialog");
    await dialog.getByLabel("Distance (km, max 4000)").fill("250");
    await dialog.getByLabel("Vehicle number").fill("mh12ab1234");
    expect(await dialog.getByLabel("Vehicle number").inputValue()).toBe("MH12AB1234");
    const req = page.waitForRequest((r) => r.url().includes("/api/invoke/ewb_generate"));
    await dialog.getByRole("button", { name: "🚚 Generate e-way bill" }).click();
    const body = JSON.parse((await req).postData() ?? "{}");
    expect(body.input).toMatchObject({ distance_km: 250, vehicle_no: "MH12AB1234", transport_mode: "1", vehicle_type: "R" });
    await toast("EWB generation failed").waitFor();
    // The form stays as typed after a failure.
    expect(await dialog.getByLabel("Distance (km, max 4000)").inputValue()).toBe("250");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    // Opened again while the bill is shown: what was typed is still there.
    await button("🚚 E-way bill").click();
    await dialog.waitFor();
    expect(await dialog.getByLabel("Vehicle number").inputValue()).toBe("MH12AB1234");
    expect(await dialog.getByLabel("Distance (km, max 4000)").inputValue()).toBe("250");
    await page.keyboard.press("Escape");

    // A cancelled bill: both disabled, one reason.
    await open(`/sales/${store.cancelledBill.id}`, /^Bill /);
    for (const name of ["📜 Generate IRN", "🚚 E-way bill"]) {
      expect(await button(name).isDisabled(), name).toBe(true);
      expect(await button(name).getAttribute("title")).toBe("Bill is cancelled");
    }
    // A walk-in bill gets no IRN.
    await open(`/sales/${store.bills[0].id}`, /^Bill /);
    await expect.poll(() => button("📜 Generate IRN").getAttribute("title")).toBe("E-invoice is only for bills to a registered buyer (GSTIN)");
  }, 120_000);
});

describe("analytics", () => {
  it("shows the ranking, ageing-free analytics pages", async () => {
    const pages: [string, string, string | RegExp][] = [
      ["/reports/top-products", "Top Products", "Paracetamol 500"],
      ["/reports/slow-moving", "Slow / Non-Moving Stock", "Slow-moving products"],
      ["/reports/doctor-wise", "Doctor-Wise Sales", "Dr. Mehta"],
      ["/reports/manufacturer-wise", "Manufacturer-Wise Sales", "Acme Pharma"],
      ["/reports/abc", "ABC Analysis", "Products ranked & classified"],
      ["/reports/hourly", "Hourly Sales Distribution", /Peak hour: \d\d:00/],
      ["/reports/salesman-commission", "Salesman Commission", "No salesmen yet"],
    ];
    for (const [path, title, text] of pages) {
      await open(path, title);
      if (!path.endsWith("slow-moving")) await page.getByRole("button", { name: "All", exact: true }).click();
      await page.getByText(text).first().waitFor();
      await shot(path.split("/").pop()!);
    }
  }, 180_000);
});
