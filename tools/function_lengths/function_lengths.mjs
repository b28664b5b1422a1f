// Finds C++ functions longer than a limit: a brace-counting scan that first blanks comments,
// string and character literals (raw strings included) and preprocessor lines, so a brace
// inside any of them counts for nothing. A function is a body whose header ends in `)` (with
// qualifiers, a trailing return type or a constructor's initialisers after it); namespaces,
// classes, structs, unions, enums and `extern "C"` blocks are walked into, and everything
// else at their level (initialiser lists, tables) is skipped whole. A lambda counts as part
// of the function it is written in.
//
//   node tools/function_lengths/function_lengths.mjs [--max N] <folder|file>...
//
// Prints every function over the limit that the allow-list (allowed.txt beside this file)
// does not name, and exits 1 when there is one.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import { fileURLToPath } from "node:url";

export const DEFAULT_MAX = 150;
const SOURCE = /\.(c|cc|cpp|h|hpp)$/;

// The text with comments, literals and preprocessor lines replaced by spaces; line breaks
// stay where they were, so line numbers still hold.
export function blank(text) {
  const out = text.split("");
  const wipe = (from, to) => {
    for (let k = from; k < to; ++k) if (out[k] !== "\n") out[k] = " ";
  };
  let i = 0;
  let lineStart = true;
  while (i < text.length) {
    const c = text[i];
    if (c === "\n") {
      lineStart = true;
      ++i;
      continue;
    }
    if (lineStart && c === "#") {
      // A preprocessor line, with its continuations.
      let j = i;
      while (j < text.length && text[j] !== "\n") {
        if (text[j] === "\\" && text[j + 1] === "\n") ++j;
        ++j;
      }
      wipe(i, j);
      i = j;
      continue;
    }
    if (c !== " " && c !== "\t") lineStart = false;
    if (c === "/" && text[i + 1] === "/") {
      let j = i;
      while (j < text.length && text[j] !== "\n") ++j;
      wipe(i, j);
      i = j;
      continue;
    }
    if (c === "/" && text[i + 1] === "*") {
      const end = text.indexOf("*/", i + 2);
      const j = end < 0 ? text.length : end + 2;
      wipe(i, j);
      i = j;
      continue;
    }
    const raw = /^(?:u8|u|U|L)?R"([^()\\\s]{0,16})\(/.exec(text.slice(i, i + 24));
    if (raw && !/[A-Za-z0-9_]/.test(text[i - 1] ?? "")) {
      const close = `)${raw[1]}"`;
      const end = text.indexOf(close, i + raw[0].length);
      const j = end < 0 ? text.length : end + close.length;
      wipe(i + 1, j - 1);
      i = j;
      continue;
    }
    // A quote after a digit is a digit separator (1'000), not a character literal.
    if (c === '"' || (c === "'" && !/[0-9A-Fa-f]/.test(text[i - 1] ?? ""))) {
      let j = i + 1;
      while (j < text.length && text[j] !== c && text[j] !== "\n") j += text[j] === "\\" ? 2 : 1;
      wipe(i + 1, j);
      i = j + 1;
      continue;
    }
    ++i;
  }
  return out.join("");
}

const CONTAINER =
  /^(?:template\s*<[^{}]*>\s*)?(?:(?:typedef|inline|export)\s+)*(?:namespace\b|extern\s*"\s*"|(?:class|struct|union|enum)\b)/;
// After the parameters' `)`: qualifiers, attributes, a trailing return type, a function-try.
const AFTER_PARAMS =
  /\)\s*(?:(?:const|volatile|noexcept|override|final|mutable|constexpr|try|&&?|\[\[[^\]]*\]\]|noexcept\s*\([^)]*\)|->[^;{}]*|requires[^;{}]*)\s*)*$/;

// A constructor's initialisers may hold braces of their own (`a_{1}`), already skipped.
const INITIALISERS = /\)\s*(?:noexcept\s*)?:(?!:)/;

function isFunctionHeader(header) {
  if (!header.includes("(")) return false;
  let bare = header;
  for (let before = ""; before !== bare;) {
    before = bare;
    bare = bare.replace(/\{[^{}]*\}/g, "");
  }
  // In an initialiser list, a `{` right after a member's name is that member's, not the body.
  return AFTER_PARAMS.test(bare) || (INITIALISERS.test(bare) && /[)}]\s*$/.test(header));
}

