// The page against the real backend: a new store set up through the wizard,
// sign-in, the shell's navigation and keyboard, the scanner, the product
// picker and the unsaved-changes guard, in headless Chromium.

import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { checkedShot, launchBrowser, OUTPUT_DIR, scannerBurst, shownReason, startServe, type BrowserSession, type Server } from "./harness";

let server: Server;
let session: BrowserSession;
let page: Page;
const cspViolations: string[] = [];
const pageErrors: string[] = [];
const invoked: string[] = [];
const timings: Record<string, string> = {};

/** Every screen the steps stop at is photographed and passes the axe check. */
async function shot(name: string) {
  await checkedShot(page, name);
}

/** Types like a barcode scanner: a few milliseconds between keys. */
async function scan(code: string, withEnter = true) {
  await page.keyboard.type(code, { delay: 4 });
  if (withEnter) await page.keyboard.press("Enter");
}

function toast(text: string | RegExp) {
  return page.locator("[data-sonner-toast]").filter({ hasText: text });
}

async function heading(): Promise<string> {
  return (await page.locator("main h1").first().textContent())?.trim() ?? "";
}

function watch(p: Page) {
  p.on("pageerror", (e) => pageErrors.push(e.message));
  p.on("console", (m) => {
    if (m.type() === "log" && m.text().startsWith("CSP ")) cspViolations.push(m.text());
  });
  p.on("request", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
}

beforeAll(async () => {
  mkdirSync(OUTPUT_DIR, { recursive: true });
  session = await launchBrowser();
  await session.context.addInitScript(() =>
    document.addEventListener("securitypolicyviolation", (e) =>
      console.log(`CSP ${e.violatedDirective} ${e.blockedURI} ${e.sourceFile}:${e.lineNumber}`),
    ),
  );
  page = session.page;
  // A step that cannot happen fails in seconds, not half a minute.
  page.setDefaultTimeout(8_000);
  watch(page);
  server = await startServe();
  await page.goto(server.url);
});

// The page as it stood when a step failed, for whoever reads the failure.
afterEach(async (ctx) => {
  if (ctx.task.result?.state === "fail" && page) {
    await page.screenshot({ path: join(OUTPUT_DIR, "FAILED.png") }).catch(() => {});
    console.log(`failed at ${page.url()}:\n${(await page.locator("body").innerText().catch(() => "")).slice(0, 1500)}`);
  }
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  // Figures for the report; nothing is asserted on them.
  console.log(`timings: ${JSON.stringify(timings, null, 2)}`);
  writeFileSync(join(OUTPUT_DIR, "timings.json"), `${JSON.stringify(timings, null, 2)}\n`);
});

describe("an address without the key", () => {
  it.each([
    ["a bookmark or a new tab, without the key", "/sales/new"],
    ["a key from an earlier start", "/?token=from-an-earlier-start-0000"],
  ])("%s gets the server's plain page naming the address to open", async (_, path) => {
    const tab = await session.context.newPage();
    try {
      await tab.goto(`${server.origin}${path}`);
      await tab.getByRole("heading", { name: "This address lacks the key" }).waitFor();
      expect(new URL(tab.url()).pathname).toBe("/api/key-missing");
      expect(await tab.locator("body").innerText()).toContain(
        "Open the address that tamro serve printed, or use the Tamro window.",
      );
      expect(await tab.getByText("Failed to load app state").count()).toBe(0);
      await checkedShot(tab, "00-key-missing");
    } finally {
      await tab.close();
    }
  });
});

describe("a new store", () => {
  it("shows the setup wizard at any address, with the token gone from the address bar", async () => {
    await page.getByRole("heading", { name: "Welcome to Tamro" }).waitFor();
    expect(new URL(page.url()).search).toBe("");
    timings["serve start → wizard painted (ms)"] = (performance.now() - server.startedAt).toFixed(0);
    await shot("01-setup-wizard");
    await page.goto(`${server.origin}/sales/new`);
    await page.getByRole("heading", { name: "Welcome to Tamro" }).waitFor();
  });

  it("blocks sending while the form's checks fail, with their messages", async () => {
    const before = invoked.length;
    await page.getByLabel("Phone").fill("12345");
    await page.getByLabel("Branch code").fill("MA IN");
    await page.getByLabel("Store name").press("Enter");
    await expect.poll(() => page.getByText("Store name is required").isVisible()).toBe(true);
    expect(await page.getByText("Invalid phone number").isVisible()).toBe(true);
    expect(await page.getByText("Letters, digits, _ or - only").isVisible()).toBe(true);
    expect(await page.getByText("Full name is required").isVisible()).toBe(true);
    expect(await page.getByText("Password must be at least 4 characters").isVisible()).toBe(true);
    // The first failing field takes the focus.
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("f-store-name");
    expect(invoked.slice(before)).not.toContain("complete_setup");
    await shot("02-setup-wizard-errors");
  });

  it("fills the state code from the GSTIN and revalidates as the user types", async () => {
    await page.getByLabel("GSTIN").fill("27ABCDE1234F1Z5");
    expect(await page.getByLabel("State code").inputValue()).toBe("27");
    await page.getByLabel("Phone").fill("98765 43210");
    await expect.poll(() => page.getByText("Invalid phone number").count()).toBe(0);
  });

  it("saves the store, seeds the catalogue and lands on the sign-in screen at /", async () => {
    await page.getByLabel("Store name").fill("  Apna Medical  ");
    await page.getByLabel("Branch code").fill("MAIN");
    await page.getByLabel("Drug license number").fill("MH-20B-1234");
    await page.getByLabel("Drug license expiry").fill(tomorrow());
    await page.getByLabel("Full name").fill("Asha Rao");
    await page.locator("#f-admin-email").fill("asha@example.in");
    await page.locator("#f-password").fill("secret1");
    await page.getByLabel("Confirm password").fill("secret1");
    await page.getByRole("button", { name: "Save & continue" }).click();
    await toast("Setup complete").waitFor({ timeout: 30_000 });
    expect(await toast(/Welcome, Apna Medical! Loaded \d+ medicines into your catalog\./).count()).toBe(1);
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(new URL(page.url()).pathname).toBe("/");
    expect(invoked).toContain("import_external_catalog");
  });
});

describe("sign-in", () => {
  it("a refusal shows the backend's notification and keeps what was typed", async () => {
    await page.getByLabel("Username").fill("admin");
    await page.getByLabel("Password").fill("wrong-password");
    await page.getByRole("button", { name: "Sign in" }).click();
    await toast("Invalid username or password").waitFor();
    // In the user's words: no kind word in front of the message.
    expect(await page.locator("[data-sonner-toast]").filter({ hasText: /validation/i }).count()).toBe(0);
    expect(await page.getByLabel("Username").inputValue()).toBe("admin");
    expect(await page.getByLabel("Password").inputValue()).toBe("wrong-password");
    await shot("03-sign-in-refused");
  });

  it("a username of spaces is refused on the page", async () => {
    const before = invoked.length;
    await page.getByLabel("Username").fill("   ");
    await page.getByRole("button", { name: "Sign in" }).click();
    await toast("Enter your username").waitFor();
    expect(invoked.slice(before)).not.toContain("login");
  });

  it("the administrator signs in to the shell; Enter in the user name goes on to the password", async () => {
    const before = invoked.length;
    await page.getByLabel("Username").fill("admin");
    await page.getByLabel("Username").press("Enter");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("name"))).toBe("password");
    expect(invoked.slice(before)).not.toContain("login");
    await page.keyboard.type("secret1");
    await page.keyboard.press("Enter");
    await toast("Welcome back, Asha Rao").waitFor();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    expect(await heading()).toBe("Apna Medical");
    expect(await page.getByText("@admin · admin").isVisible()).toBe(true);
    expect(await page.getByTestId("version-line").textContent()).toMatch(/^v\d+\.\d+\.\d+ · Beta$/);
    await shot("04-landing");
  });

  it("shows the drug-licence strip for a licence expiring tomorrow, in red, singular", async () => {
    const strip = page.getByRole("alert").filter({ hasText: "Drug license expires in 1 day" });
    await strip.waitFor();
    const [y, m, d] = tomorrow().split("-");
    expect(await strip.textContent()).toContain(`— DL no. MH-20B-1234, expires ${d}/${m}/${y}`);
    expect(await strip.getAttribute("data-tone")).toBe("red");
  });
});

