// What the operator is told of a failure. A native command, the sidecar and our own checks
// give a failure a stable code (the native list is base/include/base/error_codes.hpp) and the
// values of its sentence; the account service answers a code of its own, said as
// "account.<code>"; `failureText` says it in the operator's language from the `failures`
// tables. A failure without a code, or with one the tables do not know, gets a generic
// sentence: the error's own text (English, for the logs) never reaches the screen.
//
// A screen that keeps something to tell (an error line, a refusal) keeps it as a `Said`, not as
// words: it is put into words when it is shown, so a switch of language says it again.
import { useTranslation } from "react-i18next";
import type { FlatNamespace, ParseKeys } from "i18next";
import { i18n } from "./i18n";
import { alog } from "./log";
import { accountReplyFailure, ApiError, errorCode, errStr, isTransportFailure } from "./errors";
import english from "../i18n/en/failures.json";
import { Failure, failureValues, type FailureValues } from "./codedFailure";

export { Failure, failureFromBody, type FailureValues } from "./codedFailure";

/** Values filled into a sentence: a text or a number as it is, a `Said` put into words. */
export type SaidValues = Readonly<Record<string, string | number | Said>>;

/**
 * What a screen keeps to tell the operator, put into words only when shown: a failure (said by
 * `failureText`, or by `otherwise` when it has no known code), or a text of a namespace.
 */
export type Said =
  | { readonly failure: unknown; readonly otherwise?: Said }
  | { readonly ns: FlatNamespace; readonly key: string; readonly values?: SaidValues }
  | { readonly join: readonly (Said | string)[]; readonly by: string };

/** The text `key` of namespace `ns` with its values, to be said when shown. */
export function saidText<N extends FlatNamespace>(ns: N, key: ParseKeys<N>, values?: SaidValues): Said {
  return { ns, key: key as string, values };
}

/** A failure to be said when shown; `otherwise` stands for one without a known code. */
export function saidFailure(failure: unknown, otherwise?: Said): Said {
  return { failure, otherwise };
}

/**
 * Several things said one after the other, `by` between them; a text among them is data (a
 * name, a field) and is said as it is.
 */
export function saidJoin(parts: readonly (Said | string)[], by: string): Said {
  return { join: parts, by };
}

/** The words of `said` in the current language. */
export function sayNow(said: Said): string {
  if ("failure" in said) return failureText(said.failure, said.otherwise && sayNow(said.otherwise));
  if ("join" in said) return said.join.map((p) => (typeof p === "string" ? p : sayNow(p))).join(said.by);
  const values: Record<string, string | number> = {};
  for (const [name, v] of Object.entries(said.values ?? {})) values[name] = typeof v === "object" ? sayNow(v) : v;
  // As i18next says a key it has no text for: by the key (before the tables load, too).
  return i18n.t(said.key as never, { ...values, ns: said.ns }) || said.key;
}

/**
 * `sayNow` for a component: it renders again when the language changes, so what it shows is
 * said again in the new language.
 */
export function useSay(): (said: Said) => string {
  useTranslation();
  return sayNow;
}

/** A failure the page says in its own words: a `Said` of its own tables. */
export class SaidFailure extends Error {
  override name = "SaidFailure";
  constructor(readonly said: Said) {
    super("key" in said ? `${said.ns}:${said.key}` : "a failure in the page's words");
  }
}

// "area.name": two plain words, so a code can only ever name a sentence of the table.
const CODE = /^[a-z0-9]+\.[a-z0-9_]+$/;

// A value is said as text, at most this long: a package's 10 000-character slug stays readable.
const MAX_VALUE = 120;
const shortened = (x: string) => (x.length > MAX_VALUE ? `${x.slice(0, MAX_VALUE - 1)}…` : x);

/** What a request to the account service that never reached it is said as. */
export const ACCOUNT_UNREACHABLE = "account.unreachable";

// The account service's codes are plain lower-case words.
const ACCOUNT_CODE = /^[a-z_]+$/;

/**
 * The code of a failure: a Failure's own; "account.<code>" for a refusal of the account service;
 * ACCOUNT_UNREACHABLE when a request never reached it; else undefined.
 */
export function failureCode(e: unknown): string | undefined {
  if (e instanceof Failure) return e.code;
  if (e instanceof ApiError) {
    const code = errorCode(e, "");
    // A reply without one of the service's codes is said by its status.
    return ACCOUNT_CODE.test(code) ? `account.${code}` : code === "" ? accountReplyFailure(e.status).code : undefined;
  }
  return isTransportFailure(e) ? ACCOUNT_UNREACHABLE : undefined;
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
  if (e instanceof SaidFailure) return sayNow(e.said);
  const code = failureCode(e);
  if (code === undefined || !knowsFailure(code)) {
    logOnce(e);
    return fallback ?? say("generic", {});
  }
  const given = e instanceof Failure ? e.values : e instanceof ApiError ? { status: String(e.status) } : {};
  const values = Object.fromEntries(Object.entries(given).map(([k, x]) => [k, shortened(x)]));
  return say(code, values);
}

/**
 * What the operator is told of a failure a status record reports beside its other fields, as
 * its text for the log, its code and the values of its sentence; null when it reports none.
 */
export function reportedFailureText(
  error: string | null | undefined,
  code: string | null | undefined,
  values?: unknown,
): string | null {
  if (!error && !code) return null;
  return failureText(new Failure(code ?? "", error ?? code ?? "", failureValues(values)));
}
