// The WhatsApp, e-mail and e-invoice settings against the real backend in
// headless Chromium: WhatsApp against an HTTPS stub of our own on 127.0.0.1
// (test CA through TAMRO_TEST_CA_FILE), the e-mail settings against
// python3-aiosmtpd on loopback when it is installed, the e-invoice settings
// with their checks. Secrets are write-only: a blank one on a re-save keeps
// the stored one.

import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer, type Server as HttpsServer } from "node:https";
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
  startServe,
  type BrowserSession,
  type Server,
} from "./harness";
import { HAS_SMTP_SERVER, makeCerts, startMailServer } from "./stubs";

let server: Server;
let session: BrowserSession;
let page: Page;
let certDir: string;
let stub: HttpsServer;
const stubSeen: { method: string; path: string; auth: string; body: string }[] = [];

beforeAll(async () => {
  certDir = mkdtempSync(join(tmpdir(), "tamro-certs-"));
  const certs = makeCerts(certDir);
  stub = createServer({ key: readFileSync(certs.key), cert: readFileSync(certs.cert) }, (req, res) => {
    let body = "";
    req.on("data", (d) => (body += String(d)));
    req.on("end", () => {
      stubSeen.push({ method: req.method ?? "", path: req.url ?? "", auth: String(req.headers.authorization ?? ""), body });
      res.setHeader("Content-Type", "application/json");
      if (req.url?.endsWith("/me")) res.end(JSON.stringify({ id: "1", name: "Apna Medical" }));
      else res.end(JSON.stringify({ messages: [{ id: "wamid.TEST123" }] }));
    });
  });
  await new Promise<void>((r) => stub.listen(0, "127.0.0.1", r));
  const port = (stub.address() as { port: number }).port;
  server = await startServe({
    env: { TAMRO_TEST_WHATSAPP_BASE: `https://127.0.0.1:${port}`, TAMRO_TEST_CA_FILE: certs.ca },
  });
  session = await launchBrowser();
  page = session.page;
  page.setDefaultTimeout(10_000);
  await setUpStoreAndSignIn(server, page);
}, 60_000);

afterEach(async (ctx) => {
  await keepFailedPage(page, "settings-integrations", ctx.task.result?.state === "fail");
});

afterAll(async () => {
  await session?.close();
  await server?.stop();
  await new Promise((r) => stub?.close(r));
  rmSync(certDir, { recursive: true, force: true });
});

const toast = (text: string | RegExp) => page.locator("[data-sonner-toast]").filter({ hasText: text });
const focusedLabel = () =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    const label = el?.id ? document.querySelector(`label[for="${el.id}"]`) : null;
    return (label?.textContent ?? el?.innerText ?? "").trim();
  });

describe("WhatsApp", () => {
  it("saves, tests and sends through the messaging API; a blank token on a re-save keeps the stored one", async () => {
    await page.goto(`${server.origin}/settings/whatsapp`);
    await page.getByText("Not configured").waitFor();
    await expect.poll(focusedLabel).toBe("Permanent access token*");
    await page.keyboard.type("EAAG-token-1");
    await page.keyboard.press("Enter");
    await page.keyboard.type("109876543210");
    await page.keyboard.press("Enter", { delay: 0 });
    await page.keyboard.press("Enter");
    await page.keyboard.type("Apna Medical · 98765 43210");
    await page.keyboard.press("Enter");
    expect(await focusedLabel()).toBe("💾 Save credentials");
    await page.keyboard.press("Enter");
    await toast("Configuration saved").waitFor();
    await page.getByText("Configured · not tested").waitFor();
    expect(await page.getByLabel("Permanent access token").inputValue()).toBe("");

    await page.getByRole("button", { name: "🔍 Test connection" }).focus();
    await page.keyboard.press("Enter");
    await toast("Connected to Meta Graph API").waitFor();
    await page.getByText("Verified", { exact: true }).waitFor();
    expect(stubSeen.at(-1)).toMatchObject({ method: "GET", auth: "Bearer EAAG-token-1" });

    await page.getByLabel("Recipient phone").focus();
    await page.keyboard.type("98765 43210");
    await page.getByLabel("Body parameters (split by |)").fill("a| |b|");
    await page.getByRole("button", { name: "💬 Send test" }).focus();
    await page.keyboard.press("Enter");
    await toast("Message sent").waitFor();
    expect(await toast("Message sent").innerText()).toContain("Message ID: wamid.TEST123");
    const sent = JSON.parse(stubSeen.at(-1)!.body);
    expect(sent.to).toBe("919876543210");
    expect(sent.template.components[0].parameters.map((p: { text: string }) => p.text)).toEqual(["a", "b"]);
    await checkedShot(page, "settings-whatsapp");

    // A re-save with the token left blank keeps the stored token.
    await page.getByLabel("Phone-number ID").fill("109876543210");
    await page.getByRole("button", { name: "💾 Save credentials" }).click();
    await toast("Configuration saved").last().waitFor();
    await page.getByText("Configured · not tested").waitFor();
    await page.getByRole("button", { name: "🔍 Test connection" }).click();
    await toast("Connected to Meta Graph API").last().waitFor();
    expect(stubSeen.at(-1)!.auth).toBe("Bearer EAAG-token-1");

    await page.getByRole("button", { name: "Clear configuration" }).click();
    expect(await answerConfirm(page, "OK")).toContain("Remove the saved WhatsApp credentials?");
    await toast("WhatsApp configuration removed").waitFor();
    await page.getByText("Not configured").waitFor();
    for (const label of ["Permanent access token", "Phone-number ID", "Sender label (shown in Tamro only)"]) {
      expect(await page.getByLabel(label).inputValue()).toBe("");
    }
  });
});

