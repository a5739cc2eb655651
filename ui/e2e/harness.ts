// Starts the real `tamro serve` on a fresh data folder and a headless
// Chromium against it. Nothing is downloaded: the browser is the system's.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type BrowserContext, type Locator, type Page } from "playwright-core";
import { ANSWERED_FILE } from "./replyCoverage";
import { ReplyRecorder } from "./replyTypes";

const HERE = dirname(fileURLToPath(import.meta.url));

export const TAMRO_EXE = process.env.TAMRO_EXE ?? resolve(HERE, "../../build/tamro");
export const CHROMIUM = process.env.TAMRO_CHROMIUM ?? "/usr/bin/chromium";
export const OUTPUT_DIR = resolve(HERE, "../test-output/e2e");

export interface Server {
  /** The address `serve` printed, with its token. */
  url: string;
  origin: string;
  token: string;
  dataDir: string;
  /**
   * The Documents folder of the server's own home folder (a temporary one):
   * where its save prompts offer files.
   */
  exportFolder: string;
  /** Milliseconds from spawn to the printed address. */
  startupMs: number;
  startedAt: number;
  /** Calls a command directly, as the page does. */
  call<T = unknown>(cmd: string, args?: object): Promise<{ ok: boolean; value?: T; error?: unknown }>;
  /** Stops the server; the data folder is removed unless kept or given by the caller. */
  stop(opts?: { keepData?: boolean }): Promise<void>;
}

/**
 * Starts `serve`; `startTimeoutMs` (15 s unless given) bounds the wait for
 * its address: a large store rebuilds its kept balances first. A server that
 * does not answer in time is stopped, never left running.
 */
export async function startServe(
  opts: { dataDir?: string; env?: Record<string, string>; startTimeoutMs?: number; port?: number } = {},
): Promise<Server> {
  const dataDir = opts.dataDir ?? mkdtempSync(join(tmpdir(), "tamro-e2e-"));
  // A home of its own, so nothing a test saves lands in the real user's folders.
  const home = mkdtempSync(join(tmpdir(), "tamro-e2e-home-"));
  const exportFolder = join(home, "Documents");
  mkdirSync(exportFolder);
  const startedAt = performance.now();
  const args = opts.port ? ["serve", "--port", String(opts.port)] : ["serve"];
  const child: ChildProcessWithoutNullStreams = spawn(TAMRO_EXE, args, {
    env: { ...process.env, HOME: home, TAMRO_DATA_DIR: dataDir, TAMRO_LOG: "warn", NO_COLOR: "1", ...opts.env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += String(d)));
  const url = await new Promise<string>((resolveUrl, reject) => {
    let out = "";
    const limit = opts.startTimeoutMs ?? 15_000;
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`serve printed no address in ${limit / 1000} s\n${stderr}`));
    }, limit);
    child.stdout.on("data", (d) => {
      out += String(d);
      const m = /http:\/\/127\.0\.0\.1:\d+\/\?token=\S+/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolveUrl(m[0]);
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`serve exited with ${code}\n${stderr}`));
    });
  });
  const startupMs = performance.now() - startedAt;
  const parsed = new URL(url);
  const token = parsed.searchParams.get("token")!;
  const origin = parsed.origin;
  const server: Server = {
    url,
    origin,
    token,
    dataDir,
    exportFolder,
    startupMs,
    startedAt,
    async call(cmd, args = {}) {
      const res = await fetch(`${origin}/api/invoke/${cmd}`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tamro-Token": token },
        body: JSON.stringify(args),
      });
      return (await res.json()) as { ok: boolean; value?: never; error?: unknown };
    },
    async stop({ keepData = false } = {}) {
      running.delete(server);
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await Promise.race([gone, new Promise((r) => setTimeout(r, 5000))]);
        if (child.exitCode === null) child.kill("SIGKILL");
      }
      if (!opts.dataDir && !keepData) rmSync(dataDir, { recursive: true, force: true });
      rmSync(home, { recursive: true, force: true });
    },
  };
  running.add(server);
  return server;
}

