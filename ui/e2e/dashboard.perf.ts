// The dashboard over a busy store (see largeStore.ts), in headless Chromium
// against the real `serve`:
//   - with an empty query cache (a fresh load of another page, then F10):
//     the key → the last panel filled, every read answered and nothing
//     loading; each command's own time as the page saw it (resource timing)
//     and from here alone, one after another;
//   - a revisit within 30 seconds, drawn from the cache;
//   - the gzipped script of the sign-in screen and of the dashboard route.
// Figures for people, run by `npm run perf:e2e`; printed and written to
// test-output/e2e/dashboard-perf.json, never asserted.
//
// Building the busy store takes long on a loaded machine: with
// TAMRO_PERF_STORE set to a folder of your own, the first run keeps its
// freshly built store there and later runs start from a copy of it.

import { gzipSync } from "node:zlib";
import { cpSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import type { Page } from "playwright-core";
import { OUTPUT_DIR, signIn, type Server } from "./harness";
import { buildLargeStore, closeBusyStore, LARGE, openBusyStore, openStoreRun, type BusyStoreRun } from "./largeStore";
import { armClock, summary, until } from "./perfClock";

let run: BusyStoreRun | undefined;
let server: Server;
let page: Page;
const figures: Record<string, string> = {};
const ROUNDS = 5;

declare global {
  interface Window {
    __inflight: number;
    __started: number;
  }
}

/** Counts the page's commands in flight and the last time one started (installed before every load). */
function countCommands() {
  window.__inflight = 0;
  window.__started = 0;
  const plain = window.fetch.bind(window);
  window.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    if (!url.includes("/api/invoke/")) return plain(input, init);
    window.__inflight++;
    window.__started = performance.now();
    try {
      return await plain(input, init);
    } finally {
      window.__inflight--;
    }
  };
}

/** The dashboard is drawn: its panels, no command in flight since the key, nothing loading. */
const dashboardFilled = () => {
  const main = document.querySelector("main");
  const text = main?.textContent ?? "";
  const ok =
    location.pathname === "/" &&
    text.includes("Last 14 days") &&
    text.includes("Alerts") &&
    !text.includes("Loading") &&
    window.__inflight === 0 &&
    window.__started >= window.__t0;
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
/** Drawn from the cache: the panels and nothing loading (no command need be sent). */
const dashboardDrawn = () => {
  const text = document.querySelector("main")?.textContent ?? "";
  const ok = location.pathname === "/" && text.includes("Last 14 days") && text.includes("Alerts") && !text.includes("Loading");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};

/** The reports hub is drawn. */
const reportsHubDrawn = () => {
  const h1 = document.querySelector("main h1")?.textContent ?? "";
  return location.pathname === "/reports" && h1.includes("Reports") && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};

async function measure(name: string, rounds: number, act: (round: number) => Promise<number>): Promise<number[]> {
  const samples: number[] = [];
  try {
    for (let r = 0; r < rounds; r++) samples.push(await act(r));
    figures[name] = summary(samples);
  } catch (e) {
    figures[name] = `not measured: ${(e as Error).message.split("\n")[0]} at ${page.url()}`;
    await page.screenshot({ path: join(OUTPUT_DIR, "dashboard-perf-FAILED.png") }).catch(() => {});
  }
  return samples;
}

/** Gzipped bytes (level 9) of the scripts at these addresses. */
async function gzipped(urls: string[]): Promise<number> {
  let n = 0;
  for (const url of urls) n += gzipSync(Buffer.from(await (await fetch(url)).arrayBuffer()), { level: 9 }).length;
  return n;
}
const scriptsLoaded = (p: Page) =>
  p.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name).filter((u) => /\.m?js(\?|$)/.test(u)));
const kb = (n: number) => `${(n / 1024).toFixed(1)} KB`;

/** The busy store, from the kept copy when there is one (see above). */
async function openStore(): Promise<BusyStoreRun> {
  const kept = process.env.TAMRO_PERF_STORE;
  if (!kept) return openBusyStore();
  let buildSeconds = 0;
  if (!existsSync(kept) || readdirSync(kept).length === 0) {
    const built = await buildLargeStore();
    mkdirSync(kept, { recursive: true });
    cpSync(built.dataDir, kept, { recursive: true });
    rmSync(built.dataDir, { recursive: true, force: true });
    buildSeconds = built.buildSeconds;
  }
  const dataDir = mkdtempSync(join(tmpdir(), "tamro-dash-perf-"));
  cpSync(kept, dataDir, { recursive: true });
  return openStoreRun(dataDir, buildSeconds, 300_000);
}

beforeAll(async () => {
  run = await openStore();
  ({ server, page } = run);
  await page.addInitScript(countCommands);
  figures["fixture"] =
    `${LARGE.products} products, ${LARGE.products + LARGE.twoBatchProducts} batches, ${LARGE.bills} bills of ` +
    `${LARGE.linesPerBill} lines, ${LARGE.ledgerRows} stock rows; built in ${run.buildSeconds.toFixed(1)} s`;
}, 900_000);

afterAll(() => closeBusyStore(run, "dashboard", figures));

