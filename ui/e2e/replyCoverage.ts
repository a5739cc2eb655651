// Set-up and tear-down of a whole browser run: it starts with no reply
// problems or answered commands on file, and ends by listing the client
// methods whose command no browser test saw answered
// (test-output/uncovered-client-calls.txt), a run over a few files listing
// more than a full one. A whole run (TAMRO_E2E_WHOLE_RUN=1, as `make test`
// sets) fails when any is listed.

import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const OUT = resolve(dirname(fileURLToPath(import.meta.url)), "../test-output");
/** Where each browser session adds the commands that answered its page, one a line. */
export const ANSWERED_FILE = resolve(OUT, "reply-commands.txt");

export function setup() {
  mkdirSync(OUT, { recursive: true });
  for (const f of [ANSWERED_FILE, resolve(OUT, "reply-problems.txt")]) rmSync(f, { force: true });
}

export async function teardown() {
  if (!existsSync(ANSWERED_FILE)) return;
  const { uncoveredMethods } = await import("./replyTypes");
  const answered = readFileSync(ANSWERED_FILE, "utf8").split("\n").filter(Boolean);
  const uncovered = await uncoveredMethods(answered);
  writeFileSync(resolve(OUT, "uncovered-client-calls.txt"), uncovered.map((m) => `${m}\n`).join(""));
  console.log(`${uncovered.length} client calls got no reply in these browser tests: test-output/uncovered-client-calls.txt`);
  // `make test` runs every browser file: there each client call must have
  // had its reply checked, so a new method needs a browser step too.
  if (process.env.TAMRO_E2E_WHOLE_RUN === "1" && uncovered.length > 0) {
    // (vitest reports an error thrown here but still exits 0)
    console.error(`client calls no browser test answered: ${uncovered.join(", ")}`);
    process.exitCode = 1;
  }
}
