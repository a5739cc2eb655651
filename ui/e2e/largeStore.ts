// A busy store's data folder for the page's timing runs: 250,000 products
// (each with a barcode "890" + ten digits), 400,000 batches (one in ten
// first batches long expired), 100,000 posted bills of 5 lines and
// 2,000,000 stock-ledger rows. The store is set up through the commands;
// the rows are then written by the sqlite3 program while nothing runs, with
// the kept stock balances' triggers and the bulk tables' indexes set aside
// (the indexes are made again after the load, and the next start-up makes
// the triggers and counts the balances from the ledger, as it does after
// any outside change). The account ledger keeps its indexes: its month-sum
// triggers look up each new row's document by them. Shared by the counter and back-office timing files.

import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { launchBrowser, OUTPUT_DIR, signIn, startServe, type BrowserSession, type Server } from "./harness";

export const LARGE = { products: 250_000, twoBatchProducts: 150_000, bills: 100_000, linesPerBill: 5, ledgerRows: 2_000_000 };

/** The i-th product's barcode. */
export const barcodeOf = (i: number) => `890${String(i).padStart(10, "0")}`;
/** Whether product i has a batch that has not expired (its only batch may be the expired one). */
export const sellable = (i: number) => i % 10 !== 0 || i < LARGE.twoBatchProducts;

export interface LargeStore {
  dataDir: string;
  buildSeconds: number;
}

const sql = (branch: string) => {
  const { products, twoBatchProducts, bills, linesPerBill, ledgerRows } = LARGE;
  const batches = products + twoBatchProducts;
  const adjustments = ledgerRows - batches - bills * linesPerBill;
  const now = "2026-01-01T00:00:00.000Z";
  // Row i of a counting table.
  const count = (n: number) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${n - 1})`;
  return `
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = OFF;
PRAGMA cache_size = -1000000;
BEGIN;
INSERT INTO products (id, branch_id, name, hsn_code, gst_rate, base_unit, conv_pack_to_base, barcode, is_active,
                      created_at, updated_at)
${count(products)}
SELECT printf('p%07d', i), '${branch}', 'Product ' || i, '3004', (CASE i % 5 WHEN 0 THEN '0' WHEN 1 THEN '5'
       WHEN 2 THEN '12' WHEN 3 THEN '18' ELSE '28' END), 'tab', CASE WHEN i % 4 = 0 THEN 10 ELSE 1 END,
       printf('890%010d', i), 1, '${now}', '${now}'
FROM n;

CREATE TEMP TABLE nb(k INTEGER, i INTEGER, id TEXT, PRIMARY KEY (k, i));
INSERT INTO nb ${count(products)} SELECT 0, i, printf('b0-%07d', i) FROM n;
INSERT INTO nb ${count(twoBatchProducts)} SELECT 1, i, printf('b1-%07d', i) FROM n;
CREATE TEMP TABLE nbi(j INTEGER PRIMARY KEY, i INTEGER, id TEXT);
INSERT INTO nbi (i, id) SELECT i, id FROM nb ORDER BY k, i;

INSERT INTO batches (id, branch_id, product_id, batch_no, expiry_date, mrp, ptr, gst_rate, created_at, updated_at)
SELECT id, '${branch}', printf('p%07d', i), 'B' || k,
       CASE WHEN k = 0 AND i % 10 = 0 THEN '2024-03-31' ELSE (2027 + k) || '-06-30' END,
       (20 + (i * 37 + k * 11) % 900) || '.' || (10 + i % 90), '1',
       (CASE i % 5 WHEN 0 THEN '0' WHEN 1 THEN '5' WHEN 2 THEN '12' WHEN 3 THEN '18' ELSE '28' END), '${now}', '${now}'
FROM nb;

INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, at, notes,
                          created_at, dirty)
SELECT 'o' || id, '${branch}', printf('p%07d', i), id, 'OPENING', id, 1000000, '1', '${now}', NULL, '${now}', 1 FROM nb;

