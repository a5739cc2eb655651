// The bill screen's receipt print against a private print server (cupsd,
// whose queue writes each job to a file): without a mapped receipt printer
// the button stays disabled and says why; with one, the receipt reaches the
// queue as printer bytes; a paused queue takes the job and the page warns.

import { spawnSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { startPrintServer, type PrintServer } from "./cupsd";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { customer as seedCustomer, product as seedProduct } from "./reportsSeed";

let cups: PrintServer;
let server: Server;
let session: BrowserSession;
let page: Page;
let bill: { id: string; bill_no: string };

beforeAll(async () => {
  cups = await startPrintServer();
  cups.addQueue("Counter_Thermal", "Counter thermal");
  server = await startServe({ env: { CUPS_SERVER: cups.socket } });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  await setUpStoreAndSignIn(server, page);

  const supplier = await callOk<{ id: string }>(server, "create_supplier", {
    input: {
      name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
      drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
    },
  });
  const product = await callOk<{ id: string }>(
    server,
    "create_product",
    seedProduct("Amoxicillin 500 Capsule", { hsn_code: "30041010", base_unit: "cap" }),
  );
  await callOk(server, "create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "INV-1", supplier_invoice_date: "2026-01-05", ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [{
        product_id: product.id, batch_no: "AMX24B", mfg_date: null, expiry_date: "2028-12-31", pack_qty: 50,
        free_qty_packs: null, pack_rate: "60", mrp: "98.40", discount_pct: null, gst_rate: "12", po_line_id: null,
      }],
    },
  });
  const customer = await callOk<{ id: string }>(server, "create_customer", seedCustomer("Ravi Kumar", { phone: "9876543210" }));
  bill = await callOk(server, "create_bill", {
    input: {
      bill_date: null, customer_id: customer.id, customer_name: null, customer_phone: null, doctor_id: null,
      prescription_no: null, prescription_date: null, patient_name: null, patient_address: null,
      payment_mode: "CREDIT", payment_received: "0", payment_ref: null, salesman_id: null, notes: null,
      lines: [{ product_id: product.id, batch_id: null, pack_qty: 2, pack_rate: "98.40", discount_pct: null, gst_rate: null }],
    },
  });
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "print-receipt", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  await cups?.stop();
});

const toast = (text: string) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const printButton = () => page.getByRole("button", { name: "🧾 Print receipt (configured)" });
/** The jobs the queue printed, oldest first. */
const jobs = () =>
  readdirSync(cups.out)
    .filter((f) => /^job-\d+\.bin$/.test(f))
    .sort((a, b) => parseInt(a.slice(4)) - parseInt(b.slice(4)));

/** The bytes of the n-th job the queue printed, as text. */
const jobText = (n: number) => readFileSync(join(cups.out, jobs()[n])).toString("latin1");

async function openBill() {
  await page.goto(`${server.origin}/sales/${bill.id}`);
  await page.getByRole("article", { name: "Tax invoice" }).waitFor();
}

describe("receipt printing", () => {
  it("stays disabled, saying where to set a printer up, while no receipt printer is mapped", async () => {
    await openBill();
    await expect.poll(() => printButton().getAttribute("title")).toBe(
      "No receipt printer configured yet — set one up in Settings → Printers first",
    );
    expect(await printButton().isDisabled()).toBe(true);
    // Said beside the button as well, where the keyboard and a screen reader reach it.
    const reasonId = await printButton().getAttribute("aria-describedby");
    expect(reasonId).toBeTruthy();
    const reason = page.locator(`[id="${reasonId}"]`);
    expect(await reason.isVisible()).toBe(true);
    expect(await reason.innerText()).toBe("No receipt printer configured yet — set one up in Settings → Printers first");
    await checkedShot(page, "print-receipt-no-printer");
  });

  it("sends the receipt to the mapped queue: its bytes carry the store and the bill", async () => {
    await callOk(server, "save_printer_config", {
      input: {
        id: null, document_type: "SALES_INVOICE", printer_role: "PRIMARY", paper_format: "THERMAL_80",
        driver_name: "Counter_Thermal", paper_width_mm: 80, columns: 48, copies: 1, cut_after: true, drawer_kick: false,
      },
    });
    await openBill();
    await expect.poll(() => printButton().isEnabled()).toBe(true);
    await printButton().focus();
    await page.keyboard.press("Enter");
    await toast("Sent to Counter_Thermal").waitFor();
    await expect.poll(jobs, { timeout: 15_000 }).toHaveLength(1);
    // The queue names its file as it starts writing: read it once written.
    await expect.poll(() => jobText(0), { timeout: 15_000 }).toContain(bill.bill_no);
    expect(jobText(0)).toContain("Apna Medical");
    await checkedShot(page, "print-receipt-sent");
  });

  it("a paused queue takes the job and the page warns to check the printer; resumed, it prints", async () => {
    const queue = (tool: string) => {
      const r = spawnSync(`/usr/sbin/${tool}`, ["Counter_Thermal"], { env: { ...process.env, CUPS_SERVER: cups.socket } });
      expect(r.status, String(r.stderr)).toBe(0);
    };
    queue("cupsdisable");
    await printButton().focus();
    await page.keyboard.press("Enter");
    await toast("Sent to Counter_Thermal, but the printer is paused — check the printer").waitFor();
    expect(jobs()).toHaveLength(1);
    // The job waited in the queue: it comes out once the printer is resumed.
    queue("cupsenable");
    await expect.poll(jobs, { timeout: 15_000 }).toHaveLength(2);
    await expect.poll(() => jobText(1), { timeout: 15_000 }).toContain(bill.bill_no);
  });
});