describe("the shell", () => {
  const SIDEBAR: [string, string, string][] = [
    ["Sales", "/sales", "Sales"],
    ["Purchase", "/purchase", "Purchase / GRN"],
    ["Masters", "/masters", "Masters"],
    ["Inventory", "/inventory", "Inventory"],
    ["Reports", "/reports", "Reports"],
    ["Settings", "/settings", "Settings"],
    ["📖 Help / Manual", "/help", "Tamro — User Manual (उपयोग पुस्तिका)"],
    ["Dashboard", "/", "Apna Medical"],
  ];

  it.each(SIDEBAR)("the sidebar entry %s opens %s", async (label, path, title) => {
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: label }).click();
    await expect.poll(() => new URL(page.url()).pathname).toBe(path);
    await expect.poll(heading).toBe(title);
    const active = page.getByRole("navigation", { name: "Main" }).locator(`a[aria-current="page"]`);
    expect(await active.textContent()).toContain(label);
    // Each area's first screen (or its waiting page) passes the axe check.
    if (path !== "/") await shot(`05-sidebar${path.replaceAll("/", "-")}`);
  });

  const KEYS: [string, string, string][] = [
    ["F1", "/sales/new", "New sale"],
    ["F2", "/purchase/po/new", "New purchase order"],
    ["F3", "/purchase/auto-po", "Auto purchase order"],
    ["F4", "/masters/products", "Products"],
    ["F7", "/purchase", "Purchase / GRN"],
    ["F9", "/reports", "Reports"],
    ["F11", "/masters", "Masters"],
    ["F12", "/inventory", "Inventory"],
    ["F10", "/", "Apna Medical"],
  ];

  it.each(KEYS)("%s opens %s", async (key, path, title) => {
    await page.keyboard.press(key);
    await expect.poll(() => new URL(page.url()).pathname).toBe(path);
    await expect.poll(heading).toBe(title);
  });

  it("a function key works from inside a field; with Shift it does nothing", async () => {
    await page.goto(`${server.origin}/tools/scanner`);
    await page.getByLabel("Note").click();
    await page.keyboard.press("Shift+F1");
    expect(new URL(page.url()).pathname).toBe("/tools/scanner");
    await page.keyboard.press("F1");
    await expect.poll(() => new URL(page.url()).pathname).toBe("/sales/new");
  });

  it("a reload on a deep route draws that route; an unknown one shows Page not found in the shell", async () => {
    await page.goto(`${server.origin}/settings/backup`);
    await expect.poll(heading).toBe("Backup & restore");
    await page.goto(`${server.origin}/no/such/screen`);
    await page.getByRole("heading", { name: "Page not found" }).waitFor();
    expect(await page.getByRole("navigation", { name: "Main" }).isVisible()).toBe(true);
    await shot("06-not-found");
    await page.getByRole("link", { name: "← Go home" }).click();
    await expect.poll(heading).toBe("Apna Medical");
  });
});