CREATE TEMP TABLE nbill(b INTEGER PRIMARY KEY, id TEXT, d TEXT, at TEXT);
INSERT INTO nbill ${count(bills)}
SELECT i, printf('bill%06d', i), date('2026-01-01', '+' || (i * 340 / ${bills}) || ' days'), NULL FROM n;
UPDATE nbill SET at = d || printf('T%02d:%02d:%02d.000Z', 3 + b % 12, (b / 12) % 60, b % 60);

INSERT INTO bills (id, branch_id, bill_no, bill_date, bill_type, customer_name_snapshot, customer_phone_snapshot,
                   is_inter_state, subtotal, discount_amount, taxable_amount, cgst_amount, sgst_amount, igst_amount,
                   round_off, grand_total, payment_mode, payment_received, payment_change, credit_due, status,
                   created_at, updated_at, version, dirty)
SELECT id, '${branch}', printf('OLD/2025-26/%06d', b + 1), d, 'SALE', 'Customer ' || (b % 5000),
       '98' || (10000000 + b % 5000), 0, '500', '0', '500', '30', '30', '0', '0', '560', 'CASH', '560', '0', '0',
       'POSTED', at, at, 1, 1
FROM nbill;

CREATE TEMP TABLE nline(id TEXT, bill TEXT, at TEXT, line_no INTEGER, j INTEGER);
INSERT INTO nline ${count(bills * linesPerBill)}
SELECT printf('l%07d', n.i), h.id, h.at, 1 + n.i % ${linesPerBill}, (n.i * 7919) % ${batches}
FROM n JOIN nbill h ON h.b = n.i / ${linesPerBill};

INSERT INTO bill_lines (id, bill_id, branch_id, line_no, product_id, batch_id, batch_no, expiry_date, pack_qty,
                        base_qty, mrp, pack_rate, discount_pct, discount_amount, gst_rate, taxable_amount, cgst_amount,
                        sgst_amount, igst_amount, line_total, created_at, version, dirty)
SELECT l.id, l.bill, '${branch}', l.line_no, printf('p%07d', b.i), b.id, 'B1', '2028-06-30', 1,
       CASE WHEN b.i % 4 = 0 THEN 10 ELSE 1 END, '100', '100', '0', '0', '12', '100', '6', '6', '0', '112', l.at, 1, 1
FROM nline l JOIN nbi b ON b.j = l.j;

INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, at, notes,
                          created_at, dirty)
SELECT 's' || l.id, '${branch}', printf('p%07d', b.i), b.id, 'SALE', l.bill, -(CASE WHEN b.i % 4 = 0 THEN 10 ELSE 1 END),
       '1', l.at, NULL, l.at, 1
FROM nline l JOIN nbi b ON b.j = l.j;

INSERT INTO account_ledger (id, branch_id, party_type, party_id, ref_type, ref_id, debit, credit, at, user_id, notes,
                            created_at, dirty)
SELECT 'c' || id, '${branch}', 'CASH', NULL, 'SALE', id, '560', '0', at, NULL, NULL, at, 1 FROM nbill
UNION ALL
SELECT 'r' || id, '${branch}', 'INCOME', NULL, 'SALE', id, '0', '560', at, NULL, NULL, at, 1 FROM nbill;

INSERT INTO stock_ledger (id, branch_id, product_id, batch_id, ref_type, ref_id, qty_delta, rate, at, notes,
                          created_at, dirty)
${count(adjustments)}
SELECT printf('a%07d', n.i), '${branch}', printf('p%07d', b.i), b.id, 'ADJUSTMENT', 'adj', CASE n.i % 2 WHEN 0 THEN 1 ELSE -1 END,
       '1', '${now}', NULL, '${now}', 1
