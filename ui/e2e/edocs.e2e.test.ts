// The bill screen's e-invoice (IRN) and e-way bill against the real backend
// in headless Chromium, with the GST provider played by an HTTPS stub of our
// own on 127.0.0.1 (test CA through TAMRO_TEST_CA_FILE): generate, change
// the vehicle, cancel; the panels printed, their links not.

import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  shownReason,
  TEST_STORE,
  startServe,
  watchPage,
  type BrowserSession,
  type Server,
} from "./harness";
import { bill, customer, daysAgo, product } from "./reportsSeed";
import { makeCerts, startHttpsStub, type StubRequest } from "./stubs";

type Row = Record<string, unknown> & { id: string };

const IRN = "a5c12dca80e743321740b001fd70953e8738d109865d28ba4013750f2046f229";
const EWB_NO = 351001234567;

/** The provider's replies by path, as its sandbox gives them; cancellations echo the document cancelled. */
function provider(req: StubRequest) {
  const body = req.body ? JSON.parse(req.body) : {};
  switch (req.path.replace(/^\/api\//, "")) {
    case "Invoice/Generate":
      return {
        json: {
          Status: 1, ErrorDetails: null,
          Data: { AckNo: 112010036563310, AckDt: "2026-12-12 11:05:00", Irn: IRN, SignedInvoice: "eyJhbGciOiJSUzI1NiJ9.inv", SignedQRCode: "eyJhbGciOiJSUzI1NiJ9.qr", Status: "ACT" },
        },
      };
    case "Invoice/Cancel":
      return { json: { Status: 1, Data: { Irn: body.Irn, CancelDate: "2026-12-12 12:00:00" } } };
    case "EWayBill/GenerateEWayBill":
      return { json: { status: "1", data: { ewayBillNo: EWB_NO, ewayBillDate: "12/12/2026 11:05:00 AM", validUpto: "13/12/2026 11:59:00 PM", alert: "" } } };
    case "EWayBill/UpdateVehicleNo":
      return { json: { status: "1", data: { vehUpdDate: "12/12/2026 01:00:00 PM", validUpto: "14/12/2026 11:59:00 PM" } } };
    case "EWayBill/CancelEWayBill":
      return { json: { status: "1", data: { ewayBillNo: body.ewbNo, cancelDate: "12/12/2026 12:00:00 PM" } } };
    default:
      return { status: 404, json: { message: "no such path" } };
  }
}

let work: string;
let gsp: Awaited<ReturnType<typeof startHttpsStub>>;
let server: Server;
let session: BrowserSession;
let page: Page;
let watch: ReturnType<typeof watchPage>;
let b2b: Row;
let cancelled: Row;

const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const button = (name: string) => page.getByRole("toolbar", { name: "Bill actions" }).getByRole("button", { name });
const paths = () => gsp.seen.map((r) => r.path.replace(/^\/api\//, ""));

async function openBill(id: string) {
  await page.goto(`${server.origin}/sales/${id}`);
  await page.getByRole("heading", { name: /^Bill /, level: 1 }).waitFor();
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  work = mkdtempSync(join(tmpdir(), "tamro-edocs-"));
  const certs = makeCerts(work);
  gsp = await startHttpsStub(certs, provider);
  server = await startServe({ env: { TAMRO_TEST_CA_FILE: certs.ca } });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  watch = watchPage(page);
  await call("complete_setup", { input: { ...TEST_STORE, gstin: "27AAPFU0939F1ZV", address: "12 MG Road, Camp, Pune 411001" } });
  await page.goto(server.url);
  await page.getByLabel("Username").fill(TEST_STORE.admin_username);
  await page.getByLabel("Password").fill(TEST_STORE.admin_password);
  await page.getByLabel("Password").press("Enter");
  await page.getByRole("navigation", { name: "Main" }).waitFor();

  const supplier = await call("create_supplier", {
    input: {
      name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
      drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
    },
  });
  const amx = await call("create_product", product("Amoxicillin 500"));
  await call("create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "ACME-1", supplier_invoice_date: daysAgo(3), ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [{
        product_id: amx.id, batch_no: "AMX1", mfg_date: null, expiry_date: "2029-12-31", pack_qty: 100, free_qty_packs: null,
        pack_rate: "60", mrp: "100", discount_pct: null, gst_rate: "12", po_line_id: null,
      }],
    },
  });
  const hospital = await call("create_customer", customer("Lotus Care Hospital", {
    gstin: "27AAACL1234K1Z5", address: "5 FC Road, Shivajinagar, Pune 411004", phone: "9820000000",
  }));
  b2b = await call("create_bill", bill(daysAgo(0), hospital.id, [[amx.id, 20]], "CREDIT"));
  cancelled = await call("create_bill", bill(daysAgo(0), hospital.id, [[amx.id, 1]], "CREDIT"));
  await call("cancel_bill", { id: cancelled.id });
  await call("einvoice_save_config", {
    input: {
      base_url: `${gsp.base}/api`, endpoint_generate: null, endpoint_cancel: null, access_token: "gsp-token",
      gstin: "27AAPFU0939F1ZV", sandbox: true, verified: false,
    },
  });
}, 90_000);

