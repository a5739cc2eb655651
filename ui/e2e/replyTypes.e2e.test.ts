// The reply check itself: what it finds on small hand-made shapes, and what
// the command client's own types must never hold; and the replies of the
// client methods no screen calls, sent from a real page.

import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as client from "../src/api/client";
import { serveTransport, setTransport, TOKEN_STORAGE_KEY, type Transport } from "../src/lib/bridge";
import { callOk, launchBrowser, OUTPUT_DIR, signIn, startServe, TEST_STORE, type BrowserSession, type Server } from "./harness";
import { cachedClientReplyShapes, clientMethodsByCommand, replyProblems, type Shape } from "./replyTypes";
import { bill, customer, daysAgo, product } from "./reportsSeed";

const text: Shape = { kind: "scalar", of: ["string"] };
const count: Shape = { kind: "scalar", of: ["number"] };
const line: Shape = { kind: "object", name: "Line", catchAll: false, keys: { id: { optional: false, shape: { ...text, nullable: true } } } };
const doc: Shape = {
  kind: "object",
  name: "Doc",
  catchAll: false,
  keys: {
    id: { optional: false, shape: text },
    note: { optional: true, shape: { ...text, nullable: true } },
    qty: { optional: true, shape: count },
    paid: { optional: true, shape: { kind: "scalar", of: ["boolean"] } },
    code: { optional: true, shape: { kind: "scalar", of: ["number", "string"] } },
    lines: { optional: false, shape: { kind: "array", of: line } },
  },
};

describe("a reply against its type", () => {
  // [case, shape, reply, problems]
  const cases: [string, Shape, unknown, string[]][] = [
    ["agrees; an optional key may be absent, a nullable one null", doc, { id: "1", note: null, lines: [{ id: null }] }, []],
    ["a union takes each of its kinds", doc, { id: "1", code: 7, lines: [{ id: "a" }, { id: "b" }] }, []],
    ["a key the type lacks", doc, { id: "1", lines: [], extra: 1 }, ['c: the reply holds "extra", which Doc lacks']],
    ["a key the type promises", doc, { id: "1" }, ['c: Doc promises "lines", which the reply lacks']],
    ["inside list elements", doc, { id: "1", lines: [{ id: "a", x: 1 }] }, ['c.lines[]: the reply holds "x", which Line lacks']],
    ["a list that is not one", doc, { id: "1", lines: {} }, ["c.lines: the type is a list, the reply is an object"]],
    ["a number that arrives as text", doc, { id: "1", qty: "12.50", lines: [] }, ['c.qty: the type is number, the reply is a string ("12.50")']],
    ["text that arrives as a number", doc, { id: 12, lines: [] }, ["c.id: the type is string, the reply is a number (12)"]],
    ["a flag that arrives as a number", doc, { id: "1", paid: 1, lines: [] }, ["c.paid: the type is boolean, the reply is a number (1)"]],
    ["null where the type allows none", doc, { id: null, qty: null, lines: [] }, ["c.id: the type does not allow null, the reply is null", "c.qty: the type does not allow null, the reply is null"]],
    ["an object where a plain value is typed", doc, { id: {}, lines: [] }, ["c.id: the type is string, the reply is an object"]],
    ["a plain value where an object is typed", doc, { id: "1", lines: ["a"] }, ['c.lines[]: the type is an object (Line), the reply is a string ("a")']],
    [
      "a catch-all beside named keys",
      { ...doc, catchAll: true },
      { id: "1", lines: [] },
      ["c: Doc has a catch-all index signature beside its keys"],
    ],
    ["a null reply a type allows", { ...doc, nullable: true }, null, []],
    ["a null reply a type does not allow", doc, null, ["c: the type does not allow null, the reply is null"]],
  ];
  it.each(cases)("%s", (_, shape, reply, problems) => expect(replyProblems(shape, reply, "c")).toEqual(problems));
});