FROM n JOIN nbi b ON b.j = (n.i * 104729) % ${batches};
COMMIT;
`;
};

/** Runs SQL through the sqlite3 program and returns its output. */
function sqlite(db: string, input: string): string {
  return execFileSync("sqlite3", [db], { input, maxBuffer: 64 << 20 }).toString();
}

/**
 * Builds the store; `extra` adds SQL of the caller's own (more suppliers,
 * re-order levels), run after the bulk load and before the indexes are made
 * again, with the store's branch id.
 */
export async function buildLargeStore(opts: { extra?: (branch: string) => string } = {}): Promise<LargeStore> {
  const t0 = performance.now();
  const first = await startServe();
  const setup = await first.call("complete_setup", {
    input: {
      name: "Busy Medical", code: "MAIN", owner_name: null, address: null, phone: null, email: null, gstin: null,
      state_code: "27", drug_license_no: null, drug_license_expiry: null, admin_username: "admin",
      admin_full_name: "Perf Admin", admin_email: "admin@example.in", admin_password: "secret1",
    },
  });
  if (!setup.ok) throw new Error(`setup: ${JSON.stringify(setup.error)}`);
  const dataDir = first.dataDir;
  await first.stop({ keepData: true });
  const name = readdirSync(dataDir).find((f) => f.endsWith(".db") || f.endsWith(".sqlite"));
  if (!name) throw new Error(`no database in ${dataDir}: ${readdirSync(dataDir).join(", ")}`);
  const db = join(dataDir, name);
  const branch = sqlite(db, "SELECT id FROM branches LIMIT 1;").trim();

  // Set aside the balance triggers and the bulk tables' indexes; make the indexes again after the load.
  const triggers = sqlite(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'stock_balances%';")
    .split("\n")
    .filter(Boolean);
  const indexes = sqlite(
    db,
    "SELECT name || char(31) || replace(replace(sql, char(10), ' '), char(13), ' ') FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL AND tbl_name IN " +
      "('products', 'batches', 'stock_ledger', 'bills', 'bill_lines');",
  )
    .split("\n")
    .filter(Boolean)
    .map((row) => row.split("\u001f"));
  const drop = [
    ...triggers.map((t) => `DROP TRIGGER "${t}";`),
    ...indexes.map(([n]) => `DROP INDEX "${n}";`),
  ].join("\n");
  const remake = indexes.map(([, s]) => `${s};`).join("\n");
  const extra = opts.extra ? `BEGIN;\n${opts.extra(branch)}\nCOMMIT;` : "";
  sqlite(db, `${drop}\n${sql(branch)}\n${extra}\n${remake}\nPRAGMA wal_checkpoint(TRUNCATE);\n`);
  return { dataDir, buildSeconds: (performance.now() - t0) / 1000 };
}

/** A timing run's store, its `serve` and a signed-in browser page. */
export interface BusyStoreRun {
  dataDir: string;
  buildSeconds: number;
  server: Server;
  session: BrowserSession;
  page: Page;
}

/** Builds the store, starts `serve` on it and signs the administrator in on a fresh browser. */
export async function openBusyStore(opts: { extra?: (branch: string) => string } = {}): Promise<BusyStoreRun> {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  const { dataDir, buildSeconds } = await buildLargeStore(opts);
  // The first start after the load rebuilds the kept stock balances from 2,000,000 ledger rows.
  return openStoreRun(dataDir, buildSeconds, 120_000);
}

/** Starts `serve` on a built busy store and signs the administrator in on a fresh browser. */
export async function openStoreRun(dataDir: string, buildSeconds: number, startTimeoutMs: number): Promise<BusyStoreRun> {
  const server = await startServe({ dataDir, startTimeoutMs });
  const session = await launchBrowser();
  const page = session.page;
  page.setDefaultTimeout(30_000);
  await page.goto(server.url);
  await signIn(page, "admin", "secret1");
  return { dataDir, buildSeconds, server, session, page };
}

/** Stops the run, removes its store, prints the figures and writes them to `<name>-perf.json`. */
export async function closeBusyStore(run: BusyStoreRun | undefined, name: string, figures: Record<string, string>) {
  await run?.session.close();
  await run?.server.stop();
  if (run) rmSync(run.dataDir, { recursive: true, force: true });
  console.log(`${name} timings: ${JSON.stringify(figures, null, 2)}`);
  writeFileSync(join(OUTPUT_DIR, `${name}-perf.json`), `${JSON.stringify(figures, null, 2)}\n`);
}
