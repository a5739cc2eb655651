// The report pages over a busy store (see largeStore.ts) with a year of
// vouchers beside its bills: a customer of 3,000 ledger rows, a year of
// receipts and expenses through the cash book. In headless Chromium against
// the real `serve`, each time measured in the page from the key or click to
// the first frame that shows the result:
//   - month pages: a change of range to the last 30 days → rows drawn;
//   - the customer ledger: the command alone (from here, alternated with a
//     plain read of one customer as the baseline), and the choice of the
//     customer → the statement drawn;
//   - stock valuation and the cash book of all dates: opening → first rows,
//     and on the valuation a search keystroke → its rows;
//   - the Tally XML of the year: the page's time against the command's own.
// Figures for people, run by `npm run perf:e2e`; printed and written to
// test-output/e2e/reports-perf.json, never asserted.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import type { Page } from "playwright-core";
import { OUTPUT_DIR, type Server } from "./harness";
import { closeBusyStore, LARGE, openBusyStore, type BusyStoreRun } from "./largeStore";
import { armClock, summary, until } from "./perfClock";

let run: BusyStoreRun | undefined;
let server: Server;
let page: Page;
let saves: string;
const figures: Record<string, string> = {};
const ROUNDS = 5;
const LEDGER_ROWS = 3_000;
const VOUCHERS = 20_000; // receipts and expenses over the year, each with its cash leg
const BIG = "Big Ledger Customer";

/** Every 50th product on Schedule H; the customer of 3,000 ledger rows (a sale and its receipt, alternately, over 2026) and a year of cash vouchers. */
const vouchersSql = (branch: string) => `
UPDATE products SET schedule = 'H' WHERE CAST(substr(id, 2) AS INTEGER) % 50 = 3;
UPDATE bill_lines SET schedule = 'H' WHERE CAST(substr(product_id, 2) AS INTEGER) % 50 = 3;
INSERT INTO customers (id, branch_id, name, phone, created_at, updated_at)
VALUES ('cbig', '${branch}', '${BIG}', '9800000001', '2026-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z');
INSERT INTO customers (id, branch_id, name, phone, created_at, updated_at)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4998)
SELECT printf('c%05d', i), '${branch}', printf('Customer %05d', i), '97' || (10000000 + i), '2026-01-01T00:00:00.000Z',
       '2026-01-01T00:00:00.000Z' FROM n;
INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, notes, created_at, dirty)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${LEDGER_ROWS - 1})
SELECT printf('big%05d', i), '${branch}', 'CUSTOMER', 'cbig', CASE i % 2 WHEN 0 THEN 'SALE' ELSE 'RECEIPT' END,
       printf('bill%06d', i / 2), CASE i % 2 WHEN 0 THEN '560' ELSE '0' END, CASE i % 2 WHEN 0 THEN '0' ELSE '500' END,
       strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-01-01', '+' || (i * 340 / ${LEDGER_ROWS}) || ' days', '+' || (i % 600) || ' minutes'),
       NULL, '2026-01-01T00:00:00.000Z', 1 FROM n;
INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, notes, created_at, dirty)
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${VOUCHERS - 1}),
     v(i, at, kind) AS (SELECT i, strftime('%Y-%m-%dT%H:%M:%S.000Z', '2026-01-01', '+' || (i * 340 / ${VOUCHERS}) || ' days',
                                           '+' || (300 + i % 500) || ' minutes'), i % 2 FROM n)
SELECT printf('vc%06d', i), '${branch}', 'CASH', NULL, CASE kind WHEN 0 THEN 'RECEIPT' ELSE 'EXPENSE' END, printf('v%06d', i),
       CASE kind WHEN 0 THEN '250' ELSE '0' END, CASE kind WHEN 0 THEN '0' ELSE '120' END, at, NULL, at, 1 FROM v
UNION ALL
SELECT printf('vp%06d', i), '${branch}', CASE kind WHEN 0 THEN 'CUSTOMER' ELSE 'EXPENSE' END,
       CASE kind WHEN 0 THEN printf('c%05d', i % 4999) ELSE NULL END, CASE kind WHEN 0 THEN 'RECEIPT' ELSE 'EXPENSE' END,
       printf('v%06d', i), CASE kind WHEN 0 THEN '0' ELSE '120' END, CASE kind WHEN 0 THEN '250' ELSE '0' END, at, NULL, at, 1 FROM v;
`;

