// The A4 tax invoice on the bill screen against the invoice PDF the bill
// screen mails for the same bill: a B2B bill to a customer in another state,
// read off the page and out of the PDF (pdftotext), must carry the same
// particulars. The PDF is caught by a mail server on loopback (aiosmtpd).

import { execFileSync, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  signIn,
  startServe,
  watchPage,
  type BrowserSession,
  type Server,
} from "./harness";

// Debian's own interpreter carries python3-aiosmtpd; a python3 earlier on PATH may not.
const python = existsSync("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
const hasSmtpServer = spawnSync(python, ["-c", "import aiosmtpd"]).status === 0;
const hasPdfToText = spawnSync("pdftotext", ["-v"]).status === 0;

// Keeps the first attachment of each message as OUT/attachment-N; prints its
// port, serves until its standard input closes.
const CATCHER = `
import email, email.policy, os, socket, sys
from aiosmtpd.controller import Controller
out = sys.argv[1]
class Keep:
    n = 0
    async def handle_DATA(self, server, session, envelope):
        msg = email.message_from_bytes(envelope.content, policy=email.policy.default)
        for part in msg.iter_attachments():
            Keep.n += 1
            path = os.path.join(out, "attachment-%d" % Keep.n)
            with open(path + ".tmp", "wb") as f:
                f.write(part.get_payload(decode=True))
            os.rename(path + ".tmp", path)
        return "250 OK"
probe = socket.socket(); probe.bind(("127.0.0.1", 0)); port = probe.getsockname()[1]; probe.close()
c = Controller(Keep(), hostname="127.0.0.1", port=port); c.start()
print(port, flush=True)
sys.stdin.read()
c.stop()
`;

let server: Server;
let session: BrowserSession;
let page: Page;
let catcher: ChildProcess;
let port = 0;
const out = mkdtempSync(join(tmpdir(), "tamro-e2e-invoice-"));
let billId = "";

interface Bill {
  id: string;
  bill_no: string;
  grand_total: string;
}

describe.skipIf(!hasSmtpServer || !hasPdfToText)("the invoice sheet and the invoice PDF", () => {
  beforeAll(async () => {
    catcher = spawn(python, ["-c", CATCHER, out], { stdio: ["pipe", "pipe", "ignore"] });
    port = await new Promise<number>((resolvePort, reject) => {
      let text = "";
      catcher.stdout!.on("data", (d) => {
        text += String(d);
        if (text.includes("\n")) resolvePort(Number(text.trim()));
      });
      catcher.on("exit", () => reject(new Error("the mail catcher did not start")));
    });
    session = await launchBrowser();
    page = session.page;
    page.setDefaultTimeout(8_000);
    server = await startServe();
    await callOk(server, "complete_setup", {
      input: {
        name: "Apna Medical", code: "MAIN", owner_name: null, address: "14 MG Road, Pune 411001", phone: "020 2553 1234",
        email: null, gstin: "27AAPFU0939F1ZV", state_code: "27", drug_license_no: "MH-PUN-20B-1234",
        drug_license_expiry: null, admin_username: "admin", admin_full_name: "Asha Rao", admin_email: "asha@example.in",
        admin_password: "secret1",
      },
    });
    const supplier = await callOk<{ id: string }>(server, "create_supplier", {
      input: {
        name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
        drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
      },
    });
    const product = await callOk<{ id: string }>(server, "create_product", {
      input: {
        name: "Amoxicillin 500 Capsule", generic_name: null, manufacturer: "Acme Pharma", hsn_code: "30041010",
        gst_rate: "12", schedule: null, is_narcotic: false, is_refrigerated: false, pack_label: "strip of 10",
        base_unit: "cap", pack_unit: "strip", conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null,
        reorder_level_base: null, default_rack_id: null, default_supplier_id: null, barcode: null, is_active: true,
        notes: null,
      },
    });
    await callOk(server, "create_grn", {
      input: {
        supplier_id: supplier.id, supplier_invoice_no: "INV-1", supplier_invoice_date: "2026-01-05", ref_no: null,
        payment_terms_days: null, notes: null,
        lines: [{
          product_id: product.id, batch_no: "AMX24B", mfg_date: null, expiry_date: "2028-12-31", pack_qty: 500,
          free_qty_packs: null, pack_rate: "60", mrp: "98.40", discount_pct: null, gst_rate: "12", po_line_id: null,
        }],
      },
    });
    const customer = await callOk<{ id: string }>(server, "create_customer", {
      input: {
        name: "Karnataka Care Pharmacy", phone: "9845012345", email: "buy@kcp.example", address: "7 Residency Road, Bengaluru 560025",
        gstin: "29AABCK1234M1Z5", state_code: "29", date_of_birth: null, opening_balance: null, credit_limit: null, notes: null,
      },
    });
    const bill = await callOk<Bill>(server, "create_bill", {
      input: {
        bill_date: null, customer_id: customer.id, customer_name: null, customer_phone: null, doctor_id: null,
        prescription_no: null, prescription_date: null, patient_name: null, patient_address: null,
        payment_mode: "CREDIT", payment_received: "0", payment_ref: null, salesman_id: null, notes: null,
        lines: [{ product_id: product.id, batch_id: null, pack_qty: 120, pack_rate: "98.40", discount_pct: null, gst_rate: null }],
      },
    });
    billId = bill.id;
    await callOk(server, "smtp_save_config", {
      config: {
        host: "127.0.0.1", port, username: "", password: "", from_email: "billing@store.example", from_name: null,
        tls_mode: "NONE", verified: false,
      },
    });
    await page.goto(server.url);
    await signIn(page, "admin", "secret1");
  }, 60_000);

  afterEach(async (ctx) => keepFailedPage(page, "invoice-sheet", ctx.task.result?.state === "fail"));

  afterAll(async () => {
    await session?.close();
    await server?.stop();
    catcher?.stdin?.end();
    rmSync(out, { recursive: true, force: true });
  });

  it("shows the particulars the PDF carries for a B2B bill to Karnataka", async () => {
    const flat = (t: string) => t.replace(/\s+/g, " ");
    const sheet = page.getByRole("article", { name: "Tax invoice" });
    // The HSN code comes on the bill's own line: no product is looked up.
    const sent = await watchPage(page).sent(async () => {
      await page.goto(`${server.origin}/sales/${billId}`);
      await sheet.getByRole("cell", { name: "30041010" }).waitFor();
    });
    expect(sent).toContain("get_bill");
    expect(sent).not.toContain("get_product");
    const screen = flat(await sheet.innerText());

    // Mailed from the bill screen: the compose dialog comes with the customer's
    // address and says the PDF goes with the mail.
    await page.getByRole("button", { name: "📧 Email invoice" }).focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog", { name: "📧 Compose email" });
    await dialog.getByText("📎 invoice PDF will be attached").waitFor();
    expect(await dialog.getByLabel("To", { exact: true }).inputValue()).toBe("buy@kcp.example");
    await dialog.getByRole("button", { name: "📤 Send" }).focus();
    await page.keyboard.press("Enter");
    const done = page.locator("[data-sonner-toast]").filter({ hasText: "Email sent with PDF attached" });
    await done.waitFor();
    expect(await done.innerText()).toContain("To: buy@kcp.example");
    await dialog.waitFor({ state: "detached" });
    const pdfPath = join(out, "attachment-1");
    await expect.poll(() => existsSync(pdfPath)).toBe(true);
    expect(readFileSync(pdfPath).subarray(0, 5).toString()).toBe("%PDF-");
    const pdf = flat(execFileSync("pdftotext", ["-raw", pdfPath, "-"]).toString());

    const words = /Amount in words: (Rupees [A-Za-z ]+ Only)/.exec(screen)?.[1];
    expect(words).toBeDefined();
    const particulars = [
      "GSTIN: 27AAPFU0939F1ZV",
      "State: Maharashtra (27)",
      "D.L. No.: MH-PUN-20B-1234",
      "7 Residency Road, Bengaluru 560025",
      "GSTIN: 29AABCK1234M1Z5",
      "State: Karnataka (29)",
      "Place of supply: Karnataka (29)",
      "30041010",
      "IGST",
      `Amount in words: ${words}`,
    ];
    for (const p of particulars) {
      expect(screen, p).toContain(p);
      expect(pdf, p).toContain(p);
    }
    // Across the state: IGST only, on the page as in the PDF.
    for (const text of [screen, pdf]) expect(text).not.toMatch(/CGST|SGST/);
    await checkedShot(page, "invoice-sheet-b2b-inter-state");
  });
});
