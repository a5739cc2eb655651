// The life of a bill at the counter against the real backend: a saved bill
// never comes back on the next one (saved, F1, twenty times over, with
// scans arriving while it saves, which start the next bill instead), a scan
// at any moment from the save until the next bill is open starts the next
// bill, an amendment refused for stock leaves the old bill as it was, a
// reload or a stopped program loses nothing, and at 1366×728 the picker's
// list, the grand total and Save stay in view.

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
  scannerBurst,
  setUpStoreAndSignIn,
  signIn,
  startServe,
  TEST_STORE,
  type BrowserSession,
  type Server,
  watchPage,
} from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
let watch: ReturnType<typeof watchPage>;
const dataDir = mkdtempSync(join(tmpdir(), "tamro-e2e-counter-save-"));
type Row = Record<string, any>;

const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const shot = (name: string) => checkedShot(page, `counter-save-${name}`);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const product1 = () => page.getByRole("combobox", { name: "Product, line 1" });

const PARA = "8902000000011";
const DOLO = "8902000000028";
const CETI = "8902000000035";
const ids: Record<string, string> = {};

async function scanInBox(code: string) {
  await page.keyboard.press("F6");
  await scannerBurst(page, code, true);
}

async function openBilling() {
  await page.evaluate(() => localStorage.removeItem("tamro.bill_draft.v1"));
  await page.goto(`${server.origin}/sales/new`);
  await page.getByRole("heading", { name: "New sale" }).waitFor();
}

async function billsOf(productId: string): Promise<Row[]> {
  const list = await call<Row[]>("list_bills", { query: { limit: 1000 } });
  const out: Row[] = [];
  for (const b of list) {
    const bill = await call("get_bill", { id: b.id });
    if ((bill.lines as Row[]).some((l) => l.product_id === productId)) out.push(bill);
  }
  return out;
}

const stockOf = async (productId: string) =>
  (await call<Row[]>("batches_for_product", { productId })).reduce((s, b) => s + Number(b.stock_base), 0);

function productInput(name: string, barcode: string) {
  return {
    input: {
      name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
      is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
      conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
      default_supplier_id: null, barcode, is_active: true, notes: null,
    },
  };
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  watch = watchPage(page);
  server = await startServe({ dataDir });
  await setUpStoreAndSignIn(server, page);
  const supplier = await call("create_supplier", {
    input: {
      name: "Metro Distributors", gstin: null, state_code: "27", address: null, phone: null, email: null,
      drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
    },
  });
  ids.para = (await call("create_product", productInput("Paracetamol 500", PARA))).id;
  ids.dolo = (await call("create_product", productInput("Dolo 650", DOLO))).id;
  ids.ceti = (await call("create_product", productInput("Cetirizine 10", CETI))).id;
  const line = (product_id: string, batch_no: string, pack_qty: number) => ({
    product_id, batch_no, mfg_date: null, expiry_date: "2029-12-31", pack_qty, free_qty_packs: null, pack_rate: "15",
    mrp: "24", discount_pct: null, gst_rate: null, po_line_id: null,
  });
  await call("create_grn", {
    input: {
      supplier_id: supplier.id, supplier_invoice_no: "M-1", supplier_invoice_date: "2026-12-01", ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [line(ids.para, "PARA-1", 100), line(ids.dolo, "DOLO-1", 5), line(ids.ceti, "CETI-1", 100)],
    },
  });
}, 120_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, `counter-save-${ctx.task.name.slice(0, 40).replace(/\W+/g, "-")}`, ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
  expect(watch.errors).toEqual([]);
});

