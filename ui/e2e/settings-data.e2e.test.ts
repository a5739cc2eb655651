// Backup and restore, maintenance, year-end closure and the asset register
// against the real backend in headless Chromium, by keyboard: a backup to a
// typed path, that backup staged and applied by "Restart now" (serve comes
// back on its port with its token, without the customer added since), a
// deleted backup file, the purge, the years offered for closing and one
// closed, an asset added and disposed.

import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  answerConfirm,
  callOk,
  checkedShot,
  keepFailedPage,
  launchBrowser,
  setUpStoreAndSignIn,
  signIn,
  startServe,
  TEST_STORE,
  type BrowserSession,
  type Server,
} from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
let outDir: string;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "tamro-backup-"));
  server = await startServe();
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  await setUpStoreAndSignIn(server, page);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "settings-data", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  rmSync(outDir, { recursive: true, force: true });
});

const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const focusedText = () => page.evaluate(() => (document.activeElement as HTMLElement | null)?.innerText?.trim() ?? "");

async function customers(): Promise<string[]> {
  const rows = await callOk<{ name: string }[]>(server, "list_customers", { query: null });
  return rows.map((r) => r.name);
}

const customer = (name: string) => ({
  input: {
    name, phone: null, email: null, address: null, gstin: null, state_code: null, date_of_birth: null,
    opening_balance: null, credit_limit: null, notes: null,
  },
});

describe("backup and restore", () => {
  const target = () => join(outDir, "before-meena.db");

  it("backs up to a typed path and lists it", async () => {
    await page.goto(`${server.origin}/settings/backup`);
    await page.getByText("No backups yet").waitFor();
    await expect.poll(focusedText).toBe("💾 Choose location & backup");
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("dialog");
    const field = dialog.getByLabel("File path");
    expect(await field.inputValue()).toMatch(/\.db$/);
    await field.fill(target());
    await field.press("Enter");
    await toast("Backup created").waitFor();
    await page.getByText(target()).waitFor();
    expect(await page.locator("li").filter({ hasText: target() }).innerText()).toContain("Manual");
  });

  it("stages that backup: both ways to restore are disabled until the restore is cancelled", async () => {
    await callOk(server, "create_customer", customer("Meena Shah"));
    const row = page.locator("li").filter({ hasText: target() });
    await row.getByRole("button", { name: /Restore/ }).focus();
    await page.keyboard.press("Enter");
    const modal = page.getByRole("dialog", { name: "Restore this backup?" });
    await modal.waitFor();
    expect(await modal.innerText()).toContain("before-meena.db");
    await checkedShot(page, "settings-backup-confirm");
    await modal.getByRole("button", { name: "Stage restore" }).focus();
    await page.keyboard.press("Enter");
    await toast("Restore staged — restart Tamro to apply").waitFor();
    await page.getByText("Restore is staged · waiting for restart").waitFor();
    await page.getByRole("status").filter({ hasText: "Restore staged." }).waitFor();
    expect(await page.getByRole("button", { name: "↩ Restore from external file" }).isDisabled()).toBe(true);
    expect(await row.getByRole("button", { name: /Restore/ }).isDisabled()).toBe(true);
    await checkedShot(page, "settings-backup-staged");

    await page.getByRole("button", { name: "Cancel restore" }).focus();
    await page.keyboard.press("Enter");
    await toast("Pending restore cancelled").waitFor();
    await expect.poll(() => page.getByRole("button", { name: "↩ Restore from external file" }).isEnabled()).toBe(true);
  });

  it("restarts in place and comes back without the customer, keeping a pre-restore copy", async () => {
    await page.getByRole("button", { name: "↩ Restore from external file" }).focus();
    await page.keyboard.press("Enter");
    const field = page.getByRole("dialog").getByLabel("File path");
    await field.fill(target());
    await field.press("Enter");
    await page.getByRole("dialog", { name: "Restore this backup?" }).getByRole("button", { name: "Stage restore" }).click();
    await page.getByText("Restore is staged · waiting for restart").waitFor();
    expect(await customers()).toContain("Meena Shah");

    await page.getByRole("button", { name: "↻ Restart now" }).first().focus();
    await page.keyboard.press("Enter");
    // The same address and token answer again once the restarted program is up
    // and has applied the restore (the old one may still answer for a moment,
    // with the restore still pending).
    await expect
      .poll(
        async () => {
          const r = await server.call("pending_restore").catch(() => ({ ok: false, value: undefined }));
          return r.ok && r.value === null;
        },
        { timeout: 20_000 },
      )
      .toBe(true);
    expect(await customers()).not.toContain("Meena Shah");
    const backups = await callOk<{ source: string }[]>(server, "list_backups");
    expect(backups.map((b) => b.source)).toContain("prerestore");

    await page.goto(server.url);
    await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
    await page.goto(`${server.origin}/settings/backup`);
    await page.getByText("Pre-restore").first().waitFor();
    expect(await page.getByText("Restore is staged").count()).toBe(0);
  });

  it("shows a deleted backup without a size, its Restore disabled", async () => {
    const gone = join(outDir, "gone.db");
    await callOk(server, "create_backup", { targetPath: gone });
    rmSync(gone);
    await page.getByRole("button", { name: "Refresh" }).click();
    const row = page.locator("li").filter({ hasText: gone });
    await row.waitFor();
    expect((await row.innerText()).replace(/\s+/g, " ")).toContain("Size —");
    expect(await row.getByRole("button", { name: /Restore/ }).isDisabled()).toBe(true);
    await checkedShot(page, "settings-backup");
  });
});

