// The back office over a busy store (see largeStore.ts, here with 10,000
// suppliers and 2,000 products below their re-order level), in headless
// Chromium against the real `serve`: the product master and stock list
// searches, the supplier chooser, the automatic purchase order and saving a
// GRN of 20 lines. Each time is measured in the page, from the key or click
// to the first frame that shows the result. Figures for people, run by
// `npm run perf:e2e`; printed and written to
// test-output/e2e/back-office-perf.json, never asserted.

import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import type { Page } from "playwright-core";
import { OUTPUT_DIR, type Server } from "./harness";
import { barcodeOf, closeBusyStore, LARGE, openBusyStore, type BusyStoreRun } from "./largeStore";
import { armClock, summary, until } from "./perfClock";

let run: BusyStoreRun | undefined;
let server: Server;
let page: Page;
const figures: Record<string, string> = {};
const ROUNDS = 5;
const SUPPLIERS = 10_000;
const REORDER_EVERY = 125; // 2,000 of the 250,000 products

const supplierName = (i: number) => `Supplier ${String(i).padStart(5, "0")}`;

/** 10,000 suppliers; every 125th product re-orders far above its stock, 40 such from each of the first 50 suppliers. */
const extraSql = (branch: string) => `
INSERT INTO suppliers (id, branch_id, name, state_code, phone, payment_terms_days, created_at, updated_at)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${SUPPLIERS - 1})
SELECT printf('s%05d', i), '${branch}', printf('Supplier %05d', i), '27', '98' || (20000000 + i), 30,
       '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z'
FROM n;
UPDATE products SET reorder_level_base = 5000000,
       default_supplier_id = printf('s%05d', (CAST(substr(id, 2) AS INTEGER) / ${REORDER_EVERY}) % 50)
WHERE CAST(substr(id, 2) AS INTEGER) % ${REORDER_EVERY} = 1;
`;

async function call<T = any>(cmd: string, args: object = {}): Promise<T> {
  const r = await server.call<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value as T;
}

/** Times `act` over the rounds under `name`; a step the page cannot do yet is reported as such. */
async function measure(name: string, rounds: number, act: (round: number) => Promise<number>) {
  const samples: number[] = [];
  try {
    for (let r = 0; r < rounds; r++) samples.push(await act(r));
    figures[name] = summary(samples);
  } catch (e) {
    const toasts = await page.locator("[data-sonner-toast]").allInnerTexts().catch(() => []);
    figures[name] = `not measured: ${(e as Error).message.split("\n")[0]} at ${page.url()} ${JSON.stringify(toasts)}`;
    await page.screenshot({ path: join(OUTPUT_DIR, "back-office-perf-FAILED.png") }).catch(() => {});
  }
}

/** Types all of `text` but its last key, arms the clock, types the last key. */
async function typeLastKeyTimed(text: string) {
  await page.keyboard.type(text.slice(0, -1));
  await armClock(page);
  await page.keyboard.type(text.slice(-1));
}

