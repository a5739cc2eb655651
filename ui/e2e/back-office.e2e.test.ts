// The purchase screens against the real backend in headless Chromium: goods
// received notes typed by keyboard, purchase orders (the automatic one in
// packs), receiving an order on a GRN with a scan, and purchase returns.
// Fixtures go in through the commands; what the page shows before saving is
// compared with what was saved, and refused input is shown to send nothing.

import { mkdirSync } from "node:fs";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  answerConfirm as answerPageConfirm,
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  OUTPUT_DIR,
  pickFromList,
  scannerBurst,
  setUpStoreAndSignIn,
  shownReason,
  startServe,
  type BrowserSession,
  type Server,
  watchPage,
} from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
let watch: ReturnType<typeof watchPage>;
type Row = Record<string, unknown> & { id: string };

const shot = (name: string) => checkedShot(page, `back-office-${name}`);
const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const focusedName = () => page.evaluate(() => document.activeElement?.getAttribute("aria-label") ?? (document.activeElement as HTMLInputElement)?.labels?.[0]?.textContent ?? "");
const money = (t: unknown) => String(t ?? "").replace(/[₹,\s]/g, "");
const fixed2 = (t: unknown) => Number(t).toFixed(2);
const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);
const sent = (act: () => Promise<void>) => watch.sent(act);
const answerConfirm = (button: "OK" | "Cancel") => answerPageConfirm(page, button);

async function open(path: string, heading: string | RegExp) {
  await page.goto(`${server.origin}${path}`);
  await page.getByRole("heading", { name: heading, level: 1 }).waitFor();
}

/**
 * A barcode scanner's burst while no field has the focus: the keys stamped
 * 4 ms apart, then Enter, so a loaded machine cannot split them into typing.
 */
async function scan(code: string) {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await scannerBurst(page, code, true);
}

/** Types into the focused type-ahead and chooses the first match with Enter. */
async function choose(text: string, option: RegExp) {
  await page.keyboard.type(text);
  await pickFromList(page, option);
}

/** Types into the focused field, then Enter, which must walk to `next`. */
async function typeAndWalk(text: string, next: string) {
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
  await expect.poll(focusedName).toContain(next);
}

const supplier = (name: string, state: string | null, terms: number | null, phone: string | null = null) => ({
  input: {
    name, gstin: null, state_code: state, address: null, phone, email: phone ? "orders@acme.example" : null,
    drug_license_no: null, drug_license_expiry: null, opening_balance: null, payment_terms_days: terms, notes: null,
  },
});

const product = (name: string, extra: Record<string, unknown>) => ({
  input: {
    name, generic_name: null, manufacturer: "Acme Pharma", hsn_code: "3004", gst_rate: "12", schedule: null,
    is_narcotic: false, is_refrigerated: false, pack_label: null, base_unit: "tab", pack_unit: "strip",
    conv_pack_to_base: 10, box_unit: null, conv_box_to_base: null, reorder_level_base: null, default_rack_id: null,
    default_supplier_id: null, barcode: null, is_active: true, notes: null, ...extra,
  },
});

