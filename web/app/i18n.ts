// Translation set-up, the language choice and the language lists.
import i18n, { type i18n as I18n, type InitOptions, type LanguageDetectorModule, type Resource } from "i18next";
import { initReactI18next } from "react-i18next";

export const SUPPORTED_LANGUAGES = ["en", "pt", "pt-BR", "es", "fr", "de", "pl", "tr", "uk", "ru"] as const;
export type Language = (typeof SUPPORTED_LANGUAGES)[number];

export const LANGUAGE_NAMES: Record<Language, string> = {
  en: "English",
  pt: "Português (Portugal)",
  "pt-BR": "Português (Brasil)",
  es: "Español",
  fr: "Français",
  de: "Deutsch",
  pl: "Polski",
  tr: "Türkçe",
  uk: "Українська",
  ru: "Русский",
};

export const I18N_NAMESPACES = [
  "common", "auth", "profile", "settings", "matches", "coaches", "tournaments", "teams", "players", "huds",
  "live", "dashboard", "autoObserver", "autoObserver2", "xray", "replays", "cinematics", "stats", "cameras",
] as const;

export const LANG_STORAGE_KEY = "mokrel:lang";

/** Where a missing key is looked up next, in order. */
export const FALLBACK_LANGUAGES = { "pt-BR": ["pt", "en"], default: ["en"] };

function isSupported(code: string): code is Language {
  return (SUPPORTED_LANGUAGES as readonly string[]).includes(code);
}

function baseCode(code: string): string {
  const i = code.indexOf("-");
  return i < 0 ? code : code.slice(0, i);
}

/**
 * The language for a list of candidates in priority order: the first that is
 * supported as it stands, else the first whose base code is supported, else en.
 */
export function pickLanguage(candidates: readonly (string | null | undefined)[]): Language {
  const list = candidates.filter((c): c is string => typeof c === "string" && c !== "");
  for (const c of list) if (isSupported(c)) return c;
  for (const c of list) {
    const b = baseCode(c);
    if (isSupported(b)) return b;
  }
  return "en";
}

/**
 * Gathers `<language>/<namespace>.json` tables into one resource set indexed by
 * language, then namespace. Keys are module paths as the bundler gives them;
 * paths of another form are ignored.
 */
export function gatherResources(modules: Record<string, unknown>): Resource {
  const out: Resource = {};
  for (const [path, mod] of Object.entries(modules)) {
    const m = /(?:^|\/)([A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})?)\/([A-Za-z0-9]+)\.json$/.exec(path);
    if (!m) continue;
    const table = (mod as { default?: unknown }).default ?? mod;
    if (!table || typeof table !== "object") continue;
    (out[m[1]] ??= {})[m[2]] = table as Record<string, unknown>;
  }
  return out;
}

function safeGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function safeSet(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // A storage that cannot be written keeps the choice for this page only.
  }
}

/**
 * Candidates in detection order: the stored choice, then the browser's
 * preferred languages. The page's own lang attribute is the last resort,
 * consulted only when none of these is usable, so that a browser asking for
 * pt-PT gets pt rather than the page's en.
 */
export function languageCandidates(): string[] {
  const out: string[] = [];
  const stored = safeGet(LANG_STORAGE_KEY);
  if (stored) out.push(stored);
  const nav = typeof navigator !== "undefined" ? navigator : undefined;
  if (nav?.languages?.length) out.push(...nav.languages);
  else if (nav?.language) out.push(nav.language);
  return out;
}

function pageLanguage(): string {
  return (typeof document !== "undefined" && document.documentElement.getAttribute("lang")) || "en";
}

/** The detected language: the candidates' rule, else the page's lang, else en. */
export function detectLanguage(): Language {
  const list = languageCandidates();
  const hit = list.some((c) => isSupported(c) || isSupported(baseCode(c)));
  return pickLanguage(hit ? list : [pageLanguage()]);
}

const detector: LanguageDetectorModule = {
  type: "languageDetector",
  detect: () => detectLanguage(),
  cacheUserLanguage: (lng: string) => safeSet(LANG_STORAGE_KEY, lng),
};

/** Options of the translation library for a resource set. */
export function i18nOptions(resources: Resource): InitOptions {
  return {
    resources,
    supportedLngs: [...SUPPORTED_LANGUAGES],
    nonExplicitSupportedLngs: false,
    load: "currentOnly",
    fallbackLng: FALLBACK_LANGUAGES,
    ns: [...I18N_NAMESPACES],
    defaultNS: "common",
    fallbackNS: false,
    returnNull: false,
    interpolation: { escapeValue: false },
    initAsync: false,
    react: { useSuspense: false },
  };
}

/** A new, initialised translation instance with our detector (tests make their own). */
export function createI18n(resources: Resource, base: I18n = i18n.createInstance()): I18n {
  void base.use(detector).use(initReactI18next).init(i18nOptions(resources));
  return base;
}

/** Sets up the page's translations once, synchronously, before the first render. */
export function initI18n(): I18n {
  if (!i18n.isInitialized) createI18n(bundledResources(), i18n);
  return i18n;
}

function bundledResources(): Resource {
  return gatherResources(import.meta.glob("../i18n/*/*.json", { eager: true }));
}

/** Switches the UI language and remembers the choice. */
export async function setLanguage(code: Language): Promise<void> {
  await i18n.changeLanguage(code);
  safeSet(LANG_STORAGE_KEY, code);
}

/** The current UI language as one of `SUPPORTED_LANGUAGES`. */
export function currentLanguage(): Language {
  return normaliseLanguage(i18n.resolvedLanguage || i18n.language || "en");
}

export function normaliseLanguage(code: string): Language {
  if (isSupported(code)) return code;
  const b = baseCode(code);
  return isSupported(b) ? b : "en";
}

export { i18n };