function nameOf(header) {
  const flat = header.replace(/\s+/g, " ").trim();
  // Macro-made functions (TEST(Suite, Name) and the like) are named with their arguments.
  const macro = /([A-Z][A-Z0-9_]*)\s*\(([^()]*)\)\s*$/.exec(flat);
  if (macro && !/::/.test(macro[1])) return `${macro[1]}(${macro[2].trim()})`;
  let depth = 0;
  for (let k = 0; k < flat.length; ++k) {
    if (flat[k] === "<") ++depth;
    else if (flat[k] === ">") depth = Math.max(0, depth - 1);
    else if (flat[k] === "(" && depth === 0) {
      const m = /((?:[A-Za-z_~][\w]*(?:<[^()]*>)?::)*(?:operator\s*\S+?|~?[A-Za-z_]\w*))\s*$/.exec(flat.slice(0, k));
      return m ? m[1].replace(/\s+/g, "") : flat.slice(0, k).trim() || "(lambda)";
    }
  }
  return flat;
}

// Every function body in the text: { name, line (of its header), lines }.
export function functionsIn(text) {
  const s = blank(text);
  const lineAt = [];
  for (let k = 0, line = 1; k < s.length; ++k) {
    lineAt.push(line);
    if (s[k] === "\n") ++line;
  }
  const found = [];
  // The matching `}` of the `{` at `open`, or the end.
  const closing = (open) => {
    let depth = 0;
    for (let k = open; k < s.length; ++k) {
      if (s[k] === "{") ++depth;
      else if (s[k] === "}" && --depth === 0) return k;
    }
    return s.length - 1;
  };
  // Walks one container level from `from` up to its closing brace at `to`.
  const walk = (from, to) => {
    let headerStart = from;
    let k = from;
    while (k < to) {
      const c = s[k];
      if (c === ";") {
        headerStart = k + 1;
      } else if (c === "{") {
        const header = s.slice(headerStart, k).trim();
        const end = closing(k);
        if (CONTAINER.test(header.replace(/^[\s:]*(public|private|protected)\s*:/, "").trim())) {
          walk(k + 1, end);
          headerStart = end + 1;
        } else if (isFunctionHeader(header)) {
          const first = headerStart + s.slice(headerStart, k).search(/\S/);
          found.push({ name: nameOf(header), line: lineAt[first], lines: lineAt[end] - lineAt[first] + 1 });
          headerStart = end + 1;
        }
        // Anything else (a braced initialiser, a table) is skipped; its header goes on.
        k = end;
      } else if (c === "}") {
        headerStart = k + 1;
      } else if (c === ":" && /\b(public|private|protected)\s*$/.test(s.slice(headerStart, k))) {
        headerStart = k + 1;
      }
      ++k;
    }
  };
  walk(0, s.length);
  return found;
}

// Allow-list lines: `<path from the root> <function name>  # why it may be long`.
export function readAllowList(text) {
  const allowed = new Set();
  for (const raw of text.split("\n")) {
    const line = raw.replace(/#.*/, "").trim();
    if (!line) continue;
    const [path, ...name] = line.split(/\s+/);
    allowed.add(`${path} ${name.join(" ")}`);
  }
  return allowed;
}

function* sourcesUnder(path) {
  if (statSync(path).isDirectory()) {
    for (const entry of readdirSync(path).sort()) {
      if (entry === "node_modules" || entry.startsWith(".")) continue;
      yield* sourcesUnder(join(path, entry));
    }
  } else if (SOURCE.test(path)) {
    yield path;
  }
}

function main(argv) {
  let max = DEFAULT_MAX;
  const roots = [];
  for (let k = 0; k < argv.length; ++k) {
    if (argv[k] === "--max") max = Number(argv[++k]);
    else roots.push(argv[k]);
  }
  if (roots.length === 0 || !(max > 0)) {
    console.error("usage: function_lengths.mjs [--max N] <folder|file>...");
    return 2;
  }
  const here = dirname(fileURLToPath(import.meta.url));
  const top = join(here, "..", "..");
  const allowed = readAllowList(readFileSync(join(here, "allowed.txt"), "utf8"));
  const over = [];
  let files = 0;
  for (const root of roots)
    for (const file of sourcesUnder(root)) {
      ++files;
      const rel = relative(top, file).split(sep).join("/");
      for (const f of functionsIn(readFileSync(file, "utf8")))
        if (f.lines > max && !allowed.has(`${rel} ${f.name}`))
          over.push(`${rel}:${f.line}: ${f.name} (${f.lines} lines)`);
    }
  if (over.length > 0) {
    console.error(
      `functions over ${max} lines (split them, or name a plainly algorithmic one in tools/function_lengths/allowed.txt):`,
    );
    for (const o of over) console.error(`  ${o}`);
    return 1;
  }
  console.log(`function lengths: no function over ${max} lines in ${files} files of ${roots.join(", ")}`);
  return 0;
}

if (process.argv[1] === fileURLToPath(import.meta.url)) process.exitCode = main(process.argv.slice(2));
