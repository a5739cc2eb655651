// The help page against the real backend in headless Chromium: the manual's
// sections in order, jumping to a section from the contents by keyboard, and
// saving the manual PDF through the page's save dialog (cancelled, written,
// refused).

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  checkedShot,
  keepFailedPage,
  launchBrowser,
  setUpStoreAndSignIn,
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";

const TITLES = [
  "पहली बार सेटअप (Setup)",
  "लॉगिन करना",
  "प्रोडक्ट (दवा) बनाना",
  "कस्टमर, सप्लायर, डॉक्टर, रैक बनाना",
  "नया बिल बनाना (सबसे ज़रूरी!)",
  "कस्टमर से माल वापसी (Sales Return)",
  "कस्टमर का खाता (उधार) manage करना",
  "लेजर (खाता-बही) कहाँ देखें",
  "माल आना — GRN / Stock Inward",
  "Purchase Order (PO) और Auto-PO",
  "सप्लायर को माल वापस (Purchase Return)",
  "पुराना स्टॉक चढ़ाना (Opening Stock)",
  "Stock Adjustment (टूट-फूट, गिनती का फ़र्क़)",
  "Expiry stock कैसे manage करें",
  "Receipts, Payments, Expenses, Journal",
  "Post-Dated Cheque (PDC)",
  "Reports — कौन सी report कब देखें",
  "Estimate (कच्चा बिल) और Delivery Challan",
  "Printer सेट करना",
  "WhatsApp, Email, E-invoice, E-way bill",
  "Backup और Restore (डेटा की हिफ़ाज़त)",
  "Keyboard shortcuts (काम तेज़ करें)",
];

let server: Server;
let session: BrowserSession;
let page: Page;
let outDir: string;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), "tamro-help-"));
  server = await startServe();
  session = await launchBrowser();
  page = session.page;
  await setUpStoreAndSignIn(server, page);
  await page.goto(`${server.origin}/help`);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "help", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  rmSync(outDir, { recursive: true, force: true });
});

const toast = (text: string) => page.locator("[data-sonner-toast]").filter({ hasText: text });

/** Answers the save prompt: Cancel, a path typed over the offer, or Enter on what is offered. */
async function saveVia(choice: { path: string } | "cancel" | "offered") {
  // The last save's notice lies over the header's buttons (and a pointer resting on it keeps it open): use the keyboard.
  await page.getByRole("button", { name: "📄 Download PDF" }).press("Enter");
  const dialog = page.getByRole("dialog");
  const field = dialog.getByLabel("File path");
  expect(await field.inputValue()).toBe(join(server.exportFolder, "Tamro-User-Manual.pdf"));
  if (choice === "cancel") {
    await dialog.getByRole("button", { name: "Cancel" }).click();
  } else if (choice === "offered") {
    await field.press("Enter");
  } else {
    await field.fill(choice.path);
    await dialog.getByRole("button", { name: "OK" }).click();
  }
  await dialog.waitFor({ state: "detached" });
}

describe("help page", () => {
  it("shows the 22 sections numbered in order, and the contents jump to one by keyboard", async () => {
    const main = page.getByRole("main");
    await expect
      .poll(() => main.getByRole("heading", { level: 2 }).allInnerTexts())
      .toEqual(["विषय-सूची — जिस काम की मदद चाहिए उस पर click करें", ...TITLES.map((t, i) => expect.stringMatching(new RegExp(`^${i + 1}\\. \\S+ ${t.replace(/[()!]/g, "\\$&")}$`)))]);

    // A section without tips has no tips box; one with tips shows each after the bulb.
    expect(await page.locator("#login").innerText()).not.toContain("💡");
    expect(await page.locator("#billing").innerText()).toContain("💡");

    // A middle section's top meets the top of the view, and so does the last one's.
    const before = page.url();
    const contents = page.getByRole("navigation", { name: "Manual contents" });
    const top = (id: string) => page.locator(`#${id}`).evaluate((el) => Math.round(el.getBoundingClientRect().top));
    for (const [name, id, under] of [[/GRN/, "grn", 40], [/Keyboard shortcuts/, "shortcuts", 40]] as const) {
      await contents.getByRole("link", { name }).focus();
      await page.keyboard.press("Enter");
      await expect.poll(() => page.locator(`#${id}`).evaluate((el) => el === document.activeElement)).toBe(true);
      await expect.poll(() => top(id), { timeout: 5_000 }).toBeLessThan(under);
      expect(await top(id)).toBeGreaterThanOrEqual(0);
    }
    expect(page.url()).toBe(before);
    await checkedShot(page, "help-shortcuts");
  });

  it("prints the section cards without the contents and the closing line", async () => {
    await page.emulateMedia({ media: "print" });
    try {
      expect(await page.getByRole("navigation", { name: "Manual contents" }).isVisible()).toBe(false);
      expect(await page.getByText("कोई सवाल रह गया?").isVisible()).toBe(false);
      expect(await page.locator("#setup").isVisible()).toBe(true);
      expect(await page.locator("#shortcuts").isVisible()).toBe(true);
    } finally {
      await page.emulateMedia({ media: "screen" });
    }
  });

  it("saves the manual PDF where the user chose, says nothing when cancelled, and reports a refused path", async () => {
    await saveVia("cancel");
    expect(await page.locator("[data-sonner-toast]").count()).toBe(0);

    const target = join(outDir, "manual.pdf");
    await saveVia({ path: target });
    await toast("Manual saved").waitFor();
    expect(await toast("Manual saved").innerText()).toContain(target);
    expect(readFileSync(target).subarray(0, 5).toString()).toBe("%PDF-");
    // The same bytes as the program writes when asked directly.
    const copy = join(outDir, "copy.pdf");
    expect((await server.call("save_user_manual_pdf", { targetPath: copy })).ok).toBe(true);
    expect(readFileSync(target).equals(readFileSync(copy))).toBe(true);

    await saveVia({ path: join(outDir, "no-such-folder", "manual.pdf") });
    await toast("Could not save PDF").waitFor();
  });

  it("offers a full path in the user's Documents folder, and a bare name typed goes there too; the notice names the full path", async () => {
    const offered = join(server.exportFolder, "Tamro-User-Manual.pdf");
    await saveVia("offered");
    await expect.poll(() => toast("Manual saved").filter({ hasText: offered }).count()).toBe(1);
    expect(readFileSync(offered).subarray(0, 5).toString()).toBe("%PDF-");

    const typed = join(server.exportFolder, "my-manual.pdf");
    await saveVia({ path: "my-manual.pdf" });
    await expect.poll(() => toast("Manual saved").filter({ hasText: typed }).count()).toBe(1);
    expect(readFileSync(typed).subarray(0, 5).toString()).toBe("%PDF-");
  });
});
