// A new user's first minutes against the real backend: signing in lands on
// the dashboard whatever address the page was loaded at, lists open their
// rows and sort their columns from the keyboard, and four letters and Enter
// pick the medicine whose name begins with them.

import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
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
type Row = Record<string, any>;

const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const shot = (name: string) => checkedShot(page, `first-screens-${name}`);
const h1 = () => page.getByRole("heading", { level: 1 }).first().textContent();
const focused = () => page.evaluate(() => document.activeElement?.textContent?.trim() ?? "");

/** Presses Tab until the focused element's text is `text`; the number of presses. */
async function tabTo(text: string, most = 150): Promise<number> {
  for (let n = 1; n <= most; n++) {
    await page.keyboard.press("Tab");
    if ((await focused()) === text) return n;
  }
  throw new Error(`Tab never reached "${text}"`);
}

const product = (name: string, barcode: string) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode, is_active: true, notes: null,
  },
});
const supplier = (name: string) => ({
  input: {
    name, gstin: null, state_code: "27", address: null, phone: null, email: null, drug_license_no: null,
    drug_license_expiry: null, opening_balance: null, payment_terms_days: null, notes: null,
  },
});

const ids: Record<string, string> = {};

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  watch = watchPage(page);
  server = await startServe();
  await call("complete_setup", { input: TEST_STORE });
  ids.metro = (await call("create_supplier", supplier("Metro Distributors"))).id;
  await call("create_supplier", supplier("Apex Pharma Agencies"));
  await call("create_supplier", supplier("Kaveri Medical"));
  // "Becosules" holds "ecos" in its middle and sorts before "Ecosprin".
  ids.becosules = (await call("create_product", product("Becosules Capsule", "8903000000011"))).id;
  ids.ecosprin = (await call("create_product", product("Ecosprin 75", "8903000000028"))).id;
  const grn = await call("create_grn", {
    input: {
      supplier_id: ids.metro, supplier_invoice_no: "M-77", supplier_invoice_date: "2026-12-01", ref_no: null,
      payment_terms_days: null, notes: null,
      lines: [ids.becosules, ids.ecosprin].map((product_id) => ({
        product_id, batch_no: "B1", mfg_date: null, expiry_date: "2029-06-30", pack_qty: 30, free_qty_packs: null,
        pack_rate: "20", mrp: "30", discount_pct: null, gst_rate: null, po_line_id: null,
      })),
    },
  });
  ids.grn = grn.id;
}, 120_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, `first-screens-${ctx.task.name.slice(0, 40).replace(/\W+/g, "-")}`, ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  expect(watch.errors).toEqual([]);
});

describe("the first screen after signing in", () => {
  it("is the dashboard at /, at /index.html (the window's address) and after a reload on another screen", async () => {
    const starts = [`${server.url}`, `${server.origin}/index.html?token=${server.token}`, `${server.origin}/settings/backup`];
    for (const [i, start] of starts.entries()) {
      if (i > 0) await call("logout");
      await page.goto(start);
      await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
      await expect.poll(h1).toBe(TEST_STORE.name);
      expect(new URL(page.url()).pathname).toBe("/");
      expect(await page.getByText("Page not found").count()).toBe(0);
    }
    await shot("dashboard");
    // Signed in, the entry file's address is the dashboard too.
    await page.goto(`${server.origin}/index.html`);
    await expect.poll(h1).toBe(TEST_STORE.name);
    expect(new URL(page.url()).pathname).toBe("/");
  });

  it("an address with no screen says so in a shopkeeper's words", async () => {
    await page.goto(`${server.origin}/no/such/screen`);
    await page.getByRole("heading", { name: "Page not found" }).waitFor();
    const text = await page.getByRole("main").innerText();
    expect(text).not.toMatch(/404|route|roadmap|yet/i);
    await shot("not-found");
  });
});