/** The servers this test file started and has not stopped. */
const running = new Set<Server>();

export interface BrowserSession {
  context: BrowserContext;
  page: Page;
  /** How many times the page asked before being unloaded (each answered "Leave"). */
  unloadQuestions: { count: number };
  /** The replies the page received, per command. */
  replies: ReplyRecorder;
  /**
   * Closes the browser, then fails when a reply the page received disagrees
   * with the type its command client method gives it (every disagreement is
   * also listed in test-output/reply-problems.txt).
   */
  close(): Promise<void>;
}

/** Headless Chromium with a fresh profile of its own. */
export async function launchBrowser(): Promise<BrowserSession> {
  const profile = mkdtempSync(join(tmpdir(), "tamro-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1366, height: 800 },
    // A browser set up for India, as at the counter: date fields read dd/mm/yyyy.
    locale: "en-IN",
    args: [
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--lang=en-IN",
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  // A page with unsaved work asks before it is unloaded; a test that goes
  // elsewhere by address means to leave, as the user answering "Leave" does.
  const unloadQuestions = { count: 0 };
  page.on("dialog", (d) => {
    if (d.type() === "beforeunload") {
      unloadQuestions.count += 1;
      void d.accept();
    } else void d.dismiss();
  });
  const replies = new ReplyRecorder();
  page.on("response", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (!m || !r.ok()) return;
    r.json()
      .then((envelope: { ok?: boolean; value?: unknown }) => {
        if (envelope?.ok === true) replies.add(decodeURIComponent(m[1]), envelope.value ?? null);
      })
      .catch(() => {});
  });
  return {
    context,
    page,
    unloadQuestions,
    replies,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
      // TAMRO_REPLY_LOG=<file>: the replies themselves too, to bring the types up to date from.
      const log = process.env.TAMRO_REPLY_LOG;
      if (log) for (const [command, values] of replies.replies) appendFileSync(log, `${JSON.stringify([command, values])}\n`);
      mkdirSync(dirname(ANSWERED_FILE), { recursive: true });
      appendFileSync(ANSWERED_FILE, [...replies.replies.keys()].map((c) => `${c}\n`).join(""));
      const problems = await replies.problems(resolve(OUTPUT_DIR, "../reply-shapes"));
      if (problems.length > 0) {
        appendFileSync(resolve(OUTPUT_DIR, "../reply-problems.txt"), problems.map((p) => `${p.problem}\n`).join(""));
      }
      if (problems.length > 0) {
        // The file's own clean-up stops no server after a failed close.
        for (const server of [...running]) await server.stop();
        throw new Error(`Replies disagree with the command client's types:\n  ${problems.map((p) => p.problem).join("\n  ")}`);
      }
    },
  };
}

/** The axe rules a screen must pass: WCAG 2.0/2.1 A and AA. */
const A11Y_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"];

/** Colours are measured as drawn: lets fading notifications and sliding sheets finish first (a second at most). */
async function settleAnimations(page: Page): Promise<void> {
  await page.evaluate(() =>
    Promise.race([
      Promise.all(
        document
          .getAnimations()
          .filter((a) => a.effect?.getTiming().iterations !== Infinity)
          .map((a) => a.finished.catch(() => undefined)),
      ),
      new Promise((r) => setTimeout(r, 1_000)),
    ]),
  );
}

/**
 * Runs axe-core over the page as it stands and fails, listing each offending
 * rule with the elements it found, when any violation is serious or critical
 * (for example text under 4.5:1 contrast, a field without a label). Call it on
 * every screen a test visits; `where` names the screen in the failure.
 */
export async function expectNoSeriousA11yViolations(page: Page, where = page.url()): Promise<void> {
  const { default: AxeBuilder } = await import("@axe-core/playwright");
  const serious = async () => {
    await settleAnimations(page);
    const result = await new AxeBuilder({ page }).withTags(A11Y_TAGS).analyze();
    return result.violations.filter((v) => v.impact === "serious" || v.impact === "critical");
  };
  let bad = await serious();
  // A notification that mounted just after the wait above is measured mid-fade
  // (its text as pale as the card under it). Contrast is measured again once
  // it has settled; a colour that is really too pale fails both times.
  if (bad.length > 0 && bad.every((v) => v.id === "color-contrast")) {
    await page.waitForTimeout(500);
    bad = await serious();
  }
  if (bad.length === 0) return;
  const lines = bad.map(
    (v) =>
      `${v.impact} ${v.id}: ${v.help}\n` +
      v.nodes
        .slice(0, 12)
        .map((n) => `    ${n.target.join(" ")} — ${n.failureSummary?.split("\n").slice(1).join("; ") ?? ""}`)
        .join("\n"),
  );
  throw new Error(`accessibility violations on ${where}:\n${lines.join("\n")}`);
}

/**
 * Fails when any text drawn on the page shows a date as yyyy-mm-dd: every
 * screen shows dd/mm/yyyy. Date fields (their value is the browser's) and
 * file names and paths (a saved file keeps its ISO date) are not read.
 */
export async function expectDatesShownDayFirst(page: Page, where = page.url()): Promise<void> {
  const found = await page.evaluate(() => {
    // A date standing alone or starting a moment ("2026-12-14T10:00"), not part of a name or a path.
    const iso = /(?<![\w./-])\d{4}-\d{2}-\d{2}(?:T\d|(?![\w/-]|\.\w))/;
    const hits: string[] = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      const el = n.parentElement;
      if (!el || el.closest("script, style, input, textarea, select, [hidden], [aria-hidden=true]")) continue;
      if (!el.checkVisibility({ visibilityProperty: true })) continue;
      const text = n.textContent ?? "";
      if (iso.test(text)) hits.push(text.trim().slice(0, 120));
    }
    return hits;
  });
  if (found.length > 0) throw new Error(`dates shown as yyyy-mm-dd on ${where}:\n  ${found.slice(0, 12).join("\n  ")}`);
}