describe("a saved bill stays saved", () => {
  const productNames = () =>
    page.getByRole("combobox", { name: /^Product, line/ }).evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value));

  it("save, F1, twenty times with a scan arriving during each save: no bill comes back, every bill posted once", async () => {
    await openBilling();
    for (let round = 1; round <= 20; round++) {
      await expect.poll(() => page.getByLabel("Scan barcode").evaluate((el) => el === document.activeElement)).toBe(true);
      await scanInBox(PARA);
      await expect.poll(productNames).toContain("Paracetamol 500");
      await expect.poll(async () => (await page.getByLabel(/^Batch, line/).count()) === (await productNames()).length).toBe(true);
      // Save, and scan another item at once, while the save is on its way: it starts the next bill.
      await page.keyboard.press("Control+S");
      await scanInBox(CETI);
      await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
      await page.keyboard.press("F1");
      await page.getByRole("heading", { name: "New sale" }).waitFor();
      // Nothing of the saved bill, now and a moment later when anything late would have arrived.
      for (const wait of [0, 400]) {
        await page.waitForTimeout(wait);
        const names = await productNames();
        expect(names.filter((n) => n !== "" && n !== "Cetirizine 10")).toEqual([]);
        expect(names.filter((n) => n === "Cetirizine 10").length).toBeLessThanOrEqual(1);
      }
    }
    await shot("after-20-rounds");
    const posted = await billsOf(ids.para);
    expect(posted).toHaveLength(20);
    // One pack each: no bill came back onto the next; a carried scan is one Cetirizine at most.
    expect(posted.map((b) => (b.lines as Row[]).filter((l) => l.product_id === ids.para).map((l) => l.pack_qty))).toEqual(
      Array(20).fill([1]),
    );
    // Every bill after the first starts with the one Cetirizine scanned as the one before it saved.
    const byNo = [...posted].sort((a, b) => String(a.bill_no).localeCompare(String(b.bill_no), "en", { numeric: true }));
    expect(byNo.map((b) => (b.lines as Row[]).filter((l) => l.product_id === ids.ceti).map((l) => l.pack_qty))).toEqual([
      [],
      ...Array(19).fill([1]),
    ]);
  });

  /** Saves the bill on screen with its save held on the way until `arrive` has entered an item, which the screen keeps for the next bill. */
  async function saveWhileAnItemArrives(arrive: () => Promise<void>, whileHeld = async () => {}) {
    let release = () => {};
    const held = new Promise<void>((r) => (release = r));
    await page.route("**/api/invoke/create_bill", async (route) => {
      await held;
      await route.continue();
    });
    try {
      await page.keyboard.press("Control+S");
      await page.getByRole("button", { name: "Saving…" }).waitFor();
      await arrive();
      await page.getByText("Saving the bill — this item goes on the next bill").waitFor();
      await whileHeld();
      release();
      await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    } finally {
      release();
      await page.unroute("**/api/invoke/create_bill");
    }
  }

  it("an item scanned while the bill saves is kept: the screen says so, and the next bill starts with it", async () => {
    await openBilling();
    await scanInBox(PARA);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await saveWhileAnItemArrives(() => scanInBox(CETI), () => shot("scan-while-saving"));
    await toast("1 item scanned while saving will be added to the next bill").waitFor();
    const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
    const saved = await call("get_bill", { id });
    expect((saved.lines as Row[]).map((l) => [l.product_id, l.pack_qty])).toEqual([[ids.para, 1]]);
    await page.keyboard.press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(productNames).toEqual(["Cetirizine 10"]);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await shot("carried-to-next-bill");
    // Taken once: a later bill does not start with it again.
    await page.keyboard.press("Control+S");
    await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    await page.keyboard.press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await page.waitForTimeout(400);
    expect(await productNames()).toEqual([""]);
  });

  it("a code typed by hand into the scan box while the bill saves is kept whole for the next bill", async () => {
    await openBilling();
    await scanInBox(PARA);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    // A label that will not scan: the cashier types its digits, a person's pace apart.
    await saveWhileAnItemArrives(async () => {
      await page.keyboard.press("F6");
      await page.keyboard.type(CETI, { delay: 120 });
      await page.keyboard.press("Enter");
    });
    await page.keyboard.press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(productNames).toEqual(["Cetirizine 10"]);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.keyboard.press("Control+S");
    await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
  });
});