const ids: Record<string, string> = {};
const PARA_CODE = "8901234567890";
const SYRUP_CODE = "8900000000017";

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(8_000);
  watch = watchPage(page);
  server = await startServe();
  await setUpStoreAndSignIn(server, page);
  ids.acme = (await call("create_supplier", supplier("Acme Distributors", "27", 30, "9820012345"))).id;
  // Past the first 500 suppliers by name: a plain list of suppliers never holds it.
  for (let i = 1; i <= 505; i++) await call("create_supplier", supplier(`Stockist ${String(i).padStart(3, "0")}`, null, null));
  ids.zen = (await call("create_supplier", supplier("Zen Pharma", "29", 15))).id;
  ids.para = (
    await call("create_product", product("Paracetamol 500", { barcode: PARA_CODE, reorder_level_base: 100, default_supplier_id: ids.acme }))
  ).id;
  ids.syrup = (await call("create_product", product("Cough Syrup 100ml", { barcode: SYRUP_CODE, gst_rate: "18", base_unit: "bottle", pack_unit: "bottle", conv_pack_to_base: 1 }))).id;
  // A name that holds the paracetamol's barcode: a name search could take it for the scan.
  // Below its reorder level with no default supplier: the "(unassigned supplier)" group.
  await call("create_product", product(`Multivit ${PARA_CODE}`, { reorder_level_base: 5 }));
  // 2 strips on hand: 20 tablets against a reorder level of 100.
  await call("create_grn", {
    input: {
      supplier_id: ids.acme, supplier_invoice_no: "OPEN-1", supplier_invoice_date: "2026-11-01", ref_no: null,
      payment_terms_days: 0, notes: null,
      lines: [{ product_id: ids.para, batch_no: "P-OLD", mfg_date: null, expiry_date: "2027-12-31", pack_qty: 2, free_qty_packs: 0, pack_rate: "21", mrp: "30", discount_pct: null, gst_rate: null, po_line_id: null }],
    },
  });
}, 120_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, `back-office-${ctx.task.name.slice(0, 40).replace(/\W+/g, "-")}`, ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  expect(watch.errors).toEqual([]);
});