describe("lists by keyboard", () => {
  it("purchase orders and purchase returns open a row with Tab and Enter", async () => {
    const po = await call<Row & { po_no: string }>("create_purchase_order", {
      input: {
        po_date: null, supplier_id: ids.metro, expected_delivery_date: null, notes: null,
        lines: [{ product_id: ids.ecosprin, ordered_qty: 5, pack_rate: "20", notes: null }],
      },
    });
    const [batch] = await call<Row[]>("batches_for_product", { productId: ids.becosules });
    const ret = await call<Row & { return_no: string }>("create_purchase_return", {
      input: {
        return_date: null, supplier_id: ids.metro, grn_id: null, reason: "DAMAGE", notes: null,
        lines: [{ grn_line_id: null, product_id: ids.becosules, batch_id: batch.batch_id, pack_qty: 1, pack_rate: "20", gst_rate: null }],
      },
    });
    for (const [list, no, opened] of [
      ["/purchase/po", po.po_no, `/purchase/po/${po.id}`],
      ["/purchase/returns", ret.return_no, `/purchase/returns/${ret.id}`],
    ] as const) {
      await page.goto(`${server.origin}${list}`);
      await page.getByText(no).waitFor();
      await tabTo(no);
      await shot(`${list.split("/").pop()}-focused`);
      await page.keyboard.press("Enter");
      await expect.poll(() => decodeURIComponent(new URL(page.url()).pathname)).toBe(opened);
      await expect.poll(h1).toContain(no);
    }
  });

  it("a column sorts from its header by keyboard, and the header says which way", async () => {
    await page.goto(`${server.origin}/masters/suppliers`);
    await page.getByText("Kaveri Medical").waitFor();
    const names = async () =>
      (await page.getByRole("row").allInnerTexts()).slice(1).map((r) => r.split("\t")[0].trim());
    const header = page.getByRole("columnheader", { name: "Name" });
    await tabTo("Name");
    await page.keyboard.press("Enter");
    await expect.poll(() => header.getAttribute("aria-sort")).toBe("ascending");
    expect(await names()).toEqual(["Apex Pharma Agencies", "Kaveri Medical", "Metro Distributors"]);
    await page.keyboard.press("Space");
    await expect.poll(() => header.getAttribute("aria-sort")).toBe("descending");
    expect(await names()).toEqual(["Metro Distributors", "Kaveri Medical", "Apex Pharma Agencies"]);
    await shot("sorted-by-keyboard");
  });
});

describe("the counter", () => {
  it('"Ecos" and Enter adds Ecosprin, not Becosules; the list shows the stock of each', async () => {
    await page.goto(`${server.origin}/sales/new`);
    await page.getByRole("heading", { name: "New sale" }).waitFor();
    await page.keyboard.press("Alt+N");
    const field = page.getByRole("combobox", { name: "Product, line 1" });
    await expect.poll(() => field.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("Ecos");
    const options = page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option");
    await options.first().waitFor();
    const shown = await options.evaluateAll((els) =>
      els.map((el) => Array.from(el.querySelectorAll("span"), (s) => s.textContent).slice(0, 2)),
    );
    expect(shown).toEqual([
      ["Ecosprin 75", "Stock 30 strip"],
      ["Becosules Capsule", "Stock 29 strip"], // one strip went back to the supplier above
    ]);
    await shot("ecos-choices");
    await page.keyboard.press("Enter");
    await expect.poll(() => field.inputValue()).toBe("Ecosprin 75");
    // Typed at once, before the list has drawn: the same choice.
    await page.keyboard.press("Alt+N");
    const second = page.getByRole("combobox", { name: "Product, line 2" });
    await expect.poll(() => second.evaluate((el) => el === document.activeElement)).toBe(true);
    await page.keyboard.type("Ecos");
    await page.keyboard.press("Enter");
    await expect.poll(() => second.inputValue()).toBe("Ecosprin 75");
  });
});