it("times the dashboard over a busy store", async () => {
  // Script sizes: signed out, a fresh load of the sign-in screen, then what signing in to the dashboard adds.
  try {
    await page.getByRole("button", { name: "Logout" }).click();
    await page.getByLabel("Username").waitFor();
    await page.goto(server.url);
    await page.getByLabel("Username").waitFor();
    const signInScripts = await scriptsLoaded(page);
    await signIn(page, "admin", "secret1");
    await page.waitForFunction(() => (document.querySelector("main")?.textContent ?? "").includes("Last 14 days"), undefined, {
      timeout: 60_000,
    });
    const route = (await scriptsLoaded(page)).filter((u) => !signInScripts.includes(u));
    figures["gzipped script of the sign-in screen (target ≤ 400 KB)"] = `${kb(await gzipped(signInScripts))} in ${signInScripts.length} files`;
    figures["gzipped script the dashboard route adds"] =
      `${kb(await gzipped(route))} in ${route.length} files (${route.map((u) => u.split("/").pop()).join(", ")})`;
  } catch (e) {
    figures["gzipped script"] = `not measured: ${(e as Error).message.split("\n")[0]} at ${page.url()}`;
  }

  // Empty cache: a fresh load of the reports hub, then F10.
  const perCommand = new Map<string, number[]>();
  // When each reply arrived, counted from the key (the last of them bounds the figure above).
  const arrivals = new Map<string, number[]>();
  const firstSent: number[] = [];
  await measure("dashboard, empty cache: F10 → last panel filled (target ≤ 500 ms)", ROUNDS, async () => {
    await page.goto(`${server.origin}/reports`);
    await page.locator("main h1").first().waitFor();
    await page.waitForFunction(() => window.__inflight === 0);
    const since = await page.evaluate(() => performance.now());
    await armClock(page);
    await page.keyboard.press("F10");
    const ms = await until(page, dashboardFilled);
    const entries = await page.evaluate(
      (t) =>
        performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("/api/invoke/") && e.startTime >= t)
          .map(
            (e) =>
              [
                decodeURIComponent(e.name.split("/api/invoke/")[1].split("?")[0]),
                e.duration,
                e.startTime + e.duration - window.__t0,
                e.startTime - window.__t0,
              ] as [string, number, number, number],
          ),
      since,
    );
    for (const [cmd, d] of entries) perCommand.set(cmd, [...(perCommand.get(cmd) ?? []), d]);
    for (const [cmd, , end] of entries) arrivals.set(cmd, [...(arrivals.get(cmd) ?? []), end]);
    firstSent.push(Math.min(...entries.map(([, , , start]) => start)));
    figures["dashboard, empty cache: reads sent"] = `${entries.length}: ${entries.map(([c]) => c).join(", ")}`;
    return ms;
  });
  for (const [cmd, times] of [...perCommand.entries()].sort()) figures[`dashboard read ${cmd}, as the page saw it`] = summary(times);
  for (const [cmd, times] of [...arrivals.entries()].sort()) figures[`dashboard read ${cmd}, reply arrived after the key`] = summary(times);
  if (firstSent.length > 0) figures["dashboard, empty cache: first read sent after the key"] = summary(firstSent);

  // The same reads from here, one at a time, as a baseline for the page's figures.
  const today = new Date().toISOString().slice(0, 10);
  const monthStart = `${today.slice(0, 8)}01`;
  const from14 = new Date(Date.now() - 13 * 86_400_000).toISOString().slice(0, 10);
  // The page's own arguments (dates in UTC here, near enough for timing).
  const alone: [string, string, object][] = [
    ["get_setup_status", "", {}],
    ["report_daily_totals", " (14 days)", { range: { from_date: from14, to_date: today } }],
    ["report_daily_totals", " (month)", { range: { from_date: monthStart, to_date: today } }],
    ["report_customer_aging", "", {}],
    ["stock_summary", "", {}],
    ["report_gst_summary", "", { range: { from_date: monthStart, to_date: today } }],
    ["list_bills", " (month, 500)", { query: { from_date: monthStart, to_date: today, limit: 500 } }],
    ["list_bills", " (6)", { query: { limit: 6 } }],
    ["list_grns", " (5)", { query: { limit: 5 } }],
    ["list_grns", " (today)", { query: { from_date: today, to_date: today } }],
    ["list_stock", "", { query: { expiring_within_days: 60, only_in_stock: true, limit: 5 } }],
    ["auto_purchase_order_suggest", "", { input: null }],
    ["list_purchase_orders", "", { query: { limit: 30 } }],
    ["report_schedule_h_register", "", { range: { from_date: today, to_date: today } }],
  ];
  for (const [cmd, what, args] of alone) {
    const times: number[] = [];
    for (let r = 0; r < 3; r++) {
      const t0 = performance.now();
      const reply = await server.call(cmd, args);
      times.push(performance.now() - t0);
      if (!reply.ok) {
        figures[`${cmd}${what} alone, from here`] = `refused: ${JSON.stringify(reply.error)}`;
        break;
      }
    }
    if (times.length === 3) figures[`${cmd}${what} alone, from here`] = summary(times);
  }

  // A revisit within 30 seconds: to the reports hub and back by F10. The
  // step to the reports hub (a page of links, no reads) is the baseline.
  const toHub: number[] = [];
  await measure("dashboard, revisit within 30 s from the cache (target ≤ 50 ms)", ROUNDS, async () => {
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => (document.querySelector("main")?.textContent ?? "").includes("Last 14 days") && window.__inflight === 0, undefined, {
      timeout: 60_000,
    });
    await armClock(page);
    await page.keyboard.press("F9");
    toHub.push(await until(page, reportsHubDrawn));
    await armClock(page);
    await page.keyboard.press("F10");
    return until(page, dashboardDrawn);
  });
  if (toHub.length > 0) figures["baseline: dashboard → reports hub by F9 (its chunk loaded)"] = summary(toHub);
}, 1_200_000);
