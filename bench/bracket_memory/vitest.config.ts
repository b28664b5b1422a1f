// Runs this folder's benchmark with the front end's own tools, in a process that may collect its
// garbage on request: `cd web && npx vitest run --config ../bench/bracket_memory/vitest.config.ts`.
// It prints and asserts nothing.
import { fileURLToPath } from "node:url";

const here = fileURLToPath(new URL(".", import.meta.url));
const web = fileURLToPath(new URL("../../web/", import.meta.url));

export default {
  root: web,
  // The benchmark's own imports of packages (Testing Library, React's JSX runtime) are found in
  // the front end's modules, as if it were one of its files.
  plugins: [
    {
      name: "packages-of-the-front-end",
      enforce: "pre",
      resolveId(
        this: { resolve: (id: string, importer: string, options: object) => Promise<unknown> },
        id: string,
        importer?: string,
      ) {
        if (!importer?.startsWith(here) || /^[./\0]/.test(id) || id.startsWith("vitest")) return null;
        return this.resolve(id, `${web}index.html`, { skipSelf: true });
      },
    },
  ],
  test: {
    environment: "jsdom",
    dir: here,
    include: ["**/*.run.tsx"],
    testTimeout: 3_600_000,
    pool: "forks",
    execArgv: ["--expose-gc"],
  },
};
