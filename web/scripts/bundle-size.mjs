// Prints the gzipped JavaScript that the page loads before its first screen shows:
// the entry with its static imports, plus the signed-out frame (where a start without a
// sign-in lands), and what the signed-in shell adds.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

const dist = path.resolve(import.meta.dirname, "../dist");
const manifestPath = path.join(dist, ".vite/manifest.json");
const manifest = JSON.parse(fs.readFileSync(manifestPath, "utf8"));
// Only this script needs the manifest; it is not part of the embedded page.
fs.rmSync(path.dirname(manifestPath), { recursive: true, force: true });
const GOAL = 300 * 1024;

function closure(key, seen = new Set()) {
  const chunk = manifest[key];
  if (!chunk || seen.has(chunk.file)) return seen;
  seen.add(chunk.file);
  for (const dep of chunk.imports ?? []) closure(dep, seen);
  return seen;
}

const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(dist, f)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;

// The page's own scripts (the entry chunk and the bundler's runtime) as dist/index.html names
// them, by their keys in the manifest, where the entry chunk need not be listed as index.html's.
const keyOf = new Map(Object.entries(manifest).map(([key, chunk]) => [chunk.file, key]));
const pageScripts = [
  ...fs.readFileSync(path.join(dist, "index.html"), "utf8").matchAll(/<script[^>]*src="\.\/([^"]+)"/g),
]
  .map((m) => keyOf.get(m[1]))
  .filter((key) => key !== undefined);
const entry = pageScripts.reduce((seen, key) => closure(key, seen), new Set());
const initial = closure("routes/_auth.tsx", new Set(entry));
const shell = closure("routes/_app.tsx", new Set(entry));
const sum = (files) => [...files].filter((f) => f.endsWith(".js")).reduce((a, f) => a + gz(f), 0);
const all = fs.readdirSync(path.join(dist, "assets")).filter((f) => f.endsWith(".js"));
const total = all.reduce((a, f) => a + gz(`assets/${f}`), 0);

console.log(`bundle: entry JS ${kb(sum(entry))} gzipped (${entry.size} files)`);
console.log(
  `bundle: initial route JS ${kb(sum(initial))} gzipped (goal under ${kb(GOAL)})${sum(initial) > GOAL ? " — over the goal" : ""}`,
);
console.log(`bundle: signed-in shell JS ${kb(sum(shell))} gzipped`);
console.log(`bundle: all JS ${kb(total)} gzipped in ${all.length} chunks`);
