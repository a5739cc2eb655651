// A staged restore that the next start refuses (the file was cut short):
// the start goes on with the data it had, and the page says so at sign-in
// and on the dashboard, with the reason and where the refused file went,
// until it is dismissed by keyboard.

import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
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
let server: Server;
let session: BrowserSession;
let page: Page;

interface Rejection {
  reason: string;
  path: string;
  rejected_at: string;
}

beforeAll(async () => {
  dataDir = mkdtempSync(join(tmpdir(), "tamro-rejected-"));
  outDir = mkdtempSync(join(tmpdir(), "tamro-rejected-out-"));
  // A store with a backup, then that backup staged cut short, as a copy
  // stopped half-way would leave it.
  const first = await startServe({ dataDir });
  await callOk(first, "complete_setup", { input: TEST_STORE });
  const backup = join(outDir, "good.db");
  await callOk(first, "create_backup", { targetPath: backup });
  await first.stop();
  const bytes = readFileSync(backup);
  writeFileSync(join(dataDir, "tamro.db.restore-pending"), bytes.subarray(0, Math.floor(bytes.length / 2)));

  server = await startServe({ dataDir });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "restore-rejected", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
  rmSync(outDir, { recursive: true, force: true });
});

describe("a staged restore refused at start", () => {
  let rejection: Rejection;

  it("is recorded with the reason in words and the moved file", async () => {
    rejection = await callOk<Rejection>(server, "restore_rejection");
    expect(rejection.reason).toMatch(/^The backup file is damaged or incomplete/);
    expect(rejection.reason).not.toMatch(/page|cell|btree|malformed/i);
    expect(rejection.path).toMatch(/tamro\.db\.restore-rejected-\d{8}-\d{6}$/);
    expect(await callOk(server, "pending_restore")).toBeNull();
  });

  it("is told on the sign-in screen", async () => {
    await page.goto(server.url);
    const notice = page.getByRole("alert").filter({ hasText: "was not restored" });
    await notice.waitFor();
    const text = await notice.innerText();
    expect(text).toContain(rejection.reason);
    expect(text).toContain(rejection.path);
    expect(await notice.getByRole("button").count()).toBe(0);
    await checkedShot(page, "sign-in-restore-rejected");
  });

  it("stays on the dashboard until dismissed by keyboard", async () => {
    await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
    const notice = page.getByRole("alert").filter({ hasText: "was not restored" });
    await notice.waitFor();
    expect(await notice.innerText()).toContain(rejection.path);
    await checkedShot(page, "dashboard-restore-rejected");

    // From the first quick action (where the dashboard puts the focus) back to the notice's button.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent ?? "")).toContain("New sale");
    await page.keyboard.press("Shift+Tab");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Dismiss");
    await page.keyboard.press("Enter");
    await notice.waitFor({ state: "detached" });
    expect(await callOk(server, "restore_rejection")).toBeNull();

    // Gone for good: not shown again after reloading.
    await page.reload();
    await page.getByRole("navigation", { name: "Quick actions" }).waitFor();
    expect(await page.getByRole("alert").filter({ hasText: "was not restored" }).count()).toBe(0);
  });
});
