// What the operator is told of a failure. A native command, the sidecar and our own checks
// give a failure a stable code (the native list is base/include/base/error_codes.hpp) and the
// values of its sentence; `failureText` says it in the operator's language from the
// `failures` tables. A failure without a code, or with one the tables do not know, gets a
// generic sentence: the error's own text (English, for the logs) never reaches the screen.
import { i18n } from "./i18n";
import { alog } from "./log";
import { errStr } from "./errors";
import english from "../i18n/en/failures.json";

export type FailureValues = Record<string, string>;

/** A failure with its code and values; its message is the text for the logs. */
export class Failure extends Error {
  override name = "Failure";
  constructor(
    readonly code: string,
    message: string,
    readonly values: FailureValues = {},
  ) {
    super(message);
  }
}

/** A failure the page has already put in the operator's words (a sentence of its own tables). */
export class SaidFailure extends Error {
  override name = "SaidFailure";
}

// "area.name": two plain words, so a code can only ever name a sentence of the table.
const CODE = /^[a-z0-9]+\.[a-z0-9_]+$/;

// A value is said as text, at most this long: a package's 10 000-character slug stays readable.
const MAX_VALUE = 120;
const shortened = (x: string) => (x.length > MAX_VALUE ? `${x.slice(0, MAX_VALUE - 1)}…` : x);

function stringValues(v: unknown): FailureValues {
  const out: FailureValues = {};
  if (!v || typeof v !== "object" || Array.isArray(v)) return out;
  for (const [k, x] of Object.entries(v as Record<string, unknown>))
    if (typeof x === "string" || typeof x === "number") out[k] = String(x);
  return out;
}

/**
 * A failure from the wire form {error, code, values} (a native command's rejection, a sidecar's
 * error reply), or undefined when `body` carries no code.
 */
export function failureFromBody(body: unknown): Failure | undefined {
  if (!body || typeof body !== "object" || Array.isArray(body)) return undefined;
  const { error, code, values } = body as { error?: unknown; code?: unknown; values?: unknown };
  if (typeof code !== "string" || code === "") return undefined;
  return new Failure(code, typeof error === "string" ? error : code, stringValues(values));
}

/** The code of a failure, or undefined for any other thrown value. */
export function failureCode(e: unknown): string | undefined {
  return e instanceof Failure ? e.code : undefined;
}

function englishText(code: string): string | undefined {
  const [area, name] = code.split(".");
  const v = (english as Record<string, unknown>)[area ?? ""];
  const text = v && typeof v === "object" ? (v as Record<string, unknown>)[name ?? ""] : undefined;
  return typeof text === "string" ? text : undefined;
}

/** Whether the `failures` tables have a sentence for `code`. */
export function knowsFailure(code: string): boolean {
  return CODE.test(code) && englishText(code) !== undefined;
}

// A sentence of the tables in the current language; the English one while no language has
// loaded yet, so a failure is never said as nothing.
function say(key: string, values: FailureValues): string {
  const text = i18n.t(key as never, { ...values, ns: "failures" });
  if (typeof text === "string" && text !== "" && text !== key) return text;
  const en = key === "generic" ? english.generic : (englishText(key) ?? english.generic);
  return en.replace(/\{\{(\w+)\}\}/g, (_, name: string) => values[name] ?? "");
}

// What was said generically is written to the app log once, with its own text.
const loggedValues = new WeakSet<object>();
const loggedTexts = new Set<string>();
function logOnce(e: unknown): void {
  if (typeof e === "object" && e !== null) {
    if (loggedValues.has(e)) return;
    loggedValues.add(e);
  } else {
    const key = String(e);
    if (loggedTexts.has(key)) return;
    if (loggedTexts.size > 200) loggedTexts.clear();
    loggedTexts.add(key);
  }
  alog("failure", `said generically: ${errStr(e)}`);
}

/**
 * The sentence shown for any failure: its code's translation with its values filled in, or a
 * SaidFailure's own sentence; for a value without a code, or a code the tables do not know,
 * `fallback` (a sentence the screen has already translated) or else the generic sentence.
 */
export function failureText(e: unknown, fallback?: string): string {
  if (e instanceof SaidFailure) return e.message;
  const code = failureCode(e);
  if (code === undefined || !knowsFailure(code)) {
    logOnce(e);
    return fallback ?? say("generic", {});
  }
  const values = Object.fromEntries(Object.entries((e as Failure).values).map(([k, x]) => [k, shortened(x)]));
  return say(code, values);
}