describe("amending a bill", () => {
  it("an amendment refused for stock leaves the old bill posted and every figure unchanged", async () => {
    const old = (await billsOf(ids.para))[0];
    const before = { stock: await stockOf(ids.para), dolo: await stockOf(ids.dolo), bills: (await call<Row[]>("list_bills", { query: { limit: 1000 } })).length };
    await page.evaluate((bill) => {
      sessionStorage.setItem(
        "tamro.estimate-prefill.amend",
        JSON.stringify({
          amend_bill_id: bill.id,
          amend_bill_no: bill.bill_no,
          lines: [{ product_id: bill.lines[0].product_id, pack_qty: "1", pack_rate: bill.lines[0].pack_rate }],
        }),
      );
    }, old);
    await page.goto(`${server.origin}/sales/new?estimate=tamro.estimate-prefill.amend`);
    await page.getByText(`Amending bill ${old.bill_no}`).waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    // More Dolo than the store holds: the new bill is refused.
    await page.keyboard.press("Alt+N");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Product, line 2");
    await page.keyboard.type("Dolo");
    await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name: /Dolo 650/ }).waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByLabel("Batch, line 2").count()).toBe(1);
    await page.getByLabel("Qty, line 2").fill("9");
    const sent = await watch.sent(async () => {
      await page.keyboard.press("Control+S");
      await page.locator("[data-sonner-toast][data-type=error]").first().waitFor();
    });
    expect(sent.filter((c) => c === "create_bill" || c === "cancel_bill")).toEqual(["create_bill"]);
    await shot("amend-refused");
    expect((await call("get_bill", { id: old.id })).status).toBe("POSTED");
    expect({ stock: await stockOf(ids.para), dolo: await stockOf(ids.dolo), bills: (await call<Row[]>("list_bills", { query: { limit: 1000 } })).length }).toEqual(before);
    expect(new URL(page.url()).pathname).toBe("/sales/new");

    // Within stock the same screen replaces the old bill in one go.
    await page.getByLabel("Qty, line 2").fill("1");
    await page.keyboard.press("Control+S");
    await page.waitForURL((u) => !u.pathname.endsWith("/new"));
    expect((await call("get_bill", { id: old.id })).status).toBe("CANCELLED");
  });
});

describe("amending a cash bill", () => {
  it("the amount it was paid follows the total again: one more line and it saves paid in full", async () => {
    const old = (await billsOf(ids.para)).find((b) => b.status === "POSTED" && (b.lines as Row[]).length === 1)!;
    expect(old.payment_mode).toBe("CASH");
    await page.evaluate((bill) => {
      sessionStorage.setItem(
        "tamro.estimate-prefill.amend-cash",
        JSON.stringify({
          amend_bill_id: bill.id,
          amend_bill_no: bill.bill_no,
          payment_mode: bill.payment_mode,
          payment_received: bill.payment_received,
          lines: bill.lines.map((l: Row) => ({ product_id: l.product_id, pack_qty: String(l.pack_qty), pack_rate: l.pack_rate, discount_pct: l.discount_pct, gst_rate: l.gst_rate })),
        }),
      );
    }, old);
    await page.goto(`${server.origin}/sales/new?estimate=tamro.estimate-prefill.amend-cash`);
    await page.getByText(`Amending bill ${old.bill_no}`).waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await scanInBox(CETI);
    await expect.poll(() => page.getByLabel("Batch, line 2").count()).toBe(1);
    await page.keyboard.press("Control+S");
    await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
    const bill = await call("get_bill", { id });
    expect(Number(bill.grand_total)).toBeGreaterThan(Number(old.grand_total));
    expect([bill.payment_mode, Number(bill.payment_received), Number(bill.credit_due)]).toEqual(["CASH", Number(bill.grand_total), 0]);
  });
});