describe("scanner test screen", () => {
  const BARCODE = "8901234567897";

  beforeAll(async () => {
    const made = await server.call("create_product", {
      input: {
        name: "Zenflox 200 Tablet",
        generic_name: "Ofloxacin",
        manufacturer: "Acme Pharma",
        hsn_code: "3004",
        gst_rate: "12",
        schedule: "H",
        is_narcotic: false,
        is_refrigerated: false,
        pack_label: "strip of 10 tablets",
        base_unit: "tab",
        pack_unit: "strip",
        conv_pack_to_base: 10,
        box_unit: null,
        conv_box_to_base: null,
        reorder_level_base: null,
        default_rack_id: null,
        default_supplier_id: null,
        barcode: BARCODE,
        is_active: true,
        notes: null,
      },
    });
    expect(made.ok).toBe(true);
  });

  it("a scan at scanner speed, ended by Enter, adds the product", async () => {
    await page.getByRole("link", { name: /Scanner test/ }).click();
    await expect.poll(heading).toBe("Scanner test");
    const box = page.getByLabel("Scan barcode");
    await expect.poll(() => box.evaluate((el) => el === document.activeElement)).toBe(true);
    const t0 = performance.now();
    await scan(BARCODE);
    await page.getByText("✓ Zenflox 200 Tablet").waitFor();
    timings["scan → line shown (ms)"] = (performance.now() - t0).toFixed(0);
    expect(await page.getByText("added · qty 1").isVisible()).toBe(true);
    expect(await page.getByLabel("Qty of Zenflox 200 Tablet").inputValue()).toBe("1");
  });

  it("a scanner without Enter is submitted after the keys go quiet; the same product adds one", async () => {
    await scannerBurst(page, BARCODE);
    await expect.poll(() => page.getByLabel("Qty of Zenflox 200 Tablet").inputValue()).toBe("2");
    expect(await page.getByLabel("Scan barcode").inputValue()).toBe("");
  });

  it("a code typed by hand into the box waits for Enter", async () => {
    await page.keyboard.type(BARCODE, { delay: 70 });
    await page.waitForTimeout(500);
    expect(await page.getByLabel("Scan barcode").inputValue()).toBe(BARCODE);
    expect(await page.getByLabel("Qty of Zenflox 200 Tablet").inputValue()).toBe("2");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByLabel("Qty of Zenflox 200 Tablet").inputValue()).toBe("3");
  });

  it("an unknown code says so", async () => {
    await scan("0000111122");
    await page.getByText("✕ No product matches barcode 0000111122").waitFor();
  });

  it("with no field focused, the keystroke buffer takes a scan; slow typing is ignored", async () => {
    await page.getByLabel("Scan mode").uncheck();
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.type(BARCODE, { delay: 120 });
    await page.keyboard.press("Enter");
    await page.waitForTimeout(200);
    expect(await page.getByLabel("Qty of Zenflox 200 Tablet").inputValue()).toBe("3");
    // The buffer times the keys itself: stamped 4 ms apart, a loaded machine cannot split them.
    await scannerBurst(page, BARCODE, true);
    await expect.poll(() => page.getByLabel("Qty of Zenflox 200 Tablet").inputValue()).toBe("4");
    await page.keyboard.press("F6");
    expect(await page.getByLabel("Scan mode").isChecked()).toBe(true);
    await expect.poll(() => page.getByLabel("Scan barcode").evaluate((el) => el === document.activeElement)).toBe(true);
    await shot("07-scanner");
  });

  it("Enter moves through the form to its button, and the form's checks block adding", async () => {
    await page.getByLabel("Quantity").fill("0");
    await page.getByLabel("Quantity").press("Enter");
    expect(await page.evaluate(() => document.activeElement?.id)).toBe("f-note");
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Add line");
    await page.keyboard.press("Enter");
    await page.getByText("Choose a product").waitFor();
    expect(await page.getByText("Quantity must be at least 1").isVisible()).toBe(true);
    expect(await page.getByRole("row").count()).toBe(2);
  });

  it("the product picker finds by type-ahead, chooses with the keyboard, and restores the name on leaving", async () => {
    const picker = page.getByRole("combobox", { name: "Product" });
    await picker.click();
    await picker.pressSequentially("zenf", { delay: 30 });
    await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name: /Zenflox 200 Tablet/ }).waitFor();
    expect(await page.getByRole("option").first().textContent()).toContain("HSN 3004 · 12%");
    await shot("08-product-picker");
    await picker.press("ArrowDown");
    await picker.press("Enter");
    expect(await picker.inputValue()).toBe("Zenflox 200 Tablet");
    await picker.fill("something else");
    await page.getByLabel("Quantity").click();
    await expect.poll(() => picker.inputValue()).toBe("Zenflox 200 Tablet");
    await page.getByLabel("Quantity").fill("2");
    await page.getByRole("button", { name: "Add line" }).click();
    await expect.poll(() => page.getByRole("row").count()).toBe(3);
  });

  it("Enter walks product → quantity → note → Add line; only the product field searches", async () => {
    const picker = page.getByRole("combobox", { name: "Product" });
    const focused = () => page.evaluate(() => document.activeElement?.id || document.activeElement?.textContent);
    await picker.click();
    await picker.pressSequentially("zenf", { delay: 30 });
    await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name: /Zenflox/ }).waitFor();
    await page.keyboard.press("Enter");
    await expect.poll(focused).toBe("f-quantity");
    expect(await picker.inputValue()).toBe("Zenflox 200 Tablet");
    await page.keyboard.type("3");
    expect(await page.getByLabel("Quantity").inputValue()).toBe("3");
    expect(await page.getByRole("listbox").count()).toBe(0);
    await page.keyboard.press("Enter");
    expect(await focused()).toBe("f-note");
    await page.keyboard.type("by hand");
    await page.keyboard.press("Enter");
    expect(await focused()).toBe("Add line");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByRole("row").count()).toBe(4);
    expect(await page.getByRole("row").last().textContent()).toContain("by hand");
    expect(await page.getByLabel("Qty of Zenflox 200 Tablet").last().inputValue()).toBe("3");
    // Ready for the next line, and Enter on a chosen product never adds one by itself.
    await expect.poll(focused).toBe("f-product");
    await picker.pressSequentially("zenf", { delay: 30 });
    await page.locator(`[role=listbox][aria-busy="false"]`).getByRole("option", { name: /Zenflox/ }).waitFor();
    await page.keyboard.press("Enter");
    await picker.focus();
    await page.keyboard.press("Escape");
    await page.keyboard.press("Enter");
    await expect.poll(focused).toBe("f-quantity");
    expect(await page.getByRole("row").count()).toBe(4);
  });

  it("the compose dialog offers the mail program, its Send disabled until SMTP is set up", async () => {
    await page.getByRole("button", { name: "✉️ Email list" }).click();
    const dialog = page.getByRole("dialog", { name: "📧 Compose email" });
    await dialog.waitFor();
    expect(await dialog.getByLabel("Subject").inputValue()).toBe("Scanned items");
    expect(await dialog.getByLabel("Body").inputValue()).toContain("Zenflox 200 Tablet × 4");
    expect(await dialog.getByLabel("Body").inputValue()).toMatch(/\nRegards,\nApna Medical$/);
    const send = dialog.getByRole("button", { name: "📤 Send" });
    await expect.poll(() => send.getAttribute("title")).toBe("Configure SMTP first");
    expect(await send.isDisabled()).toBe(true);
    expect(await shownReason(send, { beside: false })).toMatch(/^SMTP is not configured\. Configure it in Settings → Email \(SMTP\)/);
    await shot("09-compose-email");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
  });
});