describe("maintenance, year-end and assets", () => {
  it("purges nothing older than eight years and says so", async () => {
    await page.goto(`${server.origin}/settings/maintenance`);
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("f-delete-entries-older-than");
    await page.getByText("Purgeable beyond retention").first().waitFor();
    await page.keyboard.press("Enter");
    expect(await focusedText()).toBe("🗑️ Purge old data");
    await page.keyboard.press("Enter");
    expect(await answerConfirm(page, "OK")).toContain("This is IRREVERSIBLE.");
    await toast("Purged 0 rows").waitFor();
    expect(await toast("Purged 0 rows").innerText()).toContain("Audit 0 · Compliance 0 · Print 0");
    await checkedShot(page, "settings-maintenance");
  });

  it("offers only years that are over and have entries, and closes one once", async () => {
    await page.goto(`${server.origin}/settings/fy-closure`);
    // A store begun this year has no year to close: nothing is offered.
    await page.getByText("No financial year to close").waitFor();
    expect(await page.getByRole("button", { name: "📸 Close FY" }).isDisabled()).toBe(true);

    // Rent paid last year: that year, and no earlier one, can be closed.
    const now = new Date();
    const first = (now.getMonth() >= 3 ? now.getFullYear() : now.getFullYear() - 1) - 1;
    const fy = `${first}-${String((first + 1) % 100).padStart(2, "0")}`;
    await callOk(server, "create_expense", {
      input: {
        expense_date: `${first}-06-15`,
        category: "RENT",
        description: "Shop rent",
        amount: "100",
        payment_mode: "CASH",
        payment_ref: null,
        notes: null,
      },
    });
    await page.reload();
    const year = page.getByRole("combobox", { name: /^Financial year/ });
    await expect.poll(() => page.evaluate(() => document.activeElement?.id)).toBe("s-financial-year");
    expect(await year.locator("option").allTextContents()).toEqual([fy]);
    expect(await year.inputValue()).toBe(fy);
    await page.keyboard.press("Enter");
    await page.keyboard.type("First close");
    await page.keyboard.press("Enter");
    expect(await focusedText()).toBe("📸 Close FY");
    await page.keyboard.press("Enter");
    const question = await answerConfirm(page, "OK");
    expect(question).toContain(`Close FY ${fy}?`);
    await toast(`FY ${fy} closed`).waitFor();
    await page.getByRole("cell", { name: "First close" }).waitFor();
    expect(await page.getByLabel("Notes").inputValue()).toBe("");

    // Closed for good: it is offered no more.
    await page.getByText("No financial year to close").waitFor();
    expect(await page.getByRole("button", { name: "📸 Close FY" }).isDisabled()).toBe(true);
    await checkedShot(page, "settings-fy-closure");
  });

  it("adds an asset by keyboard and disposes of it", async () => {
    await page.goto(`${server.origin}/settings/assets`);
    await page.getByText("No assets registered").waitFor();
    await expect.poll(focusedText).toBe("+ New asset");
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "New asset" }).waitFor();
    await page.keyboard.type("Counter PC");
    await page.keyboard.press("Enter"); // category
    await page.keyboard.press("Enter"); // purchase date
    await page.keyboard.press("Enter"); // cost
    await page.keyboard.type("45000.50");
    for (let i = 0; i < 5; i++) await page.keyboard.press("Enter"); // dep %, location, serial, notes, Create
    expect(await focusedText()).toBe("Create");
    await page.keyboard.press("Enter");
    await toast("Asset added").waitFor();
    await page.getByRole("cell", { name: "Counter PC" }).waitFor();
    expect(await page.getByText("₹ 45,000.50 purchase cost").isVisible()).toBe(true);
    expect(await page.getByText("1 active").isVisible()).toBe(true);
    await checkedShot(page, "settings-assets");

    await page.getByRole("button", { name: "Dispose" }).focus();
    await page.keyboard.press("Enter");
    expect(await answerConfirm(page, "OK")).toContain("Mark Counter PC as disposed?");
    await toast("Asset disposed").waitFor();
    await page.getByText("Disposed", { exact: true }).waitFor();
  });
});