describe("reload and restart", () => {
  it("a reload asks first and brings the bill back as it was", async () => {
    await openBilling();
    await scanInBox(DOLO);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.getByLabel("Walk-in name").fill("Ravi Kumar");
    await page.getByLabel("Qty, line 1").fill("2");
    const asked = session.unloadQuestions.count;
    await page.reload();
    expect(session.unloadQuestions.count).toBe(asked + 1);
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(() => product1().inputValue()).toBe("Dolo 650");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    expect(await page.getByLabel("Qty, line 1").inputValue()).toBe("2");
    expect(await page.getByLabel("Walk-in name").inputValue()).toBe("Ravi Kumar");
    await shot("after-reload");
  });

  it("with the program stopped, Save says so in plain words and keeps the bill; started again, the bill saves", async () => {
    const port = Number(new URL(server.origin).port);
    await server.stop({ keepData: true });
    await page.keyboard.press("Control+S");
    await toast("tamro is not running — start it again and reopen the address it prints; this bill is kept").waitFor();
    expect(await page.locator("[data-sonner-toast]").filter({ hasText: /Failed to fetch|Unexpected error/ }).count()).toBe(0);
    expect(await product1().inputValue()).toBe("Dolo 650");
    await shot("not-running");

    server = await startServe({ dataDir, port });
    await page.goto(server.url);
    await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
    await page.keyboard.press("F1");
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(() => product1().inputValue()).toBe("Dolo 650");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.keyboard.press("Control+S");
    await page.waitForURL((u) => !u.pathname.endsWith("/new"));
    const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
    const bill = await call("get_bill", { id });
    expect(bill.customer_name_snapshot).toBe("Ravi Kumar");
    expect((bill.lines as Row[]).map((l) => [l.product_id, l.pack_qty])).toEqual([[ids.dolo, 2]]);
  });
});

describe("a bill brought back by a reload", () => {
  const received = () => page.getByLabel("Received").inputValue();
  const grand = async () => (await page.getByTestId("grand-total").innerText()).replace(/[₹\s,]/g, "");

  it("follows its total again: one more line and it saves as cash, paid in full; a typed amount stays typed", async () => {
    await openBilling();
    await scanInBox(PARA);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    const one = await grand();
    expect(Number(await received())).toBe(Number(one));
    await page.reload();
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(() => product1().inputValue()).toBe("Paracetamol 500");
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await scanInBox(CETI);
    await expect.poll(() => page.getByLabel("Batch, line 2").count()).toBe(1);
    const two = await grand();
    expect(Number(two)).toBeGreaterThan(Number(one));
    await expect.poll(async () => Number(await received())).toBe(Number(two));
    await shot("reloaded-then-added");
    await page.keyboard.press("Control+S");
    await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
    const bill = await call("get_bill", { id });
    expect([bill.payment_mode, Number(bill.payment_received), Number(bill.credit_due)]).toEqual(["CASH", Number(two), 0]);

    // An amount the user typed is theirs: it does not follow the total after a reload.
    await openBilling();
    await scanInBox(PARA);
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await page.getByLabel("Received").fill("500");
    await page.reload();
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
    await scanInBox(CETI);
    await expect.poll(() => page.getByLabel("Batch, line 2").count()).toBe(1);
    expect(await received()).toBe("500");
    await page.evaluate(() => localStorage.removeItem("tamro.bill_draft.v1"));
  });
});

