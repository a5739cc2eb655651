// The pages that reach out to people, against the real backend in headless
// Chromium: customer dues by bulk e-mail to a mail server on loopback
// (python3-aiosmtpd) and by bulk WhatsApp to an HTTPS stub of the messaging
// service, supplier payables, refill reminders. Driven by keyboard; every
// screen visited is checked with axe and photographed.

import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Locator, Page } from "playwright-core";
import {
  answerConfirm,
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  setUpStoreAndSignIn,
  shownReason,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { bill, customer, daysAgo, product } from "./reportsSeed";
import { HAS_SMTP_SERVER, makeCerts, startHttpsStub, startMailServer } from "./stubs";

type Row = Record<string, unknown> & { id: string };
type AgingRow = { customer_name: string; total_outstanding: string; bills_with_due: number };

let work: string;
let server: Server;
let session: BrowserSession;
let page: Page;
let wa: Awaited<ReturnType<typeof startHttpsStub>>;
let mail: Awaited<ReturnType<typeof startMailServer>> | null = null;

const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
async function shot(name: string) {
  await page.locator("[data-sonner-toast]").first().waitFor({ state: "detached", timeout: 10_000 }).catch(() => {});
  await checkedShot(page, `outreach-${name}`);
}
/** The figure under an ageing tile's label. */
const tile = (label: string) => page.getByText(label, { exact: true }).locator("xpath=../following-sibling::div[1]").innerText();
/** The text colour of a table cell's own text or, when it has one, of its inner span. */
const cellColour = (cell: Locator) =>
  cell.evaluate((td) => getComputedStyle(td.querySelector("span") ?? td).color);

/** Presses Tab until the named control has the focus. */
async function tabTo(name: string | RegExp, limit = 40) {
  for (let i = 0; i < limit; i++) {
    const text = await page.evaluate(() => (document.activeElement as HTMLElement | null)?.innerText ?? "");
    if (typeof name === "string" ? text.trim() === name : name.test(text)) return;
    await page.keyboard.press("Tab");
  }
  throw new Error(`no focus reached ${name}`);
}

/** Three customers owing money (only Ravi has an e-mail; Gopal no phone), one supplier owed. */
async function seed() {
  const supplier = await call("create_supplier", {
    input: {
      name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: "9800000001",
      email: "accounts@acme.example", drug_license_no: null, drug_license_expiry: null, opening_balance: null,
      payment_terms_days: 30, notes: null,
    },
  });
  const pcm = await call("create_product", product("Paracetamol 500"));
  await call("create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "ACME-1", supplier_invoice_date: daysAgo(120), ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [{
        product_id: pcm.id, batch_no: "PCM1", mfg_date: null, expiry_date: "2029-12-31", pack_qty: 200, free_qty_packs: null,
        pack_rate: "20", mrp: "30", discount_pct: null, gst_rate: "12", po_line_id: null,
      }],
    },
  });
  const ravi = await call("create_customer", customer("Ravi Kumar", { phone: "9876543210", email: "ravi@example.in" }));
  const meena = await call("create_customer", customer("Meena Shah", { phone: "98765 00000" }));
  const gopal = await call("create_customer", customer("Gopal Das"));
  await call("create_bill", bill(daysAgo(100), ravi.id, [[pcm.id, 5]], "CREDIT"));
  await call("create_bill", bill(daysAgo(40), meena.id, [[pcm.id, 3]], "CREDIT"));
  await call("create_bill", bill(daysAgo(2), meena.id, [[pcm.id, 1]], "CREDIT"));
  await call("create_bill", bill(daysAgo(5), gopal.id, [[pcm.id, 2]], "CREDIT"));
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  work = mkdtempSync(join(tmpdir(), "tamro-outreach-"));
  const certs = makeCerts(work);
  wa = await startHttpsStub(certs, () => ({ json: { messaging_product: "whatsapp", messages: [{ id: "wamid.OUT1" }] } }));
  if (HAS_SMTP_SERVER) {
    const inbox = join(work, "inbox");
    mkdirSync(inbox);
    mail = await startMailServer(inbox, certs, "shop", "pw");
  }
  server = await startServe({ env: { TAMRO_TEST_WHATSAPP_BASE: wa.base, TAMRO_TEST_CA_FILE: certs.ca } });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  await setUpStoreAndSignIn(server, page);
  await seed();
  await call("whatsapp_save_config", {
    input: { access_token: "EAAG-token", phone_number_id: "109876543210", waba_id: null, sender_label: null, verified: false },
  });
}, 90_000);

