// The dashboard against the real backend in headless Chromium: the empty
// store's texts, then a store seeded through commands (bills of yesterday and
// today, a return, a cancelled bill, an expired batch, a pending order) with
// each card's figures worked out here from the bills as stored; one read
// answered with an error shows "—" on its own card only.

import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  setUpStoreAndSignIn,
  startServe,
  watchPage,
  type BrowserSession,
  type Server,
} from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
let watch: ReturnType<typeof watchPage>;

type Row = Record<string, unknown>;
interface Bill {
  id: string;
  bill_no: string;
  grand_total: string;
  lines: { id: string }[];
}

function dayText(offset: number): string {
  const d = new Date();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}

/** Indian grouping with two decimals, from paise (whole numbers), so no float touches the figures. */
function rupees(paise: bigint): string {
  const neg = paise < 0n;
  const abs = neg ? -paise : paise;
  const int = (abs / 100n).toString();
  const frac = (abs % 100n).toString().padStart(2, "0");
  const grouped = int.length <= 3 ? int : `${int.slice(0, -3).replace(/\B(?=(\d{2})+$)/g, ",")},${int.slice(-3)}`;
  return `${neg ? "-" : ""}${grouped}.${frac}`;
}
const paise = (text: string) => {
  const [i, f = ""] = text.split(".");
  return BigInt(i) * 100n + BigInt((f + "00").slice(0, 2)) * (text.startsWith("-") ? -1n : 1n);
};

const product = (name: string, gst: string) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: gst, schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode: null, is_active: true, notes: null,
  },
});

function billArgs(customerId: string | null, productId: string, packs: number, rate: string, date: string, mode = "CASH") {
  return {
    input: {
      bill_date: date, customer_id: customerId, customer_name: null, customer_phone: null, doctor_id: null,
      prescription_no: null, prescription_date: null, patient_name: null, patient_address: null, payment_mode: mode,
      payment_received: null, payment_ref: null, salesman_id: null, notes: null,
      lines: [{ product_id: productId, batch_id: null, pack_qty: packs, pack_rate: rate, discount_pct: null, gst_rate: null }],
    },
  };
}

beforeAll(async () => {
  server = await startServe();
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  watch = watchPage(page);
  await setUpStoreAndSignIn(server, page);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "dashboard", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
});

/** A stat card by its label. */
const card = (label: string) => page.locator("section").filter({ has: page.getByText(label, { exact: true }) }).first();
const cardText = async (label: string) => (await card(label).innerText()).replace(/\s+/g, " ");

describe("an empty store", () => {
  it("says so on every card, and sends the fourteen reads at once", async () => {
    await page.reload();
    await page.getByRole("heading", { level: 1, name: "Apna Medical" }).waitFor();
    await page.getByText("No sales in the last 14 days.").waitFor();
    for (const text of [
      "No returns today",
      "All paid in full",
      "No transactions yet today",
      "No bills yet.",
      "No bills this month yet",
      "✅ No pending POs.",
      "No GRNs yet.",
      "✅ No batches expiring soon",
      "No prescriptions yet",
    ]) {
      await page.getByText(text).first().waitFor();
    }
    expect(await cardText("Today's sales (net)")).toContain("₹ 0.00 0 bills");
    expect(await cardText("Today's sales (net)")).not.toContain("yest.");
    // The first quick action has the focus; Enter opens it.
    expect(await page.evaluate(() => document.activeElement?.getAttribute("href"))).toBe("/sales/new");
    const reads = await watch.sent(async () => {
      await page.reload();
      await page.getByText("No sales in the last 14 days.").waitFor();
      await page.getByText("✅ No batches expiring soon").waitFor();
    });
    const count = (name: string) => reads.filter((c) => c === name).length;
    for (const [name, times] of Object.entries({
      get_setup_status: 1, report_daily_totals: 2, report_customer_aging: 1, stock_summary: 1, report_gst_summary: 1,
      list_bills: 2, list_grns: 2, list_stock: 1, auto_purchase_order_suggest: 1, list_purchase_orders: 1,
      report_schedule_h_register: 1,
    })) {
      expect(count(name), name).toBeGreaterThanOrEqual(times);
    }
    await checkedShot(page, "dashboard-empty");
  });
});