/** Screenshot into OUTPUT_DIR as `<name>.png`, after the screen passes the axe and date checks. */
export async function checkedShot(page: Page, name: string): Promise<void> {
  await expectDatesShownDayFirst(page, name);
  await expectNoSeriousA11yViolations(page, name);
  await page.screenshot({ path: join(OUTPUT_DIR, `${name}.png`) });
}

/**
 * The text a control names as its description (why it is disabled), as shown
 * beside it: null when it names none; "(hidden) …" when the text is not
 * visible, "(apart) …" when it is not on the control's line (unless the
 * text is a note elsewhere on the screen, `beside: false`).
 */
export async function shownReason(control: Locator, { beside = true } = {}): Promise<string | null> {
  const id = await control.getAttribute("aria-describedby");
  if (!id) return null;
  const reason = control.page().locator(`[id="${id}"]`);
  const text = await reason.innerText();
  if (!(await reason.isVisible())) return `(hidden) ${text}`;
  if (!beside) return text;
  const [at, by] = [await control.boundingBox(), await reason.boundingBox()];
  const middle = by ? by.y + by.height / 2 : -1;
  return at && at.y <= middle && middle <= at.y + at.height ? text : `(apart) ${text}`;
}

/** The store every back-office test starts from: "Apna Medical" (state 27), administrator admin / secret1. */
export const TEST_STORE = {
  name: "Apna Medical", code: "MAIN", owner_name: null, address: null, phone: null, email: null, gstin: null,
  state_code: "27", drug_license_no: null, drug_license_expiry: null, admin_username: "admin",
  admin_full_name: "Asha Rao", admin_email: "asha@example.in", admin_password: "secret1",
};

/** Sets the store up through the command and signs the administrator in on the page, which ends in the shell. */
export async function setUpStoreAndSignIn(server: Server, page: Page): Promise<void> {
  const done = await server.call("complete_setup", { input: TEST_STORE });
  if (!done.ok) throw new Error(`complete_setup: ${JSON.stringify(done.error)}`);
  await page.goto(server.url);
  await signIn(page, TEST_STORE.admin_username, TEST_STORE.admin_password);
}