describe("e-invoice", () => {
  it("checks the form, upper-cases the GSTIN and keeps the sandbox box on clearing", async () => {
    await page.goto(`${server.origin}/settings/einvoice`);
    await expect.poll(focusedLabel).toBe("Base URL*");
    await page.keyboard.type("http://gsp.test/api");
    await page.getByLabel("Access token / API key").fill("gsp-token");
    await page.getByLabel("Seller GSTIN (15 chars)").fill("27abcde1234f1z");
    expect(await page.getByLabel("Seller GSTIN (15 chars)").inputValue()).toBe("27ABCDE1234F1Z");
    await page.getByRole("button", { name: "💾 Save settings" }).click();
    await toast("GSTIN must be exactly 15 characters").waitFor();
    await page.getByLabel("Seller GSTIN (15 chars)").press("End");
    await page.keyboard.type("5");
    await page.getByRole("button", { name: "💾 Save settings" }).click();
    await toast("Base URL must start with https://").waitFor();
    await page.getByLabel("Base URL").fill("https://gsp.test/api");
    await page.getByRole("button", { name: "💾 Save settings" }).click();
    await toast("E-invoice configuration saved").waitFor();
    await page.getByText("Sandbox", { exact: true }).waitFor();
    const status = await callOk<{ gstin: string; sandbox: boolean }>(server, "einvoice_status");
    expect(status).toMatchObject({ gstin: "27ABCDE1234F1Z5", sandbox: true });
    await checkedShot(page, "settings-einvoice");

    await page.getByRole("button", { name: "Clear configuration" }).click();
    expect(await answerConfirm(page, "OK")).toContain("Remove saved e-invoice credentials?");
    await toast("E-invoice configuration removed").waitFor();
    expect(await page.getByLabel("Base URL").inputValue()).toBe("");
    expect(await page.getByLabel("This is a sandbox endpoint (cosmetic — for the badge above)").isChecked()).toBe(true);
  });
});

describe.skipIf(!HAS_SMTP_SERVER)("e-mail (SMTP)", () => {
  let mail: Awaited<ReturnType<typeof startMailServer>>;

  beforeAll(async () => {
    const inbox = join(certDir, "inbox");
    mkdirSync(inbox);
    mail = await startMailServer(inbox, { cert: join(certDir, "server.pem"), key: join(certDir, "server.key") }, "shop", "pw");
  });
  afterAll(async () => {
    await mail?.stop();
  });

  it("a preset fills host, port and TLS only; save, test and a test mail; a blank re-save keeps the login; clearing forgets it", async () => {
    await page.goto(`${server.origin}/settings/smtp`);
    await page.getByLabel("From email").fill("shop@apna.test");
    await page.getByRole("button", { name: "Gmail (SSL)" }).click();
    expect(await page.getByLabel("Port").inputValue()).toBe("465");
    expect(await page.getByLabel("TLS mode").inputValue()).toBe("SSL");
    expect(await page.getByLabel("From email").inputValue()).toBe("shop@apna.test");

    await page.getByLabel("SMTP host").fill("127.0.0.1");
    await page.getByLabel("Port").fill(String(mail.port));
    await page.getByLabel("TLS mode").selectOption("NONE");
    await page.getByRole("button", { name: "💾 Save credentials" }).click();
    await toast("Username and password are required the first time").waitFor();
    await page.getByLabel("Username").fill("shop");
    await page.getByLabel("Password / App password").fill("pw");
    await page.getByRole("button", { name: "💾 Save credentials" }).click();
    await toast("SMTP configuration saved").waitFor();
    await page.getByText("Configured · not tested").waitFor();

    await page.getByRole("button", { name: "🔍 Test connection" }).click();
    await toast("Connection successful").waitFor();
    await page.getByText("Verified", { exact: true }).waitFor();

    await page.getByLabel("To", { exact: true }).fill("owner@apna.test");
    await page.getByRole("button", { name: "📧 Send test" }).click();
    await toast("Email sent").waitFor();
    await expect.poll(() => mail.messages().length).toBe(1);
    const sent = mail.messages()[0];
    expect(sent.rcpt_tos).toEqual(["owner@apna.test"]);
    expect(sent.headers.Subject).toBe("Test email from Tamro");
    await checkedShot(page, "settings-smtp");

    // A re-save with the login left blank keeps it: the server still accepts the stored one.
    await page.getByLabel("Username").fill("");
    await page.getByLabel("Password / App password").fill("");
    await page.getByRole("button", { name: "💾 Save credentials" }).click();
    await toast("SMTP configuration saved").last().waitFor();
    await page.getByText("Configured · not tested").waitFor();
    await page.getByRole("button", { name: "🔍 Test connection" }).click();
    await toast("Connection successful").last().waitFor();
    await page.getByText("Verified", { exact: true }).waitFor();

    // Clearing asks first, then forgets the server and the login: the form is empty again.
    await page.getByRole("button", { name: "Clear configuration" }).focus();
    await page.keyboard.press("Enter");
    expect(await answerConfirm(page, "OK")).toContain("Remove the saved SMTP credentials?");
    await toast("SMTP configuration removed").waitFor();
    await page.getByText("Not configured", { exact: true }).waitFor();
    for (const label of ["SMTP host", "Username", "From email"]) expect(await page.getByLabel(label).inputValue()).toBe("");
    expect(await callOk(server, "smtp_status")).toMatchObject({ configured: false, host: null, username_masked: null });
  });
});
