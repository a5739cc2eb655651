import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readFileSync } from "node:fs";

const { version } = JSON.parse(readFileSync(new URL("./package.json", import.meta.url), "utf8")) as {
  version: string;
};

// The medicine list built into the executable (catalog/medicines.csv): its
// size, to the nearest ten, is what the page promises ("about 490 common
// medicines"). One record a line; the first line is the header.
const catalogLines = readFileSync(new URL("../catalog/medicines.csv", import.meta.url), "utf8")
  .split("\n")
  .filter((l) => l.trim() !== "");
const catalogAbout = Math.round((catalogLines.length - 1) / 10) * 10;

// During development the page can talk to a running `tamro --serve` instance:
// TAMRO_SERVE_URL=http://127.0.0.1:PORT npm run dev
const serveUrl = process.env.TAMRO_SERVE_URL;

export default defineConfig({
  // Root-absolute asset URLs: the same build loads from the window's
  // custom scheme (tamro://app/…) and from http://127.0.0.1:PORT/.
  base: "/",
  plugins: [react(), tailwindcss()],
  define: { __APP_VERSION__: JSON.stringify(version), __CATALOG_ABOUT__: JSON.stringify(catalogAbout) },
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
    host: "127.0.0.1",
    proxy: serveUrl ? { "/api": { target: serveUrl, changeOrigin: true } } : undefined,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The web views we ship in all understand <link rel="modulepreload">;
    // skipping the polyfill keeps the entry free of any helper code.
    modulePreload: { polyfill: false },
    sourcemap: false,
    // One script for the whole page (about 210 kB gzipped); well under what the window loads at once.
    chunkSizeWarningLimit: 1024,
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    setupFiles: ["src/testSetup.ts"],
    testTimeout: 15_000,
  },
});
