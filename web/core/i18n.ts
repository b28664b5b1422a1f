// Translation set-up, the language choice and the language lists.
//
// Each language's tables are a chunk of their own: the current language and its fallback chain
// are loaded before the first render, any other language when it is chosen.
import i18n, { type i18n as I18n, type InitOptions, type LanguageDetectorModule, type Resource } from "i18next";
import { initReactI18next } from "react-i18next";
import { isNative } from "./native/bridge";
import { load, readStoreKey, SETTINGS_FILE } from "./native/store";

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
  "common",
  "auth",
  "profile",
  "settings",
  "matches",
  "coaches",
  "tournaments",
  "teams",
  "players",
  "huds",
  "live",
  "dashboard",
  "autoObserver",
  "autoObserver2",
  "xray",
  "replays",
  "cinematics",
  "stats",
  "cameras",
  "failures",
] as const;

export const LANG_STORAGE_KEY = "mokrel:lang";

/**
 * The member of settings.json that keeps the language choice too. The web view writes its own
 * storage to disk later, in another process, and never tells the page that the write failed; a
 * save of settings.json is answered, so a choice the disk refuses is said when it is made.
 */
export const LANGUAGE_SETTING = "language";

/** Where a missing key is looked up next, in order. */
export const FALLBACK_LANGUAGES = { "pt-BR": ["pt", "en"], default: ["en"] };

/** The language followed by the languages its missing keys are looked up in. */
export function fallbackChain(lang: Language): Language[] {
  const rest = (FALLBACK_LANGUAGES as Record<string, string[]>)[lang] ?? FALLBACK_LANGUAGES.default;
  return [lang, ...(rest as Language[]).filter((l) => l !== lang)];
}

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

const TABLE_PATH = /(?:^|\/)([A-Za-z]{2,3}(?:-[A-Za-z0-9]{2,8})?)\/([A-Za-z0-9]+)\.json$/;

/**
 * Gathers `<language>/<namespace>.json` tables into one resource set indexed by
 * language, then namespace. Keys are module paths as the bundler gives them;
 * paths of another form are ignored.
 */
export function gatherResources(modules: Record<string, unknown>): Resource {
  const out: Resource = {};
  for (const [path, mod] of Object.entries(modules)) {
    const m = TABLE_PATH.exec(path);
    const [, language, namespace] = m ?? [];
    if (language === undefined || namespace === undefined) continue;
    const table = (mod as { default?: unknown }).default ?? mod;
    if (!table || typeof table !== "object") continue;
    (out[language] ??= {})[namespace] = table as Record<string, unknown>;
  }
  return out;
}

/** Table loaders by module path, as the bundler gives them (one lazy import per table). */
export type TableLoaders = Record<string, () => Promise<unknown>>;