describe("the unsaved-changes guard", () => {
  function confirmDialog() {
    return page.getByRole("alertdialog");
  }

  it("asks before a sidebar link leaves the dirty screen; Cancel stays", async () => {
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Reports" }).click();
    await confirmDialog().waitFor();
    expect(await confirmDialog().textContent()).toContain(
      "You have an unsaved scan list.\n\nLeave this screen and discard it?",
    );
    await shot("10-leave-question");
    await confirmDialog().getByRole("button", { name: "Cancel" }).click();
    expect(new URL(page.url()).pathname).toBe("/tools/scanner");
    expect(await page.getByRole("row").count()).toBe(4);
  });

  it("asks before a link in the page or the browser's Back leaves", async () => {
    for (const leave of [
      () => page.getByRole("link", { name: "Update license →" }).click(),
      () => page.goBack(),
    ]) {
      await leave();
      await confirmDialog().waitFor();
      await confirmDialog().getByRole("button", { name: "Cancel" }).click();
      await confirmDialog().waitFor({ state: "detached" });
      expect(new URL(page.url()).pathname).toBe("/tools/scanner");
      expect(await page.getByRole("row").count()).toBe(4);
    }
  });

  it("asks before a function key leaves; OK goes and the list is gone", async () => {
    await page.keyboard.press("F10");
    await confirmDialog().waitFor();
    await confirmDialog().getByRole("button", { name: "OK" }).click();
    await expect.poll(heading).toBe("Apna Medical");
    await page.getByRole("link", { name: /Scanner test/ }).click();
    await page.getByText("Nothing scanned yet").waitFor();
    // A clean screen is left without a question.
    await page.getByRole("navigation", { name: "Main" }).getByRole("link", { name: "Sales" }).click();
    await expect.poll(heading).toBe("Sales");
    expect(await confirmDialog().count()).toBe(0);
  });
});