describe("a store with sales", () => {
  const F: Record<string, string> = {};
  let yesterday: Bill, todayCash: Bill, todayRavi: Bill, cancelled: Bill;
  let returned = "0";
  let returnNo = "";

  beforeAll(async () => {
    const supplier = await callOk<{ id: string }>(server, "create_supplier", {
      input: {
        name: "Acme Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
        drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
      },
    });
    F.supplier = supplier.id;
    F.para = (await callOk<{ id: string }>(server, "create_product", product("Paracetamol 500", "12"))).id;
    F.old = (await callOk<{ id: string }>(server, "create_product", product("Old Cough Syrup", "12"))).id;
    await callOk(server, "create_grn", {
      input: {
        supplier_id: supplier.id, supplier_invoice_no: "S-1", supplier_invoice_date: dayText(0), ref_no: null,
        payment_terms_days: null, notes: null,
        lines: [
          [F.para, "P1", dayText(400)],
          [F.old, "OLD-1", dayText(-5)],
        ].map(([product_id, batch_no, expiry_date]) => ({
          product_id, batch_no, mfg_date: null, expiry_date, pack_qty: 100, free_qty_packs: null, pack_rate: "40",
          mrp: "100", discount_pct: null, gst_rate: "12", po_line_id: null,
        })),
      },
    });
    F.ravi = (
      await callOk<{ id: string }>(server, "create_customer", {
        input: {
          name: "Ravi Kumar", phone: "9876543210", email: null, address: null, gstin: null, state_code: "27",
          date_of_birth: null, opening_balance: null, credit_limit: null, notes: null,
        },
      })
    ).id;
    const made = async (args: object) => callOk<Bill>(server, "get_bill", { id: (await callOk<Bill>(server, "create_bill", args)).id });
    yesterday = await made(billArgs(null, F.para, 10, "100", dayText(-1)));
    todayCash = await made(billArgs(null, F.para, 12, "100", dayText(0)));
    todayRavi = await made(billArgs(F.ravi, F.para, 5, "100", dayText(0), "UPI"));
    cancelled = await made(billArgs(F.ravi, F.para, 50, "100", dayText(0)));
    await callOk(server, "cancel_bill", { id: cancelled.id });
    const ret = await callOk<{ grand_total: string; bill_no: string }>(server, "create_sales_return", {
      input: { original_bill_id: todayRavi.id, lines: [{ original_line_id: todayRavi.lines[0].id, return_pack_qty: 2 }], notes: null },
    });
    returned = ret.grand_total;
    returnNo = ret.bill_no;
    await callOk(server, "create_purchase_order", {
      input: {
        po_date: null, supplier_id: supplier.id, expected_delivery_date: null, notes: null,
        lines: [{ product_id: F.para, ordered_qty: 3, pack_rate: "40", notes: null }],
      },
    });
  }, 60_000);

  it("shows each card's figures as worked out from the stored bills", async () => {
    await page.keyboard.press("F10");
    await page.reload();
    const net = paise(todayCash.grand_total) + paise(todayRavi.grand_total) - paise(returned);
    const yest = paise(yesterday.grand_total);
    await expect.poll(() => cardText("Today's sales (net)")).toContain(`₹ ${rupees(net)}`);
    const changeTenths = ((net - yest) * 1000n) / yest; // one decimal, rounded below
    const sub = await cardText("Today's sales (net)");
    expect(sub).toContain(net >= yest ? "▲" : "▼");
    expect(sub).toMatch(/\d+\.\d% vs yest\./);
    const shown = Number(/(\d+\.\d)% vs yest\./.exec(sub)![1]);
    expect(Math.abs(shown * 10 - Math.abs(Number(changeTenths)))).toBeLessThanOrEqual(1);
    expect(sub).toContain("2 bills · gross ₹");

    expect(await cardText("Today's returns")).toContain(`₹ ${rupees(paise(returned))}`);
    expect(await cardText("Today's returns")).toContain("1 return · subtracted from sales");

    // Ravi: one sale less its return; the cancelled bill counts nothing.
    const top = page.locator("section").filter({ hasText: "Top customers (MTD)" });
    const ravi = paise(todayRavi.grand_total) - paise(returned);
    await expect.poll(async () => (await top.innerText()).replace(/\s+/g, " ")).toContain(
      `Ravi Kumar ₹ ${rupees(ravi)} 1 bill`,
    );
    expect(await top.innerText()).toContain("Walk-in");

    // The expired batch still in stock, in red.
    const expiring = page.locator("section").filter({ hasText: "Expiring soon" });
    const expired = expiring.getByText("5d expired");
    await expired.waitFor();
    expect(await expired.evaluate((el) => el.className)).toContain("text-red-700");
    expect(await expiring.innerText()).toContain("Old Cough Syrup");

    expect(await cardText("Pending POs")).toContain("1");
    await page.locator("section").filter({ hasText: "1 awaiting · ₹" }).first().waitFor();
    expect(await page.locator("section").filter({ hasText: "Recent purchases" }).innerText()).toContain("Acme Distributors");
    // The fourteen-day chart has yesterday's and today's bars.
    const chart = page.getByRole("img", { name: /^Net sales per day/ });
    await chart.locator(".recharts-bar-rectangle").first().waitFor();
    expect(await chart.locator(".recharts-bar-rectangle").count()).toBe(2);
    const [y, m, d] = dayText(-1).split("-");
    expect(await chart.getAttribute("aria-label")).toContain(`${d}/${m}/${y} ₹${rupees(yest)}`);
    // The return is marked as one in the recent bills, not shown as a credit bill.
    const returnRow = page.getByRole("row").filter({ hasText: returnNo });
    expect((await returnRow.innerText()).replace(/\s+/g, " ")).toContain("Return");
    expect(await returnRow.innerText()).not.toContain("CREDIT");
    await checkedShot(page, "dashboard");
  });

  it("opens a recent bill from the list by keyboard", async () => {
    const link = page.getByRole("link", { name: cancelled.bill_no });
    await link.focus();
    await page.keyboard.press("Enter");
    await page.waitForURL(new RegExp(`/sales/${cancelled.id}$`));
    await page.keyboard.press("F10");
    await page.getByRole("heading", { level: 1, name: "Apna Medical" }).waitFor();
  });

  it("shows “—” and “Could not load” on the card whose read failed, and the rest as before", async () => {
    await page.route("**/api/invoke/report_customer_aging", (route) =>
      route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ ok: false, error: { kind: "Db", message: "disk I/O error" } }) }),
    );
    await page.reload();
    await expect.poll(() => cardText("Outstanding"), { timeout: 10_000 }).toContain("Could not load");
    expect(await cardText("Outstanding")).toContain("—");
    expect(await cardText("Outstanding")).not.toContain("₹ 0.00");
    expect(await cardText("Today's returns")).toContain("1 return");
    await page.unroute("**/api/invoke/report_customer_aging");
  });
});