/** Loads every table of one language in parallel, as a resource set with that language alone. */
export async function loadLanguageTables(lang: string, loaders: TableLoaders): Promise<Resource> {
  const mine = Object.entries(loaders).filter(([p]) => TABLE_PATH.exec(p)?.[1] === lang);
  const loaded = await Promise.all(mine.map(async ([p, load]) => [p, await load()] as const));
  return gatherResources(Object.fromEntries(loaded));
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
 * The language kept in settings.json, null when none is kept, the page runs outside the program
 * or the file cannot be read (its screens say what is wrong with it).
 */
export async function readKeptLanguage(): Promise<string | null> {
  if (!isNative()) return null;
  try {
    // One call: the texts of the first screen wait for this answer.
    const kept = await readStoreKey(SETTINGS_FILE, LANGUAGE_SETTING);
    return typeof kept === "string" ? kept : null;
  } catch {
    return null;
  }
}

/** Keeps the choice in settings.json; rejects with the store's failure when the file cannot be saved. */
async function keepLanguage(code: Language): Promise<void> {
  // Outside the program there is no settings.json: the web view's storage is all there is.
  if (!isNative()) return;
  await (await load(SETTINGS_FILE)).setAndSave(LANGUAGE_SETTING, code);
}

/**
 * Candidates in detection order: the choice kept in settings.json (whose save is checked, so it
 * is the newer one when the two differ), the choice in the web view's storage, then the
 * browser's preferred languages. The page's own lang attribute is the last resort,
 * consulted only when none of these is usable, so that a browser asking for
 * pt-PT gets pt rather than the page's en.
 */
export function languageCandidates(kept: string | null = null): string[] {
  const out: string[] = [];
  if (kept) out.push(kept);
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
export function detectLanguage(kept: string | null = null): Language {
  const list = languageCandidates(kept);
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
    // Languages not in `resources` yet are added with `addResourceBundle` when chosen.
    partialBundledLanguages: true,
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

/**
 * A new, initialised translation instance with our detector (tests make their own), in `lng`
 * when given (it is written back to the web view's storage as a detected one is).
 */
export function createI18n(resources: Resource, base: I18n = i18n.createInstance(), lng?: Language): I18n {
  const options = i18nOptions(resources);
  void base
    .use(detector)
    .use(initReactI18next)
    .init(lng ? { ...options, lng } : options);
  return base;
}

/** Table loaders of the page: each table its own lazy chunk. */
const pageTables: TableLoaders = import.meta.glob("../i18n/*/*.json", { import: "default" });

// Languages whose tables an instance has, or is loading.
const loadedByInstance = new WeakMap<I18n, Map<string, Promise<void>>>();

function loadedOf(inst: I18n): Map<string, Promise<void>> {
  let m = loadedByInstance.get(inst);
  if (!m) loadedByInstance.set(inst, (m = new Map()));
  return m;
}

/** Adds one language's tables to an instance, once (a failed load is tried again next time). */
function ensureLanguage(inst: I18n, lang: Language, loaders: TableLoaders): Promise<void> {
  const loaded = loadedOf(inst);
  let p = loaded.get(lang);
  if (!p) {
    p = loadLanguageTables(lang, loaders).then((res) => {
      for (const [ns, table] of Object.entries(res[lang] ?? {})) inst.addResourceBundle(lang, ns, table, true, true);
    });
    p.catch(() => loaded.delete(lang));
    loaded.set(lang, p);
  }
  return p;
}

/** Loads a language and its fallback chain into an instance. */
export function ensureLanguageChain(inst: I18n, lang: Language, loaders: TableLoaders = pageTables): Promise<void> {
  return Promise.all(fallbackChain(lang).map((l) => ensureLanguage(inst, l, loaders))).then(() => {});
}

/**
 * Initialises an instance with the detected language (`kept`: the choice in settings.json) and
 * its fallback chain loaded, so the first render already has its texts. A language whose tables
 * fail to load is left out (its keys fall back along the chain) and is tried again when it is
 * chosen.
 */
export async function initWithLanguage(inst: I18n, loaders: TableLoaders, kept: string | null = null): Promise<I18n> {
  const lang = detectLanguage(kept);
  const chain = fallbackChain(lang);
  const sets = await Promise.allSettled(chain.map((l) => loadLanguageTables(l, loaders)));
  const resources: Resource = {};
  const loaded = loadedOf(inst);
  chain.forEach((language, i) => {
    const r = sets[i];
    if (r?.status !== "fulfilled") return;
    Object.assign(resources, r.value);
    loaded.set(language, Promise.resolve());
  });
  if (!inst.isInitialized) createI18n(resources, inst, lang);
  return inst;
}

let pageInit: Promise<I18n> | null = null;

/**
 * Keeps the page's lang attribute on an instance's language, now and on every change: the
 * browser's upper-casing, hyphenation and fonts follow it (a Turkish "i" upper-cases to "İ").
 */
export function followLanguageOnPage(inst: I18n, root: HTMLElement = document.documentElement): void {
  const set = (lng: string | undefined) => {
    if (lng) root.setAttribute("lang", normaliseLanguage(lng));
  };
  set(inst.language || inst.resolvedLanguage);
  inst.on("languageChanged", set);
}

/** Sets up the page's translations once, before the first render. */
export function initI18n(): Promise<I18n> {
  pageInit ??= readKeptLanguage()
    .then((kept) => initWithLanguage(i18n, pageTables, kept))
    .then((inst) => {
      followLanguageOnPage(inst);
      return inst;
    });
  return pageInit;
}

/** Switches an instance's language (after loading its tables). */
export async function switchLanguage(inst: I18n, code: Language, loaders: TableLoaders = pageTables): Promise<void> {
  await ensureLanguageChain(inst, code, loaders);
  await inst.changeLanguage(code);
}

/**
 * Switches the UI language (after loading its tables) and remembers the choice, in the web
 * view's storage and in settings.json. Rejects with the store's failure when settings.json
 * cannot be saved: the language stays switched for this run, and the caller says that it will
 * not outlive it.
 */
export async function setLanguage(code: Language): Promise<void> {
  await switchLanguage(i18n, code);
  safeSet(LANG_STORAGE_KEY, code);
  await keepLanguage(code);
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
