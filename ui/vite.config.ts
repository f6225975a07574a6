import { defineConfig } from "vitest/config";
import { buildDocuments } from "./build/notices";

// The run's slowdown factor (scripts/test) lengthens every test's deadline.
const slowdown = Math.max(1, Number(process.env.TAZLO_TEST_SLOWDOWN) || 1);

export default defineConfig({
  base: "/",
  plugins: [buildDocuments(__dirname)],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 8000,
    // The web view holds a script with a single character beyond Latin-1 as
    // 16-bit text and parses it more slowly; escaped, every chunk stays ASCII.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  worker: { rolldownOptions: { output: { charset: "ascii" } } },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    testTimeout: Math.round(5000 * slowdown),
    hookTimeout: Math.round(10000 * slowdown),
  },
});