describe("the command client's types", () => {
  const cache = mkdtempSync(join(tmpdir(), "tamro-reply-shapes-"));
  afterAll(() => rmSync(cache, { recursive: true, force: true }));

  it("hold no catch-all beside named keys, and every command a method sends has its reply type", async () => {
    const shapes = cachedClientReplyShapes(cache);
    const catchAlls: string[] = [];
    const visit = (s: Shape, where: string, depth = 0) => {
      if (depth > 6) return;
      if (s.kind === "array") visit(s.of, `${where}[]`, depth + 1);
      if (s.kind !== "object") return;
      if (s.catchAll) catchAlls.push(`${where}: ${s.name}`);
      for (const [k, v] of Object.entries(s.keys)) visit(v.shape, `${where}.${k}`, depth + 1);
    };
    for (const [method, shape] of Object.entries(shapes)) visit(shape, method);
    expect(catchAlls).toEqual([]);
    const methods = await clientMethodsByCommand();
    expect(methods.size).toBeGreaterThan(150);
    for (const names of methods.values()) for (const m of names) expect(shapes[m], m).toBeDefined();
  }, 60_000);

  it("promise what the replies hold where a reply is not the whole record", () => {
    const shapes = cachedClientReplyShapes(cache);
    const keysOf = (m: string) => {
      const s = shapes[m];
      return s.kind === "object" ? Object.keys(s.keys) : [];
    };
    expect(keysOf("bills.create")).not.toContain("lines");
    expect(keysOf("bills.get")).toContain("lines");
    expect(keysOf("deliveryChallans.findByBill")).not.toContain("lines");
  });

  it("tell text, numbers, flags and null apart", () => {
    const shapes = cachedClientReplyShapes(cache);
    const keyOf = (m: string, k: string) => {
      const s = shapes[m];
      return s.kind === "object" ? s.keys[k]?.shape : undefined;
    };
    expect(keyOf("stock.summary", "stock_value_at_ptr")).toEqual({ kind: "scalar", of: ["string"] });
    expect(keyOf("stock.summary", "total_skus")).toEqual({ kind: "scalar", of: ["number"] });
    expect(keyOf("commands.getSetupStatus", "setup_complete")).toEqual({ kind: "scalar", of: ["boolean"] });
    expect(keyOf("commands.getSetupStatus", "branch_id")).toEqual({ kind: "scalar", of: ["string"], nullable: true });
    // A reply the page ignores is still typed, so the check holds it to what the backend sends.
    expect(shapes["auth.setPassword"]).toEqual({ kind: "null" });
    expect(shapes["smtp.clearConfig"]).toEqual({ kind: "scalar", of: ["boolean"] });
  });
});

/**
 * The page's own transport, driven from the test: each call is the fetch the
 * page makes, sent from inside the page with the token it keeps, so the
 * browser session records its reply like any other.
 */
async function transportOfPage(page: Page): Promise<Transport> {
  const token = await page.evaluate((key) => sessionStorage.getItem(key), TOKEN_STORAGE_KEY);
  expect(token).toBeTruthy();
  return serveTransport({
    token: () => token,
    async fetch(url, init) {
      const res = await page.evaluate(
        async ([u, i]) => {
          const r = await fetch(u, i);
          return { ok: r.ok, status: r.status, statusText: r.statusText, body: await r.text() };
        },
        [url, init] as const,
      );
      return { ...res, text: async () => res.body };
    },
  });
}

