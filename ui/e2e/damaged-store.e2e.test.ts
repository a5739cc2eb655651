// A store whose file is damaged under the customers' list: the page tells it
// in words when a screen meets the damage, whole and readable, in one
// notification that stays until it is closed, never in the library's words.

import { execFileSync } from "node:child_process";
import { mkdtempSync, openSync, rmSync, writeSync, closeSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  signIn,
  startServe,
  TEST_STORE,
  type BrowserSession,
  type Server,
} from "./harness";

let dataDir: string;
let outDir: string;
let backup: string;
let server: Server;
let session: BrowserSession;
let page: Page;

/** Garbage over the first page of a table's b-tree, with everything checkpointed into the file first. */
function damageTable(db: string, table: string) {
  const out = execFileSync("sqlite3", [
    db,
    "PRAGMA wal_checkpoint(TRUNCATE);",
    `SELECT rootpage FROM sqlite_schema WHERE name = '${table}';`,
    "PRAGMA page_size;",
  ]).toString();
  const [root, pageSize] = out.trim().split("\n").slice(-2).map(Number);
  const fd = openSync(db, "r+");
  writeSync(fd, Buffer.alloc(pageSize, 0x5a), 0, pageSize, (root - 1) * pageSize);
  closeSync(fd);
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "tamro-damaged-"));
  outDir = mkdtempSync(join(tmpdir(), "tamro-damaged-out-"));
  backup = join(outDir, "before.db");
  const first = await startServe({ dataDir });
  await callOk(first, "complete_setup", { input: TEST_STORE });
  await callOk(first, "login", { input: { username: TEST_STORE.admin_username, password: TEST_STORE.admin_password } });
  await callOk(first, "create_customer", { input: { name: "Anita Desai" } });
  await callOk(first, "create_backup", { targetPath: backup });
  await first.stop();
  damageTable(join(dataDir, "tamro.db"), "customers");

  server = await startServe({ dataDir });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "damaged-store", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(outDir, { recursive: true, force: true });
});

describe("a damaged store", () => {
  it("is told in words, whole, where a screen meets the damage, and the words stay", async () => {
    await page.goto(server.url);
    await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
    await page.goto(`${server.url.replace(/\/\?token=.*$/, "")}/masters/customers`);
    const told = page.locator("[data-sonner-toast]").filter({ hasText: "The store file is damaged" });
    await told.first().waitFor();
    // One notification, however many calls met the damage.
    expect(await told.count()).toBe(1);
    const text = await told.innerText();
    for (const part of ["save nothing more", "restore the latest backup", "tamro.db.restore-pending", backup, dataDir, "tamro.db.bak-*"])
      expect(text).toContain(part);
    expect(text).not.toMatch(/malformed|not a database|disk image|something went wrong/i);
    // Nothing of it is cut off: the notification holds the whole text.
    const description = told.locator("[data-description]");
    expect(await description.evaluate((n) => n.scrollHeight <= n.clientHeight + 1 && n.scrollWidth <= n.clientWidth + 1)).toBe(true);
    await checkedShot(page, "damaged-store-toast");
    // Still there after an ordinary notification would have gone.
    await page.waitForTimeout(5_000);
    expect(await told.count()).toBe(1);
  });
});
