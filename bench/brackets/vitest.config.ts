// Runs this folder's benchmarks with the front end's own tools: `cd web && npx vitest run
// --config ../bench/brackets/vitest.config.ts`. They print and assert nothing.
import { fileURLToPath } from "node:url";

export default {
  root: fileURLToPath(new URL("../../web", import.meta.url)),
  test: {
    environment: "jsdom",
    dir: fileURLToPath(new URL(".", import.meta.url)),
    include: ["**/*.run.ts"],
    testTimeout: 600_000,
  },
};