/** Signs in through the sign-in screen and waits for the shell's navigation. */
export async function signIn(page: Page, username: string, password: string): Promise<void> {
  await page.getByLabel("Username").fill(username);
  await page.getByLabel("Password").fill(password);
  await page.getByLabel("Password").press("Enter");
  await page.getByRole("navigation", { name: "Main" }).waitFor();
}

/**
 * For an afterEach hook: when the step failed, the page as it stood goes to
 * `<name>-FAILED.png` and its text to the log, for whoever reads the failure.
 */
export async function keepFailedPage(page: Page | undefined, name: string, failed: boolean): Promise<void> {
  if (!failed || !page) return;
  await page.screenshot({ path: join(OUTPUT_DIR, `${name}-FAILED.png`) }).catch(() => {});
  console.log(`failed at ${page.url()}:\n${(await page.locator("body").innerText().catch(() => "")).slice(0, 2000)}`);
}

/** Calls a command that must succeed and returns its value; a refusal fails the test with the backend's error. */
export async function callOk<T>(server: Server, cmd: string, args: object = {}): Promise<T> {
  const r = await server.call<T>(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.error)}`);
  return r.value as T;
}

/** Watches a page: the commands it sends (names, in order) and its uncaught errors. */
export function watchPage(page: Page) {
  const invoked: string[] = [];
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("request", (r) => {
    const m = /\/api\/invoke\/([^/?]+)/.exec(r.url());
    if (m) invoked.push(m[1]);
  });
  return {
    invoked,
    errors,
    /** The commands the page sent while `act` ran. */
    async sent(act: () => Promise<void>): Promise<string[]> {
      const before = invoked.length;
      await act();
      return invoked.slice(before);
    },
  };
}

/**
 * Chooses `option` from the open type-ahead list with Enter, the way a typist
 * does once the list shows the results of what was typed: it waits for the
 * list to be fresh (not still showing an earlier text's results), presses
 * Enter in `field` (the focused element when none is given), and waits for the
 * list to shut. An Enter pressed over stale results is only held until they
 * arrive, and moving on to the next field before then drops it; on a loaded
 * machine that took the choice away.
 */
export async function pickFromList(page: Page, option: string | RegExp, field?: Locator): Promise<void> {
  const list = page.locator(`[role=listbox][aria-busy="false"]`);
  await list.getByRole("option", { name: option }).first().waitFor();
  if (field) await field.press("Enter");
  else await page.keyboard.press("Enter");
  await page.locator("[role=listbox]").waitFor({ state: "detached" });
}

/** Answers the page's confirmation dialog with the button named and returns the dialog's text. */
export async function answerConfirm(page: Page, button: "OK" | "Cancel"): Promise<string> {
  const d = page.getByRole("alertdialog");
  await d.waitFor();
  const text = (await d.textContent()) ?? "";
  await d.getByRole("button", { name: button }).click();
  await d.waitFor({ state: "detached" });
  return text;
}

/**
 * A scanner's burst as the machine's keyboard reports it: every key stamped
 * 4 ms after the one before (Enter last when asked), however late a loaded
 * machine delivers them to the page.
 */
export async function scannerBurst(page: Page, code: string, withEnter = false): Promise<void> {
  const cdp = await page.context().newCDPSession(page);
  const start = Date.now() / 1000;
  type Key = { key: string; text: string; code?: string; windowsVirtualKeyCode?: number };
  const keys: Key[] = [...code].map((key) => ({ key, text: key }));
  if (withEnter) keys.push({ key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" });
  try {
    await Promise.all(
      keys.flatMap((k, i) => [
        cdp.send("Input.dispatchKeyEvent", { type: "keyDown", ...k, timestamp: start + i * 0.004 }),
        cdp.send("Input.dispatchKeyEvent", { type: "keyUp", key: k.key, code: k.code, windowsVirtualKeyCode: k.windowsVirtualKeyCode, timestamp: start + i * 0.004 + 0.001 }),
      ]),
    );
  } finally {
    await cdp.detach();
  }
}
