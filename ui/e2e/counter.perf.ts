// The counter over a busy store (see largeStore.ts), in headless Chromium
// against the real `serve`: scan to line drawn, save to bill screen drawn,
// F1 back to an empty bill, the sales list search and opening a bill. Each
// time is measured in the page, from the key or click to the first frame
// that shows the result. Figures for people, run by `npm run perf:e2e`;
// printed and written to test-output/e2e/counter-perf.json, never asserted.

import { afterAll, beforeAll, it } from "vitest";
import type { Page } from "playwright-core";
import type { Server } from "./harness";
import { barcodeOf, closeBusyStore, LARGE, openBusyStore, type BusyStoreRun } from "./largeStore";
import { armClock as arm, summary, until as untilIn } from "./perfClock";

let run: BusyStoreRun | undefined;
let server: Server;
let page: Page;
const figures: Record<string, string> = {};
const ROUNDS = 7;
const armClock = () => arm(page);
const until = (check: (arg: string) => number | false, arg = "") => untilIn(page, check, arg);

function report(name: string, samples: number[]) {
  figures[name] = summary(samples);
}

const lineDrawn = () => {
  const rate = document.querySelector<HTMLInputElement>('[aria-label="Rate, line 1"]');
  const ok = !!rate && !!document.querySelector('[aria-label="Batch, line 1"]') && rate.value !== "";
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const billDrawn = () => {
  const path = location.pathname;
  const ok =
    /^\/sales\/[^/]+$/.test(path) &&
    !path.endsWith("/new") &&
    !!document.querySelector('[aria-label="Bill actions"]') &&
    !document.body.innerText.includes("Loading");
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const emptyBill = () => {
  const box = document.querySelector('[aria-label="Scan barcode"]');
  const ok =
    location.pathname === "/sales/new" && box === document.activeElement && !document.querySelector('[aria-label="Batch, line 1"]');
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};
const listShows = (who: string) => {
  const rows = Array.from(document.querySelectorAll("tbody tr"));
  const ok = rows.length > 0 && rows.every((r) => (r.textContent ?? "").includes(who));
  return ok && window.__t0 > 0 ? performance.now() - window.__t0 : false;
};

beforeAll(async () => {
  run = await openBusyStore();
  ({ server, page } = run);
  figures["fixture"] =
    `${LARGE.products} products, ${LARGE.products + LARGE.twoBatchProducts} batches, ${LARGE.bills} bills / ` +
    `${LARGE.bills * LARGE.linesPerBill} lines, ${LARGE.ledgerRows} stock rows; built in ${run.buildSeconds.toFixed(1)} s`;
});

afterAll(() => closeBusyStore(run, "counter", figures));

it("times the counter over a busy store", async () => {
  const scans: number[] = [];
  const saves: number[] = [];
  const backs: number[] = [];
  await page.keyboard.press("F1");
  await page.getByRole("heading", { name: "New sale" }).waitFor();
  for (let r = 0; r < ROUNDS; r++) {
    // Products whose first batch is still good.
    const code = barcodeOf(1 + r * 31_337);
    await page.keyboard.press("F6");
    await page.keyboard.type(code);
    await armClock();
    await page.keyboard.press("Enter");
    scans.push(await until(lineDrawn));

    await armClock();
    await page.getByRole("button", { name: "Save & post bill" }).click();
    saves.push(await until(billDrawn));

    await armClock();
    await page.keyboard.press("F1");
    backs.push(await until(emptyBill));
  }
  report("scan → line with batch and rate drawn", scans);
  report("Save & post bill → bill screen drawn", saves);
  report("F1 → empty bill, scan box focused", backs);

  const searches: number[] = [];
  const opens: number[] = [];
  for (let r = 0; r < ROUNDS; r++) {
    await page.goto(`${server.origin}/sales`);
    const box = page.getByLabel("Search bills");
    await box.waitFor();
    const who = `Customer ${1000 + r * 431}`;
    await box.click();
    await page.keyboard.type(who.slice(0, -1));
    await armClock();
    await page.keyboard.type(who.slice(-1));
    searches.push(await until(listShows, who));

    await armClock();
    await page.locator("tbody tr").first().click();
    opens.push(await until(billDrawn));
  }
  report("sales list search → rows after the last key", searches);
  report("bill screen opened from the list", opens);
});
