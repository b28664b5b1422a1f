// The front end's floors and what each may import. A source file belongs to the first floor one
// of whose folders holds it; it may import its own floor and those listed under `may`. Files in
// no floor (the test helpers, the build's own scripts) are not checked, and neither are
// packages, translation tables or pictures. A test may put together pieces of any floor (a
// screen beside the shell's banner it updates), so tests are not checked either.
import fs from "node:fs";
import path from "node:path";

export interface Floor {
  name: string;
  /** Folders (relative to web/, ending in "/") or single files of the floor. */
  holds: readonly string[];
  /** The floors below it that it may import, besides itself. */
  may: readonly string[];
}

/** The screen folders under web/app/; the rest of web/app/ is the program's top. */
export const APP_SCREENS = ["auth", "profile", "settings", "huds", "hud-studio", "backup"] as const;

export const FLOORS: readonly Floor[] = [
  { name: "core", holds: ["core/"], may: [] },
  { name: "ui", holds: ["ui/"], may: ["core"] },
  { name: "screens", holds: [...APP_SCREENS.map((s) => `app/${s}/`), "data/", "live/"], may: ["core", "ui"] },
  { name: "top", holds: ["app/", "routes/", "huds/"], may: ["core", "ui", "screens"] },
];

/** The page's one door to native code: only the typed modules beside it call through it. */
export const BRIDGE = "core/native/bridge";

/** True when `source` takes the bridge's calls (`invoke`, `listen`) from `spec`; its URL helper is anyone's. */
function callsBridge(source: string, spec: string): boolean {
  const from = new RegExp(
    `import\\s*(?:type\\s*)?\\{([^}]*)\\}\\s*from\\s*["']${spec.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}["']`,
    "g",
  );
  return [...source.matchAll(from)].some((m) => /\b(invoke|listen)\b/.test(m[1] ?? ""));
}

export function floorOf(file: string, floors: readonly Floor[] = FLOORS): Floor | undefined {
  return floors.find((f) => f.holds.some((h) => (h.endsWith("/") ? file.startsWith(h) : file === h)));
}

// `import … from "x"`, `export … from "x"`, `import "x"`, `import("x")` and the module a test
// replaces with `vi.mock("x")`.
const SPECIFIER =
  /(?:^|[\s;])(?:import|export)\s[^"'`;]*?from\s*["']([^"']+)["']|(?:^|[\s;])import\s*["']([^"']+)["']|\bimport\(\s*["']([^"']+)["']\s*\)|\bvi\.mock\(\s*["']([^"']+)["']/g;

/** The relative module specifiers a source text names. */
export function relativeImports(source: string): string[] {
  const out: string[] = [];
  for (const m of source.matchAll(SPECIFIER)) {
    const spec = m[1] ?? m[2] ?? m[3] ?? m[4];
    if (spec?.startsWith(".")) out.push(spec);
  }
  return out;
}

export interface Violation {
  file: string;
  imports: string;
  /** The file's floor, then the floor of what it imports. */
  from: string;
  to: string;
}

/** Each import (by a file at `file`, relative to web/) that reaches a floor its own may not import. */
export function violations(file: string, source: string, floors: readonly Floor[] = FLOORS): Violation[] {
  const own = floorOf(file, floors);
  if (!own || /\.test\.tsx?$/.test(file)) return [];
  const out: Violation[] = [];
  for (const spec of relativeImports(source)) {
    const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), spec));
    if (target === BRIDGE && !file.startsWith("core/native/") && callsBridge(source, spec)) {
      out.push({ file, imports: spec, from: own.name, to: "the bridge, which only core/native/ calls" });
      continue;
    }
    const theirs = floorOf(target, floors);
    if (!theirs || theirs === own || own.may.includes(theirs.name)) continue;
    out.push({ file, imports: spec, from: own.name, to: theirs.name });
  }
  return out;
}

/** Every TypeScript source under `root` (web/), relative to it, without packages and build output. */
export function sources(root: string): string[] {
  const out: string[] = [];
  const walk = (dir: string) => {
    for (const e of fs.readdirSync(path.join(root, dir), { withFileTypes: true })) {
      const rel = dir ? `${dir}/${e.name}` : e.name;
      if (e.isDirectory()) {
        if (!["node_modules", "dist", "dist-huds"].includes(e.name)) walk(rel);
      } else if (/\.(ts|tsx)$/.test(e.name)) out.push(rel);
    }
  };
  walk("");
  return out;
}

/** The source file `spec` names from `file`, among `known`, or undefined (a package, a picture). */
function resolveImport(file: string, spec: string, known: ReadonlySet<string>): string | undefined {
  const target = path.posix.normalize(path.posix.join(path.posix.dirname(file), spec));
  return [target, `${target}.ts`, `${target}.tsx`, `${target}/index.ts`, `${target}/index.tsx`].find((c) =>
    known.has(c),
  );
}

/**
 * The import circles among `files` (path relative to web/ → source text): each group of files
 * that reach one another through their imports, type-only ones included, as a sorted list. Tests
 * are left out: nothing imports them.
 */
export function importCycles(files: ReadonlyMap<string, string>): string[][] {
  const nodes = [...files.keys()].filter((f) => !/\.test\.tsx?$/.test(f));
  const known = new Set(nodes);
  const edges = new Map(
    nodes.map((f) => [
      f,
      relativeImports(files.get(f) ?? "")
        .map((s) => resolveImport(f, s, known))
        .filter((t): t is string => t !== undefined),
    ]),
  );
  // Tarjan's strongly connected components, walked without recursion.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const out: string[][] = [];
  let next = 0;
  for (const root of nodes) {
    if (index.has(root)) continue;
    const work: { node: string; i: number }[] = [{ node: root, i: 0 }];
    index.set(root, next);
    low.set(root, next++);
    stack.push(root);
    onStack.add(root);
    while (work.length > 0) {
      const top = work[work.length - 1]!;
      const targets = edges.get(top.node) ?? [];
      if (top.i < targets.length) {
        const t = targets[top.i++]!;
        if (!index.has(t)) {
          index.set(t, next);
          low.set(t, next++);
          stack.push(t);
          onStack.add(t);
          work.push({ node: t, i: 0 });
        } else if (onStack.has(t)) low.set(top.node, Math.min(low.get(top.node)!, index.get(t)!));
        continue;
      }
      work.pop();
      const parent = work[work.length - 1];
      if (parent) low.set(parent.node, Math.min(low.get(parent.node)!, low.get(top.node)!));
      if (low.get(top.node) !== index.get(top.node)) continue;
      const group: string[] = [];
      let member: string;
      do {
        member = stack.pop()!;
        onStack.delete(member);
        group.push(member);
      } while (member !== top.node);
      if (group.length > 1 || targets.includes(top.node)) out.push(group.sort());
    }
  }
  return out.sort((a, b) => a[0]!.localeCompare(b[0]!));
}
