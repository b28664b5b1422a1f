import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// Served from app://localhost/ by the desktop host, so asset URLs stay relative.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    manifest: true,
    chunkSizeWarningLimit: 600,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./test/setup.ts"],
    include: ["app/**/*.test.{ts,tsx}", "data/**/*.test.{ts,tsx}", "live/**/*.test.{ts,tsx}", "routes/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    css: false,
  },
});
