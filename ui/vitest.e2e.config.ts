import { defineConfig } from "vitest/config";

// Browser tests: the real `tamro serve` (TAMRO_EXE, default ../build/tamro)
// driven through the system's headless Chromium.
export default defineConfig({
  test: {
    include: ["e2e/**/*.e2e.test.ts"],
    // Clears the reply check's files before the run; lists the client calls no test reached after it.
    globalSetup: ["e2e/replyCoverage.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // The steps build on each other: after the first failure the rest only
    // add noise and waiting.
    bail: 1,
    reporters: ["default"],
  },
});
