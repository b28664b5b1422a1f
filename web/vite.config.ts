import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { availableParallelism } from "node:os";
import { readFileSync } from "node:fs";
import type { Plugin } from "vite";

// The account service's origin, a build setting (`MOKREL_API_BASE_URL` in the environment).
const apiBaseUrl = process.env.MOKREL_API_BASE_URL || "http://127.0.0.1:9950";
// The ICE servers a camera viewer starts with (`MOKREL_CAMERA_ICE_URLS`, comma-separated
// stun:/turn: addresses). None by default: peers on this machine need no server.
const cameraIceUrls = process.env.MOKREL_CAMERA_ICE_URLS || "";

// The translation tables (i18n/<language>/<namespace>.json) as JSON texts parsed at run time:
// the web view parses JSON several times faster than the object literal a table otherwise
// becomes, and the current language's tables are parsed before the first screen.
function tablesAsJsonText(): Plugin {
  return {
    name: "mokrel:tables-as-json-text",
    enforce: "pre",
    load(id) {
      if (!/\/i18n\/[A-Za-z-]+\/[A-Za-z0-9]+\.json$/.test(id)) return null;
      const text = JSON.stringify(JSON.parse(readFileSync(id, "utf8")));
      return { code: `export default JSON.parse(${JSON.stringify(text)});`, moduleType: "js" };
    },
  };
}

// The faces the first screens' text is set in (the sign-in card, the shell and the dashboard),
// fetched from the page's head beside its scripts. A face the style sheet only names is fetched
// when a render first sets text in it: the first screen's text would then be laid out in
// fallback faces, each looked up through the system's font configuration (which on this web
// view costs more than the whole layout), and laid out again once the face is in.
const FIRST_SCREEN_FACES = [
  "funnel-sans-latin-400-normal",
  "funnel-sans-latin-500-normal",
  "funnel-sans-latin-600-normal",
  "funnel-display-latin-600-normal",
  "geist-mono-latin-400-normal",
];

function preloadFirstScreenFaces(): Plugin {
  return {
    name: "mokrel:preload-first-screen-faces",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        const files = Object.keys(ctx.bundle ?? {});
        return FIRST_SCREEN_FACES.map((face) => {
          const file = files.find((f) => f.startsWith(`assets/${face}-`) && f.endsWith(".woff2"));
          if (!file) throw new Error(`the first screen's face ${face} is not in the build`);
          return {
            tag: "link",
            attrs: { rel: "preload", as: "font", type: "font/woff2", crossorigin: "", href: `./${file}` },
            injectTo: "head" as const,
          };
        });
      },
    },
  };
}

// What rolldown's chunking lets a group's name function read of the module graph.
interface ChunkGraph {
  getModuleInfo(id: string): { importedIds: readonly string[] } | null;
}

const ENTRY = new URL("./index.html", import.meta.url).pathname;
const ENGLISH_TABLE = /\/i18n\/en\/[A-Za-z0-9]+\.json$/;

// The page's entry as two scripts, the packages' and ours: every module that the entry imports
// statically, and the English tables (the fallback of every language, so read before every first
// screen). Split into the chunks they share with the lazily loaded screens, the same code came as
// some thirty modules, and this web view took 200-300 ms longer to have them fetched, parsed and
// linked before the first of them ran; as one script, its parse kept the page from painting its
// first frame (the splash of index.html) for as long. The screens' chunks import what they share
// from these.
function entryGroups() {
  const closures = new WeakMap<ChunkGraph, Set<string>>();
  const closureOf = (graph: ChunkGraph): Set<string> => {
    let seen = closures.get(graph);
    if (seen) return seen;
    seen = new Set();
    const todo = [...(graph.getModuleInfo(ENTRY)?.importedIds ?? [])];
    if (todo.length === 0) throw new Error(`the entry ${ENTRY} imports nothing the chunking can see`);
    for (let id = todo.pop(); id !== undefined; id = todo.pop()) {
      if (seen.has(id)) continue;
      seen.add(id);
      todo.push(...(graph.getModuleInfo(id)?.importedIds ?? []));
    }
    closures.set(graph, seen);
    return seen;
  };
  const inEntry = (id: string, graph: ChunkGraph) => closureOf(graph).has(id) || ENGLISH_TABLE.test(id);
  const isPackage = (id: string) => id.includes("/node_modules/");
  // The packages first: a group takes what its modules import along with them, and the packages
  // import nothing of ours. Both before the languages' group, which would take the English tables.
  return [
    { name: (id: string, graph: ChunkGraph) => (isPackage(id) && inEntry(id, graph) ? "packages" : null), priority: 2 },
    { name: (id: string, graph: ChunkGraph) => (inEntry(id, graph) ? "index" : null), priority: 1 },
  ];
}

// Served from app://localhost/ by the desktop host, so asset URLs stay relative.
export default defineConfig({
  base: "./",
  plugins: [react(), tablesAsJsonText(), preloadFirstScreenFaces()],
  define: {
    __MOKREL_API_BASE_URL__: JSON.stringify(apiBaseUrl),
    __MOKREL_CAMERA_ICE_URLS__: JSON.stringify(cameraIceUrls),
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    manifest: true,
    chunkSizeWarningLimit: 600,
    rolldownOptions: {
      output: {
        // One chunk per language with all its tables: a language is fetched in one request
        // (English, which every language falls back to, comes with the entry).
        codeSplitting: {
          groups: [
            ...entryGroups(),
            {
              name: (id: string) =>
                /\/i18n\/([A-Za-z-]+)\/[A-Za-z0-9]+\.json$/.exec(id)?.[1]?.replace(/^/, "i18n-") ?? null,
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./test/setup.ts"],
    include: [
      "core/**/*.test.{ts,tsx}",
      "ui/**/*.test.{ts,tsx}",
      "app/**/*.test.{ts,tsx}",
      "data/**/*.test.{ts,tsx}",
      "live/**/*.test.{ts,tsx}",
      "routes/**/*.test.{ts,tsx}",
      "test/**/*.test.{ts,tsx}",
    ],
    css: false,
    // DOM-heavy screen tests take a few seconds on a loaded two-core machine; the default
    // 5 s turns that into failures that say nothing about the code.
    testTimeout: 20000,
    // Vitest's default of one worker fewer than the cores leaves one of two cores to the main
    // process, which only transforms files: two workers there run the suite in 15% less time.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
