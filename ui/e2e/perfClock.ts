// The page's own stopwatch for the timing files: armed before a key or
// click, read in the first animation frame that shows the result.

import type { Page } from "playwright-core";

declare global {
  interface Window {
    __t0: number;
  }
}

/** Marks the moment of the next key-down (or click) in the page's own clock. */
export async function armClock(page: Page): Promise<void> {
  await page.evaluate(() => {
    window.__t0 = 0;
    const mark = () => {
      window.__t0 = performance.now();
      window.removeEventListener("keydown", mark, true);
      window.removeEventListener("pointerdown", mark, true);
    };
    window.addEventListener("keydown", mark, true);
    window.addEventListener("pointerdown", mark, true);
  });
}

/**
 * Milliseconds from the armed moment to the first frame in which the page
 * shows the result. Each check ends with the elapsed time once it holds
 * (the page's security policy allows no code made from text, so every
 * check is a function of its own).
 */
export async function until(page: Page, check: (arg: string) => number | false, arg = ""): Promise<number> {
  const handle = await page.waitForFunction(check, arg, { polling: "raf", timeout: 30_000 });
  return (await handle.jsonValue()) as number;
}

/** "median 42 ms, max 57 ms (7 runs)". */
export function summary(samples: number[]): string {
  const s = [...samples].sort((a, b) => a - b);
  return `median ${s[Math.floor(s.length / 2)].toFixed(0)} ms, max ${s[s.length - 1].toFixed(0)} ms (${s.length} runs)`;
}