afterEach(async (ctx) => keepFailedPage(page, "outreach", ctx.task.result?.state === "fail"));

afterAll(async () => {
  await session?.close();
  await server?.stop();
  await mail?.stop();
  await wa?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("customer ageing", () => {
  it.skipIf(!HAS_SMTP_SERVER)("sends the dues e-mail to the one customer with an address, the others skipped", async () => {
    await call("smtp_save_config", {
      config: {
        host: "127.0.0.1", port: mail!.port, username: "shop", password: "pw", from_email: "shop@apna.test",
        from_name: "Apna Medical", tls_mode: "NONE", verified: false,
      },
    });
    const rows = await call<AgingRow[]>("report_customer_aging");
    const ravi = rows.find((r) => r.customer_name === "Ravi Kumar")!;

    await page.goto(`${server.origin}/reports/customer-aging`);
    await page.getByRole("heading", { name: "Customer aging", level: 1 }).waitFor();
    await page.getByRole("row", { name: /Gopal Das/ }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Customers with dues");
    // Ravi's only dues are over 90 days old: one red figure, the other buckets "—".
    const raviRow = page.getByRole("row", { name: /Ravi Kumar/ });
    expect((await raviRow.locator("td").allInnerTexts()).slice(2, 7)).toEqual(["—", "—", "—", "168.00", "₹168.00"]);
    // Only an amount is red in the 90+ column: Meena's empty bucket keeps the text colour of her phone.
    const meenaCells = page.getByRole("row", { name: /Meena Shah/ }).locator("td");
    expect(await meenaCells.nth(5).innerText()).toBe("—");
    expect(await cellColour(meenaCells.nth(5))).toBe(await cellColour(meenaCells.nth(1)));
    expect(await cellColour(raviRow.locator("td").nth(5))).not.toBe(await cellColour(meenaCells.nth(1)));
    expect(await tile("90+ days")).toBe("₹ 168.00");
    await shot("customer-aging");

    await tabTo("📧 Bulk email (1)");
    await page.keyboard.press("Enter");
    const question = await answerConfirm(page, "OK");
    expect(question).toContain("Send email to 1 customer?");
    expect(question).toContain("2 customers without an email will be skipped.");
    await toast("Sent 1 email").waitFor();
    const dialog = page.getByRole("dialog", { name: "Send complete" });
    await expect.poll(() => dialog.innerText()).toMatch(/1 of 1 processed[\s\S]*Sent\s*1[\s\S]*Failed\s*0/);
    await checkedShot(page, "outreach-bulk-email-done");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });

    const got = mail!.messages();
    expect(got).toHaveLength(1);
    expect(got[0].rcpt_tos).toEqual(["ravi@example.in"]);
    expect(got[0].headers.Subject).toBe(`Outstanding balance reminder — ₹${ravi.total_outstanding}`);
    expect(got[0].text.replace(/\r\n/g, "\n").trimEnd().split("\n")).toEqual([
      "Hi Ravi Kumar,",
      "",
      "This is a friendly reminder that your outstanding balance with us is",
      `INR ${ravi.total_outstanding} across 1 bill.`,
      "",
      "Aging breakdown:",
      `  90+ days:    INR ${ravi.total_outstanding}`,
      "",
      "Please clear at your convenience. Reach out if you have any questions.",
      "",
      "Regards,",
      "Your Medical Store",
    ]);
  });

  it("sends the dues template to the two customers with a phone, with their figures as parameters", async () => {
    const rows = await call<AgingRow[]>("report_customer_aging");
    await page.goto(`${server.origin}/reports/customer-aging`);
    await page.getByRole("row", { name: /Gopal Das/ }).waitFor();
    const button = page.getByRole("button", { name: "💬 Bulk WhatsApp (2)" });
    expect(await button.getAttribute("title")).toBe('Sends Meta template "dues_reminder" — must be pre-approved in Meta Business Manager');
    await tabTo("💬 Bulk WhatsApp (2)");
    const before = wa.seen.length;
    await page.keyboard.press("Enter");
    const question = await answerConfirm(page, "OK");
    expect(question).toContain('Send WhatsApp template "dues_reminder" to 2 customers?');
    expect(question).toContain("1 entries without a phone will be skipped.");
    await toast("Sent 2 WhatsApp messages").waitFor();
    await page.getByText("2 of 2 processed · template dues_reminder").waitFor();
    await checkedShot(page, "outreach-bulk-whatsapp-done");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog").waitFor({ state: "detached" });

    const sent = wa.seen.slice(before).map((r) => JSON.parse(r.body));
    const expected = rows
      .filter((r) => r.customer_name !== "Gopal Das")
      .map((r) => [r.customer_name, r.total_outstanding, String(r.bills_with_due)]);
    expect(sent.map((b) => b.to)).toEqual(expected.map((e) => (e[0] === "Ravi Kumar" ? "919876543210" : "919876500000")));
    expect(sent.map((b) => b.template.name)).toEqual(["dues_reminder", "dues_reminder"]);
    expect(sent.map((b) => b.template.components[0].parameters.map((p: { text: string }) => p.text))).toEqual(expected);
    expect(expected.find((e) => e[0] === "Meena Shah")?.[2]).toBe("2");
  });
});

describe("supplier ageing and refill reminders", () => {
  it("lists what we owe the supplier and says when no refill is due", async () => {
    await page.goto(`${server.origin}/reports/supplier-aging`);
    await page.getByRole("heading", { name: "Supplier Aging", level: 1 }).waitFor();
    const row = page.getByRole("row", { name: /Acme Distributors/ });
    expect((await row.locator("td").allInnerTexts()).slice(5, 8)).toEqual(["4,480.00", "₹4,480.00", "1"]);
    expect([await tile("Total payable"), await tile("90+ days"), await tile("0-30 days")]).toEqual(["₹ 4,480.00", "₹ 4,480.00", "₹ 0.00"]);
    await page.getByRole("button", { name: "📧 Bulk email (1)" }).waitFor();
    await shot("supplier-aging");

    await page.goto(`${server.origin}/reports/refill-reminders`);
    await page.getByRole("heading", { name: "Refill Reminders", level: 1 }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("id"))).toBe(await page.getByLabel("Lookahead").getAttribute("id"));
    await page.getByText("No customer is due in the selected window. Try widening the lookahead.").waitFor();
    await page.keyboard.press("Home");
    await page.getByText("No chronic-medicine customer is overdue. Mark products as chronic to enable this report.").waitFor();
    // Nobody is due: each send button says so beside it.
    const bulkEmail = page.getByRole("button", { name: "📧 Bulk email (0)" });
    const emailWhy = HAS_SMTP_SERVER ? "No customers have an email address" : "Configure SMTP first";
    expect([await bulkEmail.isDisabled(), await shownReason(bulkEmail)]).toEqual([true, emailWhy]);
    const bulkWhatsApp = page.getByRole("button", { name: "💬 Bulk WhatsApp (0)" });
    expect([await bulkWhatsApp.isDisabled(), await shownReason(bulkWhatsApp)]).toEqual([true, "No customers have a phone number"]);
    await shot("refill-reminders");
  });
});