describe("scans between two bills", () => {
  const onBill = (u: URL) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new");
  const NOTICE = "1 item scanned while saving will be added to the next bill";
  type Moment = { name: string; at: (t: number) => Promise<void>; f1First?: boolean };
  const after = (ms: number) => (t: number) => page.waitForTimeout(Math.max(0, t + ms - Date.now()));
  const MOMENTS: Moment[] = [
    { name: "as Save is pressed", at: after(0) },
    { name: "20 ms after Save", at: after(20) },
    { name: "40 ms after Save", at: after(40) },
    { name: "as the saved bill shows", at: () => page.waitForURL(onBill) },
    { name: "while the saved bill shows", at: async () => { await page.waitForURL(onBill); await page.waitForTimeout(400); } },
    { name: "during F1", at: async () => { await page.waitForURL(onBill); await page.keyboard.press("F1"); }, f1First: true },
  ];
  const ROUNDS = Number(process.env.TAMRO_SCAN_ROUNDS ?? MOMENTS.length * 2);

  it(`a scan at any moment from the save until the next bill opens starts the next bill, and the screen says so (${ROUNDS} rounds)`, async () => {
    await openBilling();
    const lost: string[] = [];
    const unsaid: string[] = [];
    const lingering: string[] = [];
    let told = 0;
    for (let round = 0; round < ROUNDS; round++) {
      const moment = MOMENTS[round % MOMENTS.length];
      await expect.poll(() => page.getByLabel("Scan barcode").evaluate((el) => el === document.activeElement)).toBe(true);
      await scannerBurst(page, PARA, true);
      await expect.poll(() => page.getByRole("combobox", { name: /^Product, line/ }).evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value))).toContain("Paracetamol 500");
      await expect.poll(async () => (await page.getByLabel(/^Batch, line/).count()) === (await page.getByRole("combobox", { name: /^Product, line/ }).count())).toBe(true);
      await page.keyboard.press("Control+S");
      await moment.at(Date.now());
      await scannerBurst(page, CETI, true);
      if (!moment.f1First) {
        told += 1;
        await page.waitForURL(onBill);
        const said = await toast(NOTICE).waitFor({ timeout: 2_000 }).then(() => true, () => false);
        if (!said) unsaid.push(moment.name);
        if (round === 4) await shot("scanned-after-save");
        await page.keyboard.press("F1");
      }
      await page.getByRole("heading", { name: "New sale" }).waitFor();
      const names = () => page.getByRole("combobox", { name: /^Product, line/ }).evaluateAll((els) => els.map((el) => (el as HTMLInputElement).value));
      const arrived = await expect.poll(names, { timeout: 3_000 }).toEqual(["Cetirizine 10"]).then(() => true, () => false);
      if (!arrived) lost.push(`${moment.name}: ${JSON.stringify(await names())}`);
      else {
        await expect.poll(() => page.getByLabel("Batch, line 1").count()).toBe(1);
        expect(await page.getByLabel("Qty, line 1").inputValue()).toBe("1");
      }
      // Taken by the new bill, the items need no notice any more.
      if (!(await expect.poll(() => toast(NOTICE).count()).toBe(0).then(() => true, () => false))) lingering.push(moment.name);
    }
    console.log(`scans after saving: ${lost.length} of ${ROUNDS} lost, notice missing in ${unsaid.length} of ${told} rounds scanned before F1`);
    expect(lost).toEqual([]);
    expect(unsaid).toEqual([]);
    expect(lingering).toEqual([]);
    await page.evaluate(() => localStorage.removeItem("tamro.bill_draft.v1"));
  }, 60_000 + ROUNDS * 6_000);
});

