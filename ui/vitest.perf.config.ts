import { defineConfig } from "vitest/config";

// Timings of the page over large stores, against the real `serve`; run on
// demand (`npm run perf:e2e`), never by the test suite.
export default defineConfig({
  test: {
    include: ["e2e/**/*.perf.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 180_000,
    hookTimeout: 180_000,
  },
});