// Checks run in the page; the argument is "<search text>|<rows expected>".
const productsShown = (arg: string) => {
  const [term, n] = arg.split("|");
  const rows = Array.from(document.querySelectorAll("main tbody tr"));
  const text = document.body.innerText;
  const ok =
    rows.length === Math.min(Number(n), 100) &&
    rows.every((r) => (r.textContent ?? "").includes(term)) &&
    text.includes(` of ${n} product`) &&
    text.includes("filtered from");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const stockShown = (arg: string) => {
  const [term, n] = arg.split("|");
  const rows = Array.from(document.querySelectorAll("main tbody tr"));
  const ok = rows.length === Math.min(Number(n), 100) && rows.every((r) => (r.textContent ?? "").includes(term));
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const stockOpened = () => {
  const ok =
    location.pathname === "/inventory" &&
    document.querySelectorAll("main tbody tr").length === 100 &&
    !document.body.innerText.includes("Loading…") &&
    document.body.innerText.includes("active batches") &&
    !/Total SKUs\s*—/.test(document.body.innerText);
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const suppliersOffered = (term: string) => {
  const list = document.querySelector('[role="listbox"][aria-busy="false"]');
  const options = list ? Array.from(list.querySelectorAll('[role="option"]')) : [];
  const ok = options.length > 0 && options.every((o) => (o.textContent ?? "").includes(term));
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const autoPoDrawn = (name: string) => {
  const text = document.body.innerText;
  const ok = location.pathname === "/purchase/auto-po" && text.includes(name) && !text.includes("Loading");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const grnListed = (invoiceNo: string) => {
  const body = document.querySelector("main tbody");
  const ok = location.pathname === "/purchase" && !!body && (body.textContent ?? "").includes(invoiceNo);
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};

beforeAll(async () => {
  run = await openBusyStore({ extra: extraSql });
  ({ server, page } = run);
  figures["fixture"] =
    `${LARGE.products} products (${LARGE.products / REORDER_EVERY} below re-order), ` +
    `${LARGE.products + LARGE.twoBatchProducts} batches, ${LARGE.bills} bills, ${LARGE.ledgerRows} stock rows, ` +
    `${SUPPLIERS} suppliers; built in ${run.buildSeconds.toFixed(1)} s`;
});

afterAll(() => closeBusyStore(run, "back-office", figures));

it("times the back office over a busy store", async () => {
  await measure("product master search → page and counts after the last key", ROUNDS, async (r) => {
    await page.goto(`${server.origin}/masters/products`);
    const box = page.getByLabel("Search products");
    await box.waitFor();
    await page.getByText(/^Showing /).waitFor();
    const term = `Product ${12345 + r * 1111}`;
    const n = await call<number>("count_products", { query: { q: term } });
    await box.click();
    await typeLastKeyTimed(term);
    return until(page, productsShown, `${term}|${n}`);
  });

  await measure("stock list opened by F12 (first page and figures)", ROUNDS, async () => {
    await page.goto(`${server.origin}/masters`);
    await page.locator("main h1").waitFor();
    await armClock(page);
    await page.keyboard.press("F12");
    return until(page, stockOpened);
  });

  await measure("stock list search → rows after the last key", ROUNDS, async (r) => {
    await page.goto(`${server.origin}/inventory`);
    const box = page.getByLabel("Search stock");
    await box.waitFor();
    const term = `Product ${23456 + r * 1111}`;
    const n = (await call<unknown[]>("list_stock", { query: { q: term, only_in_stock: true, limit: 5000 } })).length;
    await box.click();
    await typeLastKeyTimed(term);
    return until(page, stockShown, `${term}|${n}`);
  });

  await measure(`supplier chooser over ${SUPPLIERS} suppliers → choices after the last key`, ROUNDS, async (r) => {
    await page.goto(`${server.origin}/purchase/new`);
    const box = page.locator("#grn-supplier");
    await box.waitFor();
    await box.click();
    const term = supplierName(777 + r * 1313);
    await typeLastKeyTimed(term);
    return until(page, suppliersOffered, term);
  });

  await measure("auto PO by F3 → suggestions drawn", ROUNDS, async () => {
    await page.goto(`${server.origin}/purchase`);
    await page.locator("main h1").waitFor();
    await armClock(page);
    await page.keyboard.press("F3");
    return until(page, autoPoDrawn, supplierName(1));
  });

  await measure("GRN of 20 lines: Save GRN → list drawn", 3, async (r) => {
    await page.goto(`${server.origin}/purchase/new`);
    const supplier = page.locator("#grn-supplier");
    await supplier.fill(supplierName(1));
    await page.getByRole("option", { name: new RegExp(supplierName(1)) }).waitFor();
    await supplier.press("Enter");
    const invoiceNo = `PERF-${Date.now()}-${r}`;
    await page.getByLabel("Supplier invoice no.").fill(invoiceNo);
    // Scans outside any field fill the empty rows, then add rows. On a loaded machine a key may come
    // later than a scanner's, which the page rightly takes for typing: such a scan is made again.
    for (let n = 1; n <= 20; n++) {
      for (let attempt = 1; ; attempt++) {
        await page.locator("main h1").click();
        await page.keyboard.type(barcodeOf(5_000 + r * 100 + n));
        await page.keyboard.press("Enter");
        const filled = await page
          .waitForFunction(
            (line) => (document.querySelector<HTMLInputElement>(`[aria-label="Product, line ${line}"]`)?.value ?? "") !== "",
            n,
            { timeout: 3_000 },
          )
          .then(() => true, () => false);
        if (filled) break;
        if (attempt === 3) throw new Error(`line ${n} not filled by three scans`);
      }
    }
    for (let n = 1; n <= 20; n++) {
      await page.getByLabel(`Batch, line ${n}`, { exact: true }).fill(`P${r}-${n}`);
      await page.getByLabel(`Expiry, line ${n}`, { exact: true }).fill("2029-06-30");
      await page.getByLabel(`Pack qty, line ${n}`, { exact: true }).fill("5");
      await page.getByLabel(`Pack rate, line ${n}`, { exact: true }).fill("10");
      await page.getByLabel(`MRP, line ${n}`, { exact: true }).fill("15");
    }
    await armClock(page);
    await page.getByRole("button", { name: "Save GRN" }).click();
    return until(page, grnListed, invoiceNo);
  });
});