describe("in view at 1366×728", () => {
  const inView = async (name: string, box: { x: number; y: number; width: number; height: number } | null, h: number) => {
    expect(box, name).not.toBeNull();
    expect(box!.y, `${name} top`).toBeGreaterThanOrEqual(0);
    expect(box!.y + box!.height, `${name} bottom`).toBeLessThanOrEqual(h);
  };
  /** Nothing is drawn over the element's middle (the bar at the foot of the window, say). */
  const uncovered = (name: string) =>
    page.getByRole("button", { name }).evaluate((el) => {
      const r = el.getBoundingClientRect();
      const top = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return top === el || el.contains(top);
    });

  it("each scanned line comes into view above the payment bar while the focus stays in the scan box", async () => {
    await page.setViewportSize({ width: 1366, height: 728 });
    try {
      await openBilling();
      for (const [i, code] of [PARA, DOLO, CETI, PARA].entries()) {
        const n = Math.min(i + 1, 3);
        await scanInBox(code);
        await expect.poll(() => page.getByLabel(`Batch, line ${n}`).count()).toBe(1);
        const row = await page.getByTestId(`line-${n}`).boundingBox();
        const bar = await page.getByRole("region", { name: "Payment" }).boundingBox();
        await expect.poll(async () => (await page.getByTestId(`line-${n}`).boundingBox())!.y).toBeGreaterThanOrEqual(0);
        expect((await page.getByTestId(`line-${n}`).boundingBox())!.y + row!.height, `line ${n} clear of the payment bar`).toBeLessThanOrEqual(bar!.y);
        expect(await page.getByLabel("Scan barcode").evaluate((el) => el === document.activeElement)).toBe(true);
      }
      await page.evaluate(() => localStorage.removeItem("tamro.bill_draft.v1"));
    } finally {
      await page.setViewportSize({ width: 1366, height: 800 });
    }
  });

  it("every line's product list opens in view, the grand total and Save stay in view as lines are added, and Enter walks on to Save", async () => {
    const size = { width: 1366, height: 728 };
    await page.setViewportSize(size);
    try {
      await openBilling();
      const names = ["Para", "Dolo", "Ceti", "Para", "Dolo", "Ceti"];
      for (const [i, text] of names.entries()) {
        const n = i + 1;
        await page.keyboard.press("Alt+N");
        await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(`Product, line ${n}`);
        await page.keyboard.type(text);
        const list = page.locator(`[role=listbox][aria-busy="false"]`);
        await list.getByRole("option").first().waitFor();
        await inView(`product list of line ${n}`, await list.boundingBox(), size.height);
        const field = await page.getByLabel(`Product, line ${n}`).boundingBox();
        const bar = await page.getByRole("region", { name: "Payment" }).boundingBox();
        expect(field!.y + field!.height, `product field of line ${n} clear of the payment bar`).toBeLessThanOrEqual(bar!.y);
        if (n === 6) await shot("picker-1366x728");
        await page.keyboard.press("Enter");
        await expect.poll(() => page.getByLabel(`Batch, line ${n}`).count()).toBe(1);
        await inView(`grand total with ${n} lines`, await page.getByTestId("grand-total").boundingBox(), size.height);
        await inView(`Save with ${n} lines`, await page.getByRole("button", { name: "Save & post bill" }).boundingBox(), size.height);
        expect(await uncovered("Save & post bill")).toBe(true);
      }
      await shot("six-lines-1366x728");
      await page.setViewportSize({ width: 1920, height: 1080 });
      await shot("six-lines-1920x1080");
      await page.setViewportSize(size);
      // Enter walks from the last line through the payment bar to Save, each stop in view, and saves.
      const focused = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? (document.activeElement as HTMLInputElement | null)?.labels?.[0]?.textContent ?? document.activeElement?.textContent ?? "");
      const walk: string[] = [];
      for (let i = 0; i < 10 && (await focused()) !== "Save & post bill"; i++) {
        await page.keyboard.press("Enter");
        walk.push(await focused());
        const box = await page.evaluate(() => {
          const r = document.activeElement!.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height };
        });
        await inView(walk.at(-1)!, box, size.height);
      }
      expect(walk).toEqual(["Rate, line 6", "Disc %, line 6", "GST %, line 6", "Mode", "Received", "Notes", "Save & post bill"]);
      await page.keyboard.press("Enter");
      await page.waitForURL((u) => /^\/sales\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
      const id = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
      expect(((await call("get_bill", { id })).lines as Row[]).length).toBe(6);
    } finally {
      await page.setViewportSize({ width: 1366, height: 800 });
    }
  });
});
