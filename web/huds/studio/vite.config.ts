// The Studio HUD package: a page of its own, served by the sidecar under /hud/studio/.
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "./",
  plugins: [react()],
  build: {
    outDir: fileURLToPath(new URL("../../dist-huds/studio", import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
  },
});