describe("purchase orders", () => {
  it("auto PO orders 180 tablets as 18 strips at the strip rate, and the order is received on a GRN", async () => {
    await open("/purchase/auto-po", "Auto purchase order");
    await page.getByText("Target stock = reorder level × 2.0").waitFor();
    const suggested = page.getByTestId(`suggested-${ids.para}`);
    await expect.poll(() => suggested.textContent()).toBe("18 pk (180 tab)");
    const unassigned = page.locator("section").filter({ has: page.getByRole("heading", { name: "(unassigned supplier)" }) });
    const saveUnassigned = unassigned.getByRole("button", { name: "💾 Save as PO" });
    expect([await saveUnassigned.isDisabled(), await shownReason(saveUnassigned)]).toEqual([true, "Assign products to a supplier first"]);
    await shot("auto-po");
    await page.getByLabel("Include items with no default supplier").uncheck();
    await expect.poll(() => unassigned.count()).toBe(0);
    const reply = await call<{ suppliers: { items: { product_id: string; last_ptr: string }[] }[] }>("auto_purchase_order_suggest", {
      input: { target_multiplier: 2, include_unassigned: true },
    });
    const lastPtr = Number(reply.suppliers.flatMap((g) => g.items).find((i) => i.product_id === ids.para)!.last_ptr);
    await page.getByRole("button", { name: "💾 Save as PO" }).click();
    expect(await answerConfirm("OK")).toContain("Save 1 item as a saved PO for Acme Distributors?");
    await page.waitForURL((u) => /^\/purchase\/po\/[^/]+$/.test(u.pathname));
    const poId = decodeURIComponent(new URL(page.url()).pathname.split("/").pop()!);
    const po = await call<Row & { po_no: string; lines: Row[] }>("get_purchase_order", { id: poId });
    expect(po.lines).toHaveLength(1);
    expect(po.lines[0].ordered_qty).toBe(18);
    expect(Number(po.lines[0].pack_rate)).toBeCloseTo(lastPtr * 10, 6);
    await toast(`PO ${po.po_no} saved`).waitFor();
    expect(await page.getByTestId("ordered-1").textContent()).toBe("18 pk");
    await shot("po-detail");

    await page.getByRole("button", { name: "📦 Receive (New GRN from this PO)" }).click();
    await toast(`Loaded 1 item from PO ${po.po_no}`).waitFor();
    await page.getByText("✓ Linked to PO").waitFor();
    expect(await page.getByLabel("Supplier", { exact: true }).inputValue()).toContain("Acme Distributors");
    expect(await page.getByLabel("Pack qty, line 1").inputValue()).toBe("18");
    await page.getByText(`${po.po_no} · 18 pending`).waitFor();
    await scan(SYRUP_CODE);
    await toast("Added Cough Syrup 100ml").waitFor();
    expect(await page.getByLabel("Product, line 2").inputValue()).toBe("Cough Syrup 100ml");

    // Another supplier would have the order's lines refused: the page asks, and "no" keeps the supplier.
    await page.getByLabel("Supplier", { exact: true }).focus();
    await page.keyboard.type("Zen");
    await pickFromList(page, /Zen Pharma/);
    expect(await answerConfirm("Cancel")).toContain(`Unlink PO ${po.po_no}?`);
    await expect.poll(() => page.getByLabel("Supplier", { exact: true }).inputValue()).toContain("Acme Distributors");
    await page.getByText("✓ Linked to PO").waitFor();

    await page.getByLabel("Supplier invoice no.").fill("AC/555");
    await page.getByLabel("Batch, line 1").fill("P-NEW");
    await page.getByLabel("Expiry, line 1").fill("2028-03-31");
    await page.getByLabel("MRP, line 1").fill("30");
    await page.getByLabel("Batch, line 2").fill("CS-02");
    await page.getByLabel("Expiry, line 2").fill("2027-09-30");
    await page.getByLabel("Pack qty, line 2").fill("5");
    await page.getByLabel("Pack rate, line 2").fill("40");
    await page.getByLabel("MRP, line 2").fill("60");
    await shot("grn-from-po");
    await page.getByRole("button", { name: "Save GRN" }).click();
    await page.waitForURL((u) => u.pathname === "/purchase");
    const received = await call<Row & { status: string; lines: Row[] }>("get_purchase_order", { id: poId });
    expect(received.status).toBe("COMPLETED");
    expect(received.lines[0].received_qty).toBe(18);
    await open("/inventory", "Inventory");
    await page.getByLabel("Search stock").fill("P-NEW");
    await page.getByRole("row", { name: /Paracetamol 500.*P-NEW/ }).waitFor();
  });

  it("a new product in a linked row drops its link, Unlink keeps the rows, and F7 asks before leaving the GRN", async () => {
    const po = await call<Row & { po_no: string }>("create_purchase_order", {
      input: {
        po_date: null, supplier_id: ids.acme, expected_delivery_date: null, notes: null,
        lines: [
          { product_id: ids.syrup, ordered_qty: 2, pack_rate: "40", notes: null },
          { product_id: ids.para, ordered_qty: 1, pack_rate: "21", notes: null },
        ],
      },
    });
    await open(`/purchase/new?po=${po.id}`, "New purchase entry");
    await toast(`Loaded 2 items from PO ${po.po_no}`).waitFor();
    await page.getByText(`${po.po_no} · 2 pending`).waitFor();
    await page.getByLabel("Product, line 1").focus();
    await page.keyboard.press("Control+A");
    await choose("Multivit", /Multivit/);
    await expect.poll(() => page.getByText(`${po.po_no} · 2 pending`).count()).toBe(0);
    await page.getByText(`${po.po_no} · 1 pending`).waitFor();
    await page.getByRole("button", { name: "Unlink" }).click();
    await expect.poll(() => page.getByText(`${po.po_no} · 1 pending`).count()).toBe(0);
    expect(await page.getByLabel("Product, line 2").inputValue()).toBe("Paracetamol 500");
    await page.getByText("No pending PO").or(page.getByText(/pending PO/)).first().waitFor();

    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press("F7");
    expect(await answerConfirm("Cancel")).toContain("You have an unsaved GRN.");
    expect(new URL(page.url()).pathname).toBe("/purchase/new");
    await page.keyboard.press("F7");
    await answerConfirm("OK");
    await page.getByRole("heading", { name: "Purchase / GRN" }).waitFor();
  });

  it("offers the supplier's pending order: loading it over typed lines asks first", async () => {
    await open("/purchase/new", "New purchase entry");
    await scan(SYRUP_CODE);
    await toast("Added Cough Syrup 100ml").waitFor();
    await page.getByLabel("Supplier", { exact: true }).focus();
    await choose("Acme", /Acme Distributors/);
    await page.getByText("1 pending PO", { exact: true }).waitFor();
    const pending = page.getByLabel("Pending purchase order");
    const [option] = (await pending.locator("option").allInnerTexts()).slice(1);
    expect(option).toMatch(/^PO\/.* · 2 pending · ₹101/);
    await pending.selectOption({ label: option });
    expect(await answerConfirm("Cancel")).toContain("Replace current lines with PO items?");
    expect(await page.getByLabel("Product, line 2").inputValue()).toBe("");
    await pending.selectOption({ label: option });
    await answerConfirm("OK");
    await toast(/Loaded 2 pending items from PO\//).waitFor();
    await page.getByText("✓ Linked to PO").waitFor();
    expect(await page.getByLabel("Product, line 2").inputValue()).toBe("Paracetamol 500");
  });

  it("types a PO: a part pack is refused naming the line; saved, listed and cancelled", async () => {
    await open("/purchase/po/new", "New purchase order");
    await page.getByLabel("Supplier", { exact: true }).focus();
    await choose("Zen", /Zen Pharma/);
    await page.getByLabel("Product, line 1").focus();
    await choose("Cough", /Cough Syrup/);
    await expect.poll(focusedName).toBe("Qty, line 1");
    await typeAndWalk("2.5", "Pack rate, line 1");
    await typeAndWalk("40", "Notes, line 1");
    const refused = await sent(async () => {
      await page.getByRole("button", { name: "Save PO" }).click();
      await toast("Cough Syrup 100ml: Quantity must be a whole number of packs").waitFor();
    });
    expect(refused).not.toContain("create_purchase_order");
    await page.getByLabel("Qty, line 1").fill("3");
    expect(money(await page.getByTestId("po-total").textContent())).toBe("120.00");
    await shot("po-entry");
    await page.getByRole("button", { name: "Save PO" }).click();
    await page.waitForURL((u) => /^\/purchase\/po\/[^/]+$/.test(u.pathname) && !u.pathname.endsWith("/new"));
    const title = page.getByRole("heading", { level: 1, name: /^PO / });
    const poNo = (await title.textContent())!.replace("PO ", "");
    await toast(`PO ${poNo} created · ₹120.00`).waitFor();

    await open("/purchase/po", "Purchase orders");
    await page.getByRole("row", { name: new RegExp(poNo) }).waitFor();
    await page.getByText("3 POs").waitFor();
    await page.getByText("2 open").waitFor();
    await shot("po-list");
    await page.getByRole("row", { name: new RegExp(poNo) }).click();
    await page.getByRole("button", { name: "Cancel PO" }).click();
    expect(await answerConfirm("OK")).toContain(`Cancel PO ${poNo}? Already-received items remain.`);
    await toast(`PO ${poNo} cancelled`).waitFor();
    await page.getByText("CANCELLED", { exact: true }).first().waitFor();
    expect(await page.getByRole("button", { name: "Cancel PO" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: /Receive/ }).count()).toBe(0);
  });
});

describe("goods received notes", () => {
  it("types a GRN by keyboard for a supplier past the first 500; the preview is the saved GRN", async () => {
    await open("/purchase/new", "New purchase entry");
    expect(await page.getByLabel(/^Product, line \d$/).count()).toBe(3);
    expect(await page.getByLabel("Payment terms (days)").inputValue()).toBe("0");
    await page.getByLabel("Supplier", { exact: true }).focus();
    await choose("Zen", /Zen Pharma/);
    await expect.poll(focusedName).toContain("Supplier invoice no.");
    expect(await page.getByLabel("Payment terms (days)").inputValue()).toBe("15");
    await page.getByText("Inter-state — IGST will apply").waitFor();
    await page.getByText("No pending PO").waitFor();
    await typeAndWalk("ZP/2291", "Invoice date");
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toContain("Ref / LR no.");
    await typeAndWalk("LR-7", "Payment terms");
    await page.keyboard.press("Enter");
    await typeAndWalk("by keyboard", "Product, line 1");
    await choose("Cough", /Cough Syrup/);
    await expect.poll(focusedName).toBe("Batch, line 1");
    await typeAndWalk("CS-01", "Expiry, line 1");
    await page.getByLabel("Expiry, line 1").fill("2027-10-31");
    await page.keyboard.press("Enter");
    await typeAndWalk("10", "Free, line 1");
    await typeAndWalk("1", "Pack rate, line 1");
    await typeAndWalk("100", "MRP, line 1");
    await typeAndWalk("150", "Disc %, line 1");
    await typeAndWalk("5", "GST %, line 1");
    // GST left empty: the product's 18 %.
    expect(await page.getByLabel("GST %, line 1").getAttribute("placeholder")).toBe("18");
    const shown = {
      line: money(await page.getByTestId("line-total-1").textContent()),
      subtotal: money(await page.getByTestId("sum-subtotal").textContent()),
      igst: money(await page.getByTestId("sum-igst").textContent()),
      roundOff: money(await page.getByTestId("sum-round-off").textContent()),
      grand: money(await page.getByTestId("grn-grand-total").textContent()),
    };
    expect(shown).toEqual({ line: "1121.00", subtotal: "1000.00", igst: "171.00", roundOff: "0.00", grand: "1121.00" });
    await shot("grn-entry");
    const writes = await sent(async () => {
      await page.getByRole("button", { name: "Save GRN" }).click();
      await page.waitForURL((u) => u.pathname === "/purchase");
    });
    expect(writes.filter((c) => c === "create_grn")).toHaveLength(1);
    await toast(/GRN .* saved · ₹1,121.00/).waitFor();
    const [listed] = await call<Row[]>("list_grns", { query: { q: "ZP/2291" } });
    const grn = await call<Row & { lines: Row[] }>("get_grn", { id: listed.id });
    expect({
      line: fixed2(grn.lines[0].line_total),
      subtotal: fixed2(grn.subtotal),
      igst: fixed2(grn.igst_amount),
      roundOff: fixed2(grn.round_off),
      grand: fixed2(grn.grand_total),
    }).toEqual(shown);
    expect(grn).toMatchObject({ supplier_id: ids.zen, payment_terms_days: 15, is_inter_state: true, notes: "by keyboard" });
    expect(grn.lines[0]).toMatchObject({ batch_no: "CS-01", pack_qty: 10, free_qty_packs: 1 });

    await page.getByRole("row", { name: /ZP\/2291/ }).waitFor();
    await shot("grn-list");
    await page.getByRole("row", { name: /ZP\/2291/ }).click();
    await page.getByRole("heading", { name: `GRN ${grn.grn_no}` }).waitFor();
    await page.getByText("1 item", { exact: true }).waitFor();
    expect(money(await page.getByTestId("grand-total").textContent())).toBe("1121.00");
    // Zen Pharma has no e-mail on record: Email waits, saying why beside it.
    const email = page.getByRole("button", { name: "📧 Email" });
    expect(await email.isDisabled()).toBe(true);
    expect(await shownReason(email)).toBe("Add supplier email first");
    await shot("grn-detail");
    // The copied text keeps a space between the full expiry cell and the quantity.
    await session.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
    await page.getByRole("button", { name: "📋 Copy" }).click();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.split("\n").slice(0, 4)).toEqual([`Goods Receipt — ${grn.grn_no}`, `Date: ${String(grn.supplier_invoice_date).split("-").reverse().join("/")}`, "Supplier: Zen Pharma", "Vendor invoice: ZP/2291"]);
    expect(copied).toContain("CS-01      2027-10-31 10     1      100");
  });

  // [case, what is typed into the line, the refusal]
  const refused: [string, { qty: string; mrp: string }, string][] = [
    ["quantity 2.7", { qty: "2.7", mrp: "30" }, "Paracetamol 500: Quantity must be a whole number of packs"],
    ["no MRP", { qty: "2", mrp: "" }, "Enter MRP for Paracetamol 500"],
  ];
  it.each(refused)("refuses a GRN with %s and sends nothing", async (_, line, refusal) => {
    await open("/purchase/new", "New purchase entry");
    await page.getByLabel("Supplier", { exact: true }).focus();
    await choose("Acme", /Acme Distributors/);
    await page.getByLabel("Supplier invoice no.").fill(`BAD-${line.qty}`);
    await page.getByLabel("Product, line 1").focus();
    await choose("Paracetamol", /Paracetamol 500/);
    await page.getByLabel("Batch, line 1").fill("B-BAD");
    await page.getByLabel("Expiry, line 1").fill("2027-10-31");
    await page.getByLabel("Pack qty, line 1").fill(line.qty);
    await page.getByLabel("Pack rate, line 1").fill("20");
    await page.getByLabel("MRP, line 1").fill(line.mrp);
    const writes = await sent(async () => {
      await page.getByRole("button", { name: "Save GRN" }).click();
      await toast(refusal).waitFor();
    });
    expect(writes).not.toContain("create_grn");
    expect(page.url()).toMatch(/\/purchase\/new$/);
  });

  it("shows the backend's refusal of an invoice number already recorded and keeps the form", async () => {
    await open("/purchase/new", "New purchase entry");
    await page.getByLabel("Supplier", { exact: true }).focus();
    await choose("Zen", /Zen Pharma/);
    await page.getByLabel("Supplier invoice no.").fill("ZP/2291");
    await scan(SYRUP_CODE);
    await toast("Added Cough Syrup 100ml").waitFor();
    await page.getByLabel("Batch, line 1").fill("CS-09");
    await page.getByLabel("Expiry, line 1").fill("2027-10-31");
    await page.getByLabel("Pack qty, line 1").fill("1");
    await page.getByLabel("MRP, line 1").fill("150");
    const before = (await call<Row[]>("list_grns", { query: { q: null } })).length;
    await page.getByRole("button", { name: "Save GRN" }).click();
    await toast("This supplier invoice number is already recorded for this supplier").waitFor();
    expect(new URL(page.url()).pathname).toBe("/purchase/new");
    expect(await page.getByLabel("Batch, line 1").inputValue()).toBe("CS-09");
    expect((await call<Row[]>("list_grns", { query: { q: null } })).length).toBe(before);
  });

  it("scans the barcode's owner, not a product named with the code, into the first empty row", async () => {
    await open("/purchase/new", "New purchase entry");
    const writes = await sent(async () => {
      await scan(PARA_CODE);
      await toast("Added Paracetamol 500").waitFor();
    });
    expect(writes[0]).toBe("find_product_by_barcode");
    expect(await page.getByLabel("Product, line 1").inputValue()).toBe("Paracetamol 500");
    expect(await page.getByLabel("GST %, line 1").inputValue()).toBe("12");
    await scan(SYRUP_CODE);
    await toast("Added Cough Syrup 100ml").waitFor();
    expect(await page.getByLabel("Product, line 2").inputValue()).toBe("Cough Syrup 100ml");
    await scan("0000111122223");
    await toast("No product matches barcode 0000111122223").waitFor();
  });
});

