// Prints the gzipped JavaScript that the page loads before its first screen shows: the entry
// with its static imports (the English texts among them, which every language falls back to),
// then each first screen beside it: the sign-in screen (where a start without a sign-in lands)
// and the signed-in shell with the dashboard. The first screens' code is in the chunks that
// vite.config.ts names `signin` and `shell`.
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

/** The manifest key of the script chunk named `name`; the build fails without one. */
function chunkNamed(name) {
  const key = Object.keys(manifest).find((k) => manifest[k].name === name && manifest[k].file.endsWith(".js"));
  if (!key) throw new Error(`bundle: no chunk named ${name}`);
  return key;
}

const gz = (f) => zlib.gzipSync(fs.readFileSync(path.join(dist, f)), { level: 9 }).length;
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
const js = (files) => [...files].filter((f) => f.endsWith(".js"));
const sum = (files) => js(files).reduce((a, f) => a + gz(f), 0);

const entry = closure("index.html");
const texts = js(entry).filter((f) => /\/i18n-[A-Za-z-]+-[^/]*\.js$/.test(f));
const signIn = closure(chunkNamed("signin"), new Set(entry));
const shell = closure(chunkNamed("shell"), new Set(entry));
const all = fs.readdirSync(path.join(dist, "assets")).filter((f) => f.endsWith(".js"));
const total = all.reduce((a, f) => a + gz(`assets/${f}`), 0);

console.log(
  `bundle: entry JS ${kb(sum(entry))} gzipped (${js(entry).length} files; ${kb(sum(texts))} of it the English texts)`,
);
console.log(
  `bundle: sign-in screen JS ${kb(sum(signIn))} gzipped (${js(signIn).length} files; goal under ${kb(GOAL)})` +
    (sum(signIn) > GOAL ? " — over the goal" : ""),
);
console.log(`bundle: signed-in shell JS ${kb(sum(shell))} gzipped (${js(shell).length} files)`);
console.log(`bundle: all JS ${kb(total)} gzipped in ${all.length} chunks`);
