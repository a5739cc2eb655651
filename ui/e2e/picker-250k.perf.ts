// The product picker over a store of 250,000 products, in headless Chromium
// against the real `serve`: the time from the last keystroke to the results
// drawn, the picker's own quiet time included. A figure for people, run by
// `npm run perf:e2e`; never part of `npm run test:e2e`.

import { execFileSync } from "node:child_process";
import { readdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { launchBrowser, startServe, type BrowserSession, type Server } from "./harness";

const COUNT = 250_000;
let server: Server;
let session: BrowserSession;
let page: Page;
let dataDir = "";

/** Syllables combined into made-up brand names, so that prefixes match realistic shares. */
const SEED_SQL = (branch: string) => `
PRAGMA journal_mode = WAL;
BEGIN;
CREATE TEMP TABLE syl(k INTEGER PRIMARY KEY, s TEXT);
INSERT INTO syl(s) VALUES ('pa'),('ra'),('ce'),('ta'),('mol'),('zen'),('flo'),('xa'),('dol'),('amo'),('xi'),('cil'),
  ('lin'),('met'),('for'),('min'),('glu'),('co'),('vi'),('ta'),('cal'),('ci'),('um'),('az'),('ith'),('ro'),('my'),('cin'),
  ('pan'),('to'),('pra'),('zo'),('le'),('ator'),('va'),('sta'),('tin'),('ce'),('tri'),('zine');
CREATE TEMP TABLE forms(k INTEGER PRIMARY KEY, s TEXT);
INSERT INTO forms(s) VALUES ('Tablet'),('Capsule'),('Syrup'),('Injection'),('Cream'),('Drops'),('Suspension'),('Gel');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${COUNT})
INSERT INTO products (id, branch_id, name, generic_name, manufacturer, hsn_code, gst_rate, base_unit, barcode,
                      is_active, created_at, updated_at)
SELECT printf('perf-%07d', i), '${branch}',
       upper(substr(a.s, 1, 1)) || substr(a.s, 2) || b.s || c.s || ' ' || (50 * (1 + i % 20)) || ' ' || f.s || ' ' || i,
       'Generic ' || c.s || b.s, 'Maker ' || (i % 900), '3004', '12', 'tab', printf('89%011d', i), 1,
       '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z'
FROM n
JOIN syl a ON a.k = 1 + (i * 7) % 40
JOIN syl b ON b.k = 1 + (i / 40 * 11) % 40
JOIN syl c ON c.k = 1 + (i / 1600 * 13) % 40
JOIN forms f ON f.k = 1 + i % 8;
COMMIT;
`;

beforeAll(async () => {
  // A store set up through the commands, then filled while nothing runs.
  const first = await startServe();
  dataDir = first.dataDir;
  const setup = await first.call("complete_setup", {
    input: {
      name: "Perf Medical", code: "MAIN", owner_name: null, address: null, phone: null, email: null, gstin: null,
      state_code: null, drug_license_no: null, drug_license_expiry: null, admin_username: "admin",
      admin_full_name: "Perf Admin", admin_email: "admin@example.in", admin_password: "secret1",
    },
  });
  expect(setup.ok).toBe(true);
  await first.stop({ keepData: true });
  const db = readdirSync(dataDir).find((f) => f.endsWith(".db") || f.endsWith(".sqlite"));
  if (!db) throw new Error(`no database in ${dataDir}: ${readdirSync(dataDir).join(", ")}`);
  const branch = execFileSync("sqlite3", [join(dataDir, db), "SELECT id FROM branches LIMIT 1"]).toString().trim();
  execFileSync("sqlite3", [join(dataDir, db)], { input: SEED_SQL(branch) });

  server = await startServe({ dataDir });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(15_000);
  await page.goto(server.url);
  await page.getByLabel("Username").fill("admin");
  await page.getByLabel("Password").fill("secret1");
  await page.getByLabel("Password").press("Enter");
  await page.getByRole("navigation", { name: "Main" }).waitFor();
  await page.goto(`${server.origin}/tools/scanner`);
  await page.getByRole("combobox", { name: "Product" }).waitFor();
}, 180_000);

afterAll(async () => {
  await session?.close();
  await server?.stop();
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

it(`type-ahead over ${COUNT.toLocaleString("en-IN")} products: last keystroke → results drawn`, async () => {
  const picker = page.getByRole("combobox", { name: "Product" });
  const figures: Record<string, number[]> = {};
  // Warm-up once (first search builds the backend's index), then measured rounds.
  for (const [round, text] of ["zen", "para", "zenflo", "amo", "calci", "pan", "tri", "metfor"].entries()) {
    await picker.fill("");
    await page.waitForTimeout(150);
    await picker.click();
    await picker.pressSequentially(text.slice(0, -1), { delay: 25 });
    // The last keystroke's time and the frame that draws its results, both
    // taken inside the page.
    const watch = page.evaluate(async (want) => {
      let keyAt = 0;
      document.addEventListener("keydown", () => (keyAt = performance.now()), { capture: true, once: true });
      return await new Promise<number>((resolve, reject) => {
        const deadline = performance.now() + 5000;
        const look = () => {
          const input = document.activeElement as HTMLInputElement | null;
          const box = document.querySelector("[role=listbox]");
          if (keyAt && input?.value === want && box && box.getAttribute("aria-busy") === "false") {
            requestAnimationFrame(() => resolve(performance.now() - keyAt));
          } else if (performance.now() > deadline) reject(new Error(`no results for ${want}`));
          else requestAnimationFrame(look);
        };
        look();
      });
    }, text);
    await picker.press(text.slice(-1));
    const ms = await watch;
    (figures[round === 0 ? "warm-up" : "measured"] ??= []).push(Math.round(ms));
    const request = await page.evaluate(() => {
      const calls = performance.getEntriesByType("resource").filter((e) => e.name.includes("/api/invoke/list_products"));
      return calls.length ? calls[calls.length - 1].duration : NaN;
    });
    console.log(`  "${text}": ${ms.toFixed(0)} ms (its request ${request.toFixed(0)} ms)`);
  }
  const measured = figures["measured"].sort((a, b) => a - b);
  console.log(
    `picker over ${COUNT} products, last keystroke → results drawn (debounce included): ` +
      `warm-up ${figures["warm-up"][0]} ms; median ${measured[Math.floor(measured.length / 2)]} ms, ` +
      `worst ${measured[measured.length - 1]} ms (${measured.join(", ")})`,
  );
}, 120_000);