describe("the staged-restore strip", () => {
  it("shows a restore staged elsewhere; Cancel takes it away", async () => {
    const backup = join(server.dataDir, "e2e-backup.db");
    expect((await server.call("create_backup", { targetPath: backup })).ok).toBe(true);
    expect((await server.call("stage_restore", { sourcePath: backup })).ok).toBe(true);
    await page.reload();
    const strip = page.getByRole("status").filter({ hasText: "Restore staged." });
    await strip.waitFor();
    expect(await strip.textContent()).toContain("Restart Tamro to apply — your current data will be saved as a safety copy before swap.");
    await shot("12-restore-staged");
    await strip.getByRole("button", { name: "Cancel" }).click();
    await toast("Pending restore cancelled").waitFor();
    await strip.waitFor({ state: "detached" });
    expect((await server.call("pending_restore")).value).toBeNull();
  });
});

describe("sign-out and start-up time", () => {
  it("signs out to the sign-in screen", async () => {
    await page.getByRole("button", { name: "Logout" }).click();
    await toast("Signed out").waitFor();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    expect(await page.getByLabel("Username").inputValue()).toBe("");
  });

  it("from serve start to the sign-in screen painted", async () => {
    const dataDir = server.dataDir;
    await server.stop({ keepData: true });
    const again = await startServe({ dataDir });
    try {
      await page.goto(again.url);
      await page.getByRole("heading", { name: "Welcome back" }).waitFor();
      const total = performance.now() - again.startedAt;
      const fcp = await page.evaluate(
        () => performance.getEntriesByName("first-contentful-paint")[0]?.startTime ?? null,
      );
      timings["serve start → address printed (ms)"] = again.startupMs.toFixed(0);
      timings["serve start → sign-in screen painted (ms)"] = total.toFixed(0);
      timings["page first contentful paint (ms)"] = fcp === null ? "n/a" : fcp.toFixed(0);
      await shot("11-sign-in");
    } finally {
      await again.stop();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });

});

describe("an administrator set up without a password", () => {
  let bare: Server;
  afterAll(async () => bare?.stop());

  it("signs in with the password left blank, sets one on the page and lands in the shell", async () => {
    bare = await startServe();
    const setup = await bare.call("complete_setup", {
      input: {
        name: "Apna Medical", code: "MAIN", owner_name: null, address: null, phone: null, email: null, gstin: null,
        state_code: "27", drug_license_no: null, drug_license_expiry: null, admin_username: "admin",
        admin_full_name: "Asha Rao", admin_email: "asha@example.in", admin_password: null,
      },
    });
    expect(setup.ok).toBe(true);
    await page.goto(bare.url);
    await page.getByLabel("Username").fill("admin");
    await page.getByLabel("Username").press("Enter");
    await page.keyboard.press("Enter");
    await toast("Set a password for your account before continuing").waitFor();
    await page.getByRole("heading", { name: "Set a password" }).waitFor();
    expect(await page.evaluate(() => document.activeElement?.getAttribute("name"))).toBe("new-password");
    await shot("12-set-password");

    // The page's own checks come before anything is sent.
    const before = invoked.length;
    await page.keyboard.type("abc");
    await page.getByLabel("Confirm password").fill("abc");
    await page.getByLabel("Confirm password").press("Enter");
    await toast("Password must be at least 4 characters").waitFor();
    await page.getByLabel("New password").fill("newpass1");
    await page.getByLabel("Confirm password").fill("newpass2");
    await page.getByLabel("Confirm password").press("Enter");
    await toast("Passwords don't match").waitFor();
    expect(invoked.slice(before)).not.toContain("set_password");

    await page.getByLabel("Confirm password").fill("newpass1");
    await page.getByLabel("Confirm password").press("Enter");
    await toast("Password set — you're signed in").waitFor();
    await page.getByRole("navigation", { name: "Main" }).waitFor();
    expect(await page.getByText("@admin · admin").isVisible()).toBe(true);

    // The new password is the one that signs in from now on; a blank one no longer asks for a new one.
    await page.getByRole("button", { name: "Logout" }).click();
    await page.getByRole("heading", { name: "Welcome back" }).waitFor();
    await page.getByLabel("Username").fill("admin");
    await page.getByLabel("Password").press("Enter");
    await toast("Invalid username or password").waitFor();
    await page.getByLabel("Password").fill("newpass1");
    await page.getByLabel("Password").press("Enter");
    await page.getByRole("navigation", { name: "Main" }).waitFor();
  });
});

describe("the whole run", () => {
  it("the page broke no security rule and threw nothing", () => {
    expect(cspViolations).toEqual([]);
    expect(pageErrors).toEqual([]);
  });
});

function tomorrow(): string {
  const d = new Date();
  d.setDate(d.getDate() + 1);
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
}