describe("the client methods no screen calls", () => {
  type Row = Record<string, unknown> & { id: string };
  let server: Server;
  let session: BrowserSession;
  const call = <T = Row>(cmd: string, args: object = {}) => callOk<T>(server, cmd, args);

  beforeAll(async () => {
    mkdirSync(OUTPUT_DIR, { recursive: true });
    server = await startServe();
    session = await launchBrowser();
    session.page.setDefaultTimeout(10_000);
    // A registered seller with a PIN in its address, as an e-invoice needs.
    await call("complete_setup", { input: { ...TEST_STORE, gstin: "27AAPFU0939F1ZV", address: "12 MG Road, Camp, Pune 411001" } });
    await session.page.goto(server.url);
    await signIn(session.page, TEST_STORE.admin_username, TEST_STORE.admin_password);
  }, 60_000);

  afterAll(async () => {
    setTransport(null);
    // Fails when a reply the page received disagrees with its type, and lists the commands answered.
    await session?.close();
    await server?.stop();
  });

  it("answer with what their types promise", async () => {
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
    const [batch] = await call<{ batch_id: string }[]>("batches_for_product", { productId: amx.id });
    const hospital = await call("create_customer", customer("Lotus Care Hospital", {
      gstin: "27AAACL1234K1Z5", address: "5 FC Road, Shivajinagar, Pune 411004", phone: "9820000000",
    }));
    const sale = await call<Row & { bill_no: string }>("create_bill", bill(daysAgo(0), hospital.id, [[amx.id, 2]], "CREDIT"));
    const made: [get: (id: string) => Promise<{ id: string } | null>, id: string][] = [
      [client.doctors.get, (await call("create_doctor", {
        input: { name: "Dr. Mehta", registration_no: "MH-4411", hospital_or_clinic: null, phone: null, notes: null },
      })).id],
      [client.racks.get, (await call("create_rack", { input: { code: "A1", label: "Shelf A1", description: null } })).id],
      [client.salesmen.get, (await call("create_salesman", {
        input: { name: "Ravi", phone: null, email: null, commission_pct: "2", is_active: true, notes: null },
      })).id],
      [client.bankAccounts.get, (await call("create_bank_account", {
        input: {
          name: "HDFC current", bank_name: "HDFC Bank", account_no: "50200012345678", ifsc: "HDFC0000123",
          branch_addr: null, opening_balance: null, is_active: true, notes: null,
        },
      })).id],
      [client.schemes.get, (await call("create_scheme", {
        input: {
          name: "Monsoon offer", description: null, scheme_type: "flat_pct_all", product_id: null, manufacturer: null,
          discount_pct: "2", valid_from: null, valid_to: null, is_active: true, notes: null,
        },
      })).id],
      [client.receipts.get, (await call("create_receipt", {
        input: { receipt_date: null, customer_id: hospital.id, amount: "50", payment_mode: "CASH", payment_ref: null, notes: null },
      })).id],
      [client.payments.get, (await call("create_payment", {
        input: { payment_date: null, supplier_id: supplier.id, amount: "500", payment_mode: "UPI", payment_ref: "UTR-1", notes: null },
      })).id],
      [client.expenses.get, (await call("create_expense", {
        input: {
          expense_date: null, category: "RENT", description: "Shop rent", amount: "8000", payment_mode: "CASH",
          payment_ref: null, notes: null,
        },
      })).id],
      [client.journalVouchers.get, (await call("create_journal_voucher", {
        input: {
          voucher_date: null, narration: "Cash to bank",
          lines: [
            { party_type: "BANK", party_id: null, debit: "1000", credit: null, notes: null },
            { party_type: "CASH", party_id: null, debit: null, credit: "1000", notes: null },
          ],
        },
      })).id],
      [client.stockAdjustments.get, (await call("create_stock_adjustment", {
        input: {
          adjustment_date: null, reason: "DAMAGE", notes: null,
          lines: [{ product_id: amx.id, batch_id: batch.batch_id, counted_qty: null, delta_base: -2, notes: null }],
        },
      })).id],
    ];

    setTransport(await transportOfPage(session.page));
    // One record each, and null for an id that names none.
    for (const [get, id] of made) {
      expect((await get(id))?.id).toBe(id);
      expect(await get("no-such-record")).toBeNull();
    }
    const adjustment = made.at(-1)![1];
    expect((await client.stockAdjustments.get(adjustment))?.lines).toHaveLength(1);
    expect((await client.stockAdjustments.cancel(adjustment)).status).toBe("CANCELLED");

    const thermal = await client.printers.renderPreview(sale.id, "THERMAL_80");
    expect(thermal).toContain(sale.bill_no);
    expect(Math.max(...thermal.split("\n").map((l) => [...l].length))).toBeLessThanOrEqual(48);
    expect(await client.printers.renderPreview(sale.id, "DOT_MATRIX", 80)).toMatch(/\n─── form feed ───\n$/);
    // A4 is no paper for raw printing: refused before the bill is read.
    await expect(client.printers.renderPreview("no-such-bill", "A4")).rejects.toMatchObject({ kind: "Validation" });

    await expect(client.einvoice.previewPayload(sale.id)).rejects.toMatchObject({ message: "E-invoice not configured" });
    // The request is only built, never sent: an address nothing listens on will do.
    await call("einvoice_save_config", {
      input: {
        base_url: "https://127.0.0.1:9/", endpoint_generate: null, endpoint_cancel: null, access_token: "test-token",
        gstin: "27AAPFU0939F1ZV", sandbox: true, verified: false,
      },
    });
    const request = await client.einvoice.previewPayload(sale.id);
    expect(request).toMatchObject({
      Version: "1.1",
      TranDtls: { SupTyp: "B2B" },
      DocDtls: { No: sale.bill_no, Typ: "INV" },
      SellerDtls: { Gstin: "27AAPFU0939F1ZV", Pin: 411001 },
      BuyerDtls: { Gstin: "27AAACL1234K1Z5", Pin: 411004 },
    });
    expect(request.ItemList).toMatchObject([{ SlNo: "1", Qty: 2, HsnCd: "3004" }]);

    // Each reply reached the page, and agrees with its type.
    const commands = [
      "get_doctor", "get_rack", "get_salesman", "get_bank_account", "get_scheme", "get_receipt", "get_payment", "get_expense",
      "get_journal_voucher", "get_stock_adjustment", "cancel_stock_adjustment", "render_bill_preview", "einvoice_preview_payload",
    ];
    await expect.poll(() => commands.filter((c) => !session.replies.replies.has(c))).toEqual([]);
    expect(await session.replies.problems(resolve(OUTPUT_DIR, "../reply-shapes"))).toEqual([]);
  });
});