afterEach(async (ctx) => keepFailedPage(page, "edocs", ctx.task.result?.state === "fail"));

afterAll(async () => {
  await session?.close();
  await server?.stop();
  await gsp?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe("e-invoice (IRN)", () => {
  it("generates the IRN: green panel, button disabled; blank remarks refused; cancelled, the button back", async () => {
    await openBill(b2b.id);
    await expect.poll(() => button("📜 Generate IRN").isEnabled()).toBe(true);
    expect(await shownReason(button("📜 Generate IRN"))).toBeNull();
    await button("📜 Generate IRN").focus();
    await page.keyboard.press("Enter");
    await toast("IRN generated").waitFor();
    const panel = page.locator("section").filter({ hasText: "E-invoice registered with NIC IRP" });
    await panel.getByText(`IRN: ${IRN}`).waitFor();
    expect(await panel.innerText()).toContain("Ack 112010036563310 on 12/12/2026 11:05");
    await expect.poll(() => button("📜 Generate IRN").isDisabled()).toBe(true);
    expect(await button("📜 Generate IRN").getAttribute("title")).toBe("IRN already generated for this bill");
    // Said beside the button as well, where the keyboard and a screen reader reach it.
    expect(await shownReason(button("📜 Generate IRN"))).toBe("IRN already generated for this bill");
    expect(paths()).toEqual(["Invoice/Generate"]);
    expect(gsp.seen[0].headers.authorization).toContain("gsp-token");
    await checkedShot(page, "edocs-irn-generated");

    await panel.getByRole("button", { name: "❌ Cancel IRN" }).click();
    const dialog = page.getByRole("dialog", { name: "Cancel IRN" });
    await dialog.waitFor();
    const blank = await watch.sent(async () => {
      await dialog.getByRole("button", { name: "Confirm cancel" }).click();
      await toast("Remarks are required by NIC").waitFor();
    });
    expect(blank).not.toContain("einvoice_cancel_irn");
    await dialog.getByLabel("Remarks (required by NIC)").fill("Wrong quantity");
    await dialog.getByRole("button", { name: "Confirm cancel" }).click();
    await toast("IRN cancelled with NIC IRP").waitFor();
    await panel.waitFor({ state: "detached" });
    await expect.poll(() => button("📜 Generate IRN").isEnabled()).toBe(true);
    expect(paths()).toEqual(["Invoice/Generate", "Invoice/Cancel"]);
    expect(JSON.parse(gsp.seen[1].body)).toMatchObject({ Irn: IRN, CnlRem: "Wrong quantity" });
  });
});

describe("e-way bill", () => {
  it("refuses 5000 km, generates at 250 km, changes the vehicle and cancels", async () => {
    await openBill(b2b.id);
    await expect.poll(() => button("🚚 E-way bill").isEnabled()).toBe(true);
    expect(await shownReason(button("🚚 E-way bill"))).toBeNull();
    await button("🚚 E-way bill").click();
    const dialog = page.getByRole("dialog", { name: "Generate e-way bill" });
    await dialog.waitFor();
    const distance = dialog.getByLabel("Distance (km, max 4000)");
    await distance.fill("5000");
    const refused = await watch.sent(async () => {
      await dialog.getByRole("button", { name: "🚚 Generate e-way bill" }).click();
      await toast("Distance must be a whole number of km from 0 to 4000").waitFor();
    });
    expect(refused).not.toContain("ewb_generate");
    await distance.fill("250");
    await dialog.getByLabel("Vehicle number").fill("mh12ab1234");
    await dialog.getByLabel("Transporter name").fill("Shree Roadways");
    // Enter walks from the last field to the generate button, and Enter there sends.
    await dialog.getByLabel("Transporter name").press("Enter");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLElement).innerText)).toBe("🚚 Generate e-way bill");
    await page.keyboard.press("Enter");
    await toast("E-way bill generated").waitFor();
    await dialog.waitFor({ state: "detached" });
    const panel = page.locator("section").filter({ hasText: "EWB ✓" });
    await expect.poll(() => panel.innerText()).toMatch(/EWB: 351001234567 · valid till 13\/12\/2026 11:59:00 PM\s+Vehicle MH12AB1234 · Transporter Shree Roadways · 250km/);
    expect(await button("🚚 E-way bill").isDisabled()).toBe(true);
    // Said beside the button as well, where the keyboard and a screen reader reach it.
    expect(await shownReason(button("🚚 E-way bill"))).toBe("E-way bill already generated for this bill");
    expect(JSON.parse(gsp.seen.at(-1)!.body)).toMatchObject({ transDistance: "250", vehicleNo: "MH12AB1234" });
    await checkedShot(page, "edocs-ewb-generated");

    // Printed: both panels' figures, none of their links.
    await page.emulateMedia({ media: "print" });
    expect(await panel.getByRole("button", { name: "❌ Cancel EWB" }).isVisible()).toBe(false);
    expect(await panel.getByText("EWB: 351001234567").isVisible()).toBe(true);
    await page.emulateMedia({ media: "screen" });

    await panel.getByRole("button", { name: "🚛 Change vehicle (Part-B)" }).click();
    const vehicle = page.getByRole("dialog", { name: "Update vehicle (Part-B)" });
    await vehicle.waitFor();
    await page.keyboard.type("MH14CD5678");
    await vehicle.getByLabel("From place (current)").fill("Pune");
    await vehicle.getByLabel("From state code (2 digits)").fill("27");
    await vehicle.getByRole("button", { name: "🚛 Update vehicle" }).click();
    await toast("Reason remarks required by NIC").waitFor();
    await vehicle.getByLabel("Remarks (required)").fill("Truck broke down");
    await vehicle.getByRole("button", { name: "🚛 Update vehicle" }).click();
    await toast("Vehicle updated").waitFor();
    await expect.poll(() => panel.innerText()).toContain("Vehicle MH14CD5678");
    expect(paths().at(-1)).toBe("EWayBill/UpdateVehicleNo");

    await panel.getByRole("button", { name: "❌ Cancel EWB" }).click();
    const cancel = page.getByRole("dialog", { name: "Cancel e-way bill" });
    await cancel.getByLabel("Remarks (required by NIC)").fill("Order cancelled");
    await cancel.getByRole("button", { name: "Confirm cancel" }).click();
    await toast("E-way bill cancelled").waitFor();
    await panel.waitFor({ state: "detached" });
    await expect.poll(() => button("🚚 E-way bill").isEnabled()).toBe(true);
    expect(await shownReason(button("🚚 E-way bill"))).toBeNull();
    expect(JSON.parse(gsp.seen.at(-1)!.body)).toMatchObject({ ewbNo: EWB_NO, cancelRmrk: "Order cancelled" });
  });

  it("leaves both disabled on a cancelled bill, saying why", async () => {
    await openBill(cancelled.id);
    for (const name of ["📜 Generate IRN", "🚚 E-way bill"]) {
      await expect.poll(() => button(name).getAttribute("title")).toBe("Bill is cancelled");
      expect(await button(name).isDisabled(), name).toBe(true);
    }
    for (const name of ["📜 Generate IRN", "🚚 E-way bill"]) expect(await shownReason(button(name)), name).toBe("Bill is cancelled");
    await checkedShot(page, "edocs-cancelled-bill");
  });
});