describe("purchase returns", () => {
  const stockOf = async (productId: string, batchNo: string) =>
    (await call<{ batch_no: string; stock_base: number }[]>("batches_for_product", { productId })).find((b) => b.batch_no === batchNo)!
      .stock_base;
  const pickGrn = async (invoiceNo: string) => {
    const select = page.getByLabel("Source GRN (optional)");
    const [g] = await call<Row[]>("list_grns", { query: { q: invoiceNo } });
    await select.locator(`option[value="${g.id}"]`).waitFor({ state: "attached" });
    await select.selectOption(g.id);
    await toast(new RegExp(`Loaded \\d+ lines from GRN ${g.grn_no}`)).waitFor();
  };
  const chooseSupplierOn = async (name: string) => {
    await page.getByLabel("Supplier", { exact: true }).focus();
    await page.keyboard.type(name.split(" ")[0]);
    await pickFromList(page, new RegExp(name));
  };

  it("returns part of a GRN: a new supplier drops the GRN's lines, stock is checked, the debit note is the preview; cancelled", async () => {
    await open("/purchase/returns", "Purchase Returns / Debit Notes");
    await page.getByText("No purchase returns yet").waitFor();
    await page.getByRole("link", { name: "+ New return" }).first().click();
    await page.getByRole("heading", { name: "New purchase return" }).waitFor();

    // Zen's GRN loaded and a quantity typed; moving to Acme asks, "no" keeps Zen, "yes" drops the lines.
    await chooseSupplierOn("Zen Pharma");
    // Enter walks the header's fields and never posts.
    await expect.poll(focusedName).toContain("Return date");
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toContain("Reason");
    await page.keyboard.press("Enter");
    await expect.poll(focusedName).toContain("Source GRN (optional)");
    await pickGrn("ZP/2291");
    await page.getByLabel("Pack qty, line 1").fill("2");
    await chooseSupplierOn("Acme Distributors");
    expect(await answerConfirm("Cancel")).toContain("Changing the supplier drops the lines loaded from the GRN");
    await expect.poll(() => page.getByLabel("Supplier", { exact: true }).inputValue()).toContain("Zen Pharma");
    expect(await page.getByLabel("Product, line 1").inputValue()).toBe("Cough Syrup 100ml");
    await chooseSupplierOn("Acme Distributors");
    await answerConfirm("OK");
    await expect.poll(() => page.getByLabel("Product, line 1").inputValue()).toBe("");
    expect(await page.getByLabel("Source GRN (optional)").inputValue()).toBe("");

    await pickGrn("AC/555");
    expect(await page.getByLabel("Product, line 1").inputValue()).toBe("Paracetamol 500");
    expect(await page.getByTestId("batch-1").textContent()).toBe("P-NEW");
    await page.getByLabel("Pack qty, line 1").fill("3");
    await page.getByLabel("Pack qty, line 2").fill("2");
    // A free-form row takes the first-expiring batch that has stock: the 2 strips of P-OLD.
    await page.getByRole("button", { name: "+ Add line" }).click();
    await page.getByLabel("Product, line 3").focus();
    await choose("Paracetamol", /Paracetamol 500/);
    await expect.poll(() => page.getByLabel("Batch, line 3").inputValue()).not.toBe("");
    expect(await page.getByLabel("Batch, line 3").locator("option:checked").textContent()).toBe("P-OLD · 2 pk");
    await page.getByLabel("Pack qty, line 3").fill("3");
    const refused = await sent(async () => {
      await page.getByRole("button", { name: "Post return" }).click();
      await toast("Paracetamol 500: Qty must not exceed on-hand stock").waitFor();
    });
    expect(refused).not.toContain("create_purchase_return");
    await page.getByRole("button", { name: "Remove line" }).nth(2).click();
    await page.getByLabel("Reason").selectOption("SURPLUS");
    const preview = money(await page.getByTestId("return-total").textContent());
    expect(preview).toBe("164.96");
    await shot("return-entry");
    await page.getByRole("button", { name: "Post return" }).click();
    await page.waitForURL((u) => u.pathname === "/purchase/returns");
    const [listed] = await call<Row[]>("list_purchase_returns", { query: { q: null, limit: 10 } });
    const ret = await call<Row & { return_no: string; grand_total: string }>("get_purchase_return", { id: listed.id });
    expect(fixed2(ret.grand_total)).toBe(preview);
    await toast(`Return ${ret.return_no} posted · ₹164.96`).waitFor();
    expect(await stockOf(ids.para, "P-NEW")).toBe(150);
    await page.getByRole("row", { name: new RegExp(ret.return_no) }).waitFor();
    await page.getByText("1 returns").waitFor();
    await shot("return-list");

    await page.getByRole("row", { name: new RegExp(ret.return_no) }).click();
    await page.getByRole("heading", { name: `Purchase return ${ret.return_no}` }).waitFor();
    await page.getByText("Surplus / over-stock").waitFor();
    await shot("return-detail");
    await page.getByRole("button", { name: "Cancel return" }).click();
    expect(await answerConfirm("OK")).toContain(`Cancel purchase return ${ret.return_no}?`);
    await toast("Purchase return cancelled — stock and ledger reversed").waitFor();
    await expect.poll(() => page.getByRole("button", { name: "Cancel return" }).count()).toBe(0);
    expect(await stockOf(ids.para, "P-NEW")).toBe(180);
  });
});
