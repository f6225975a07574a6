import { defineConfig } from "vite";
import { buildDocuments } from "./build/notices";

export default defineConfig({
  base: "/",
  plugins: [buildDocuments(__dirname)],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    chunkSizeWarningLimit: 8000,
  },
  server: { port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
} as any);