async function call<T = any>(cmd: string, args: object = {}): Promise<T> {
  const r = await server.call<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value as T;
}

/** Milliseconds of one command, timed from here (the transport included). */
async function timed(cmd: string, args: object = {}): Promise<number> {
  const t0 = performance.now();
  await call(cmd, args);
  return performance.now() - t0;
}

/** Times `act` over the rounds under `name`; a step the page cannot do yet is reported as such. */
async function measure(name: string, rounds: number, act: (round: number) => Promise<number>): Promise<number[]> {
  const samples: number[] = [];
  try {
    for (let r = 0; r < rounds; r++) samples.push(await act(r));
    figures[name] = summary(samples);
  } catch (e) {
    const toasts = await page.locator("[data-sonner-toast]").allInnerTexts().catch(() => []);
    figures[name] = `not measured: ${(e as Error).message.split("\n")[0]} at ${page.url()} ${JSON.stringify(toasts)}`;
    await page.screenshot({ path: join(OUTPUT_DIR, "reports-perf-FAILED.png") }).catch(() => {});
  }
  return samples;
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Opens a route through the app's own router (no reload, as a click on a menu entry does). */
async function go(path: string) {
  await page.evaluate((p) => {
    window.history.pushState({}, "", p);
    window.dispatchEvent(new PopStateEvent("popstate"));
  }, path);
}

// Checks run in the page.
declare global {
  interface Window {
    __before: string;
  }
}
/** The table body differs from the one before the click, and nothing is loading. */
const rowsRedrawn = () => {
  const main = document.querySelector("main");
  const bodies = Array.from(main?.querySelectorAll("tbody") ?? []);
  const text = bodies.map((b) => b.textContent ?? "").join("|");
  const rows = bodies.reduce((n, b) => n + b.querySelectorAll("tr").length, 0);
  const ok = rows > 0 && text !== window.__before && !(main?.textContent ?? "").includes("Loading");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
/** Since the page began loading: the title, its first rows and the totals' tiles. */
const loadedWithRows = (title: string) => {
  const main = document.querySelector("main");
  const h = main?.querySelector("h1")?.textContent ?? "";
  const rows = Array.from(main?.querySelectorAll("tbody tr") ?? []).filter((r) => r.querySelectorAll("td").length > 2);
  const text = main?.textContent ?? "";
  const ok = h.includes(title) && rows.length > 0 && !text.includes("Loading") && text.includes("gross margin");
  return ok ? performance.now() : false;
};
/** Every valuation row shown holds the search text. */
const valuationFound = (term: string) => {
  const rows = Array.from(document.querySelectorAll("main tbody tr")).filter((r) => r.querySelectorAll("td").length > 2);
  const ok =
    rows.length > 0 &&
    rows.every((r) => (r.textContent ?? "").toLowerCase().includes(term)) &&
    document.body.innerText.includes("(filtered view above)");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const statementShown = (name: string) => {
  const main = document.querySelector("main");
  const text = main?.textContent ?? "";
  const rows = main?.querySelectorAll('[aria-label="Entries"] tbody tr').length ?? 0;
  const ok = text.includes(name) && text.includes("Closing balance") && rows > 0 && !text.includes("Loading");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const tallyDone = () => {
  const ok = Array.from(document.querySelectorAll("[data-sonner-toast]")).some((t) => /Generated \d+ vouchers?/.test(t.textContent ?? ""));
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};

beforeAll(async () => {
  saves = mkdtempSync(join(tmpdir(), "tamro-reports-perf-"));
  run = await openBusyStore({ extra: vouchersSql });
  ({ server, page } = run);
  figures["fixture"] =
    `${LARGE.products} products, ${LARGE.products + LARGE.twoBatchProducts} batches, ${LARGE.bills} bills of 2026, ` +
    `${LARGE.ledgerRows} stock rows, one customer of ${LEDGER_ROWS} ledger rows, ${VOUCHERS} cash vouchers; built in ${run.buildSeconds.toFixed(1)} s`;
}, 900_000);

afterAll(async () => {
  await closeBusyStore(run, "reports", figures);
  rmSync(saves, { recursive: true, force: true });
});

it("times the report pages over a busy store", async () => {
  // Month pages: from the month to date to the last 30 days and back, each change timed.
  const monthPages: [string, string][] = [
    ["/reports/sales", "Sales register"],
    ["/reports/gst", "GST summary"],
    ["/reports/hsn-summary", "HSN Summary"],
    ["/reports/schedule-h", "Schedule H / H1 register"],
    ["/reports/day-book", "Day book"],
    ["/reports/top-products", "Top products"],
    ["/reports/abc", "ABC"],
  ];
  for (const [path, title] of monthPages) {
    await go(path);
    await page.locator("main h1").filter({ hasText: title }).first().waitFor();
    await page.getByRole("button", { name: "MTD", exact: true }).click();
    await page.waitForFunction(() => !(document.querySelector("main")?.textContent ?? "").includes("Loading"));
    await measure(`${path}: range change → rows drawn (target ≤ 1000 ms)`, ROUNDS, async (r) => {
      const preset = r % 2 === 0 ? "30d" : "MTD";
      await page.evaluate(() => {
        window.__before = Array.from(document.querySelectorAll("main tbody"))
          .map((b) => b.textContent ?? "")
          .join("|");
      });
      await armClock(page);
      await page.getByRole("button", { name: preset, exact: true }).click();
      return until(page, rowsRedrawn);
    });
  }

  // Customer ledger: the command against a plain read of the customer, alternated.
  const ledger: number[] = [];
  const plain: number[] = [];
  await call("report_customer_ledger", { query: { party_id: "cbig", from_date: null, to_date: null } });
  for (let r = 0; r < 9; r++) {
    ledger.push(await timed("report_customer_ledger", { query: { party_id: "cbig", from_date: null, to_date: null } }));
    plain.push(await timed("get_customer", { id: "cbig" }));
  }
  figures[`report_customer_ledger, ${LEDGER_ROWS} rows (target ≤ 30 ms)`] =
    `${summary(ledger)}; get_customer of the same customer ${summary(plain)}; ratio ${(median(ledger) / median(plain)).toFixed(1)}×`;
  // Of each choice, the statement's own request as the page saw it (sent → last byte of the reply), so
  // that the rest is the page's; a round answered from the page's cache has no request.
  const requests: number[] = [];
  await measure("customer ledger: choice → statement (target ≤ 150 ms)", ROUNDS, async () => {
    await go("/reports/customer-ledger");
    await page.locator("main h1").filter({ hasText: "Customer ledger" }).first().waitFor();
    const picker = page.getByRole("combobox").first();
    await picker.click();
    await picker.fill(BIG);
    await page.getByRole("option", { name: new RegExp(BIG) }).first().waitFor();
    await page.evaluate(() => performance.clearResourceTimings());
    await armClock(page);
    await page.keyboard.press("Enter");
    const ms = await until(page, statementShown, BIG);
    const request = await page.evaluate(() => {
      const e = performance
        .getEntriesByType("resource")
        .filter((r) => r.name.includes("/api/invoke/report_customer_ledger"))
        .pop() as PerformanceResourceTiming | undefined;
      return e ? e.responseEnd - e.startTime : -1;
    });
    if (request >= 0) requests.push(request);
    return ms;
  });
  figures["customer ledger: of each choice, the statement's request"] = requests.length
    ? `${summary(requests)}; ${ROUNDS - requests.length} of ${ROUNDS} rounds from the page's cache`
    : "no request seen (every round from the page's cache)";

  // Stock valuation: opening → totals and first rows; a search keystroke → its rows.
  await measure("stock valuation: page load → totals and first rows (target ≤ 3000 ms)", ROUNDS, async () => {
    await page.goto(`${server.origin}/reports/stock-valuation`);
    return until(page, loadedWithRows, "Stock valuation");
  });
  await go("/reports/stock-valuation");
  await page.locator("main h1").filter({ hasText: "Stock valuation" }).first().waitFor();
  const search = page.getByLabel("Search stock");
  const terms = ["product 1234", "product 2345", "product 3456", "product 4567", "product 5678", "product 6789"];
  await measure("stock valuation: first search of the page → rows", 1, async () => {
    await search.fill(terms[0].slice(0, -1));
    await armClock(page);
    await search.press(terms[0].slice(-1));
    return until(page, valuationFound, terms[0]);
  });
  await measure("stock valuation: search keystroke → rows (target ≤ 100 ms)", ROUNDS, async (r) => {
    const term = terms[1 + (r % (terms.length - 1))];
    await search.fill(term.slice(0, -1));
    await page.waitForTimeout(300);
    await armClock(page);
    await search.press(term.slice(-1));
    return until(page, valuationFound, term);
  });
  const page1 = await measure("report_stock_valuation: totals and first page, from here", ROUNDS, () =>
    timed("report_stock_valuation", { query: { search: null, after: null, limit: 500, totals: true } }),
  );
  const whole = await measure("report_stock_valuation: every row at once, from here", 1, () => timed("report_stock_valuation"));
  if (page1.length && whole.length) figures["stock valuation: first page over every row"] = `${(median(page1) / whole[0]).toFixed(3)}×`;

  // Cash book of all dates: the range set to all → first rows (waited for up to five minutes).
  await measure("cash book, all dates: range set to all → first rows (target ≤ 3000 ms)", 1, async () => {
    await go("/accounting/cash-book");
    await page.locator("main h1").first().waitFor();
    await page.getByRole("button", { name: "30d", exact: true }).click();
    await page.waitForFunction(() => !(document.querySelector("main")?.textContent ?? "").includes("Loading"), undefined, { timeout: 60_000 });
    await page.evaluate(() => {
      window.__before = Array.from(document.querySelectorAll("main tbody"))
        .map((b) => b.textContent ?? "")
        .join("|");
    });
    await armClock(page);
    await page.getByRole("button", { name: "All", exact: true }).click();
    const handle = await page.waitForFunction(rowsRedrawn, undefined, { polling: "raf", timeout: 300_000 });
    return (await handle.jsonValue()) as number;
  });
  const cash = await measure("report_cash_book, all dates, from here", 3, () =>
    timed("report_cash_book", { query: { party_type: "CASH", from_date: null, to_date: null } }),
  );
  if (cash.length) figures["cash book: search keystroke → rows"] = "the cash book page has no search box";

  // Tally XML of the year: the page's time from OK in the save prompt to its notice, against the command's,
  // in turns (the machine's load moves), each file removed after its round so the disk holds one at a time.
  const input = {
    from_date: "2026-01-01", to_date: "2026-12-31", company_name: null, walkin_ledger_name: "Walk-in Customer",
    include_sales: true, include_purchases: true,
  };
  await go("/reports/tally");
  await page.locator("main h1").filter({ hasText: "Tally export" }).first().waitFor();
  const bar = page.getByRole("group", { name: "Date range" });
  await bar.getByLabel("From", { exact: true }).fill("2026-01-01");
  await bar.getByLabel("To", { exact: true }).fill("2026-12-31");
  const command: number[] = [];
  const pageTimes: number[] = [];
  await measure("Tally XML of the year: command from here, then the page from OK in the save prompt → notice", 3, async (r) => {
    const file = join(saves, `cmd-${r}.xml`);
    command.push(await timed("export_tally_xml", { input, targetPath: file }));
    rmSync(file, { force: true });
    await page.getByRole("button", { name: "🔁 Generate XML" }).click();
    const prompt = page.getByRole("dialog").filter({ hasText: "Type the full path" });
    await prompt.waitFor();
    const saved = join(saves, `page-${r}.xml`);
    await prompt.getByLabel("File path").fill(saved);
    await armClock(page);
    await prompt.getByRole("button", { name: "OK" }).click();
    const ms = await until(page, tallyDone);
    pageTimes.push(ms);
    rmSync(saved, { force: true });
    await page.locator("[data-sonner-toast]").first().waitFor({ state: "detached", timeout: 15_000 }).catch(() => {});
    return ms;
  });
  if (command.length) figures["export_tally_xml of the year to a file, from here"] = summary(command);
  if (command.length && pageTimes.length)
    figures["Tally XML of the year: page over command (target ≤ 1.1×)"] = `${(median(pageTimes) / median(command)).toFixed(2)}×`;
}, 1_800_000);
