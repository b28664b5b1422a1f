import { afterEach, describe, expect, it, vi } from "vitest";
import fs from "node:fs";
import path from "node:path";
import i18next from "i18next";
import {
  createI18n,
  currentLanguage,
  gatherResources,
  I18N_NAMESPACES,
  i18n,
  initI18n,
  initWithLanguage,
  LANG_STORAGE_KEY,
  LANGUAGE_SETTING,
  detectLanguage,
  followLanguageOnPage,
  pickLanguage,
  readKeptLanguage,
  setLanguage,
  SUPPORTED_LANGUAGES,
  switchLanguage,
  type TableLoaders,
} from "./i18n";
import { installFakeMokrel } from "../test/fake-mokrel";
import { storeHandlers } from "../test/storeFake";
import { Failure, failureText } from "./failures";

function browser(languages: string[], stored?: string) {
  vi.spyOn(window.navigator, "languages", "get").mockReturnValue(languages);
  window.localStorage.clear();
  if (stored !== undefined) window.localStorage.setItem(LANG_STORAGE_KEY, stored);
}

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("language detection", () => {
  it.each([
    { name: "pt-PT falls to its base", stored: undefined, langs: ["pt-PT"], want: "pt" },
    { name: "pt-BR is its own language", stored: undefined, langs: ["pt-BR"], want: "pt-BR" },
    { name: "en-GB falls to en", stored: undefined, langs: ["en-GB"], want: "en" },
    { name: "unsupported zh-CN gives en", stored: undefined, langs: ["zh-CN"], want: "en" },
    { name: "an exact later candidate beats an earlier base", stored: undefined, langs: ["de-AT", "fr"], want: "fr" },
    { name: "the stored choice wins", stored: "uk", langs: ["de-DE", "de"], want: "uk" },
    { name: "a stored unsupported code is skipped", stored: "xx", langs: ["tr-TR"], want: "tr" },
    { name: "nothing usable gives the page's lang", stored: undefined, langs: ["zh-CN", "ja"], want: "en" },
    { name: "no candidates at all give the page's lang", stored: undefined, langs: [], want: "en" },
  ])("$name", ({ stored, langs, want }) => {
    browser(langs, stored);
    expect(detectLanguage()).toBe(want);
    const inst = createI18n({ en: { common: {} } });
    expect(inst.language).toBe(want);
    expect(window.localStorage.getItem(LANG_STORAGE_KEY)).toBe(want);
  });
});

describe("pickLanguage", () => {
  it.each([
    [["pt-PT", "en"], "en"],
    [["de-CH", "pt-BR"], "pt-BR"],
    [["es-419"], "es"],
    [["", null, "ru"], "ru"],
    [[], "en"],
  ])("%j → %s", (c, want) => expect(pickLanguage(c)).toBe(want));

  it("uses the page's lang attribute when the browser offers nothing usable", () => {
    browser(["zh-CN"]);
    document.documentElement.setAttribute("lang", "de");
    try {
      expect(detectLanguage()).toBe("de");
    } finally {
      document.documentElement.removeAttribute("lang");
    }
  });
});

describe("fallback chain", () => {
  const resources = {
    en: { common: { a: "en-a", b: "en-b", c: "en-c", n: "en-n", p: "Hi {{name}}" } },
    pt: { common: { a: "pt-a", b: "pt-b", n: null } },
    "pt-BR": { common: { a: "br-a", n: null } },
    de: { common: { a: "de-a" } },
  };
  it.each([
    { lang: "pt-BR", key: "a", want: "br-a" },
    { lang: "pt-BR", key: "b", want: "pt-b" },
    { lang: "pt-BR", key: "c", want: "en-c" },
    { lang: "pt-BR", key: "n", want: "en-n" },
    { lang: "de", key: "b", want: "en-b" },
    { lang: "pt", key: "c", want: "en-c" },
  ])("$lang $key → $want", async ({ lang, key, want }) => {
    browser(["en"]);
    const inst = createI18n(resources as never);
    await inst.changeLanguage(lang);
    expect(inst.t(key as never)).toBe(want);
  });

  it("fills placeholders without escaping", () => {
    browser(["en"]);
    const inst = createI18n(resources as never);
    expect(inst.t("p" as never, { name: "<b>&" })).toBe("Hi <b>&");
  });
});

describe("setLanguage and currentLanguage", () => {
  it("switches, stores and reports supported codes", async () => {
    browser(["en-US"]);
    await initI18n();
    await setLanguage("pl");
    expect(currentLanguage()).toBe("pl");
    expect(window.localStorage.getItem(LANG_STORAGE_KEY)).toBe("pl");
    expect(i18n.t("cancel")).toBe("Anuluj");
    await setLanguage("de");
    await i18n.changeLanguage("de-AT");
    expect(currentLanguage()).toBe("de");
    await setLanguage("en");
  });

  it("keeps the switch when storage refuses writes", async () => {
    browser(["en"]);
    await initI18n();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    await setLanguage("fr");
    expect(currentLanguage()).toBe("fr");
    await setLanguage("en");
  });
});

describe("the choice kept in settings.json", () => {
  // Every language's tables, empty: only the choice is looked at.
  const emptyTables: TableLoaders = Object.fromEntries(
    SUPPORTED_LANGUAGES.map((l) => [`../i18n/${l}/common.json`, () => Promise.resolve({})]),
  );

  it.each<{ name: string; file: Record<string, unknown> | "unreadable"; stored?: string; want: string }>([
    { name: "the web view's storage lost it: settings.json has it", file: { language: "de" }, want: "de" },
    {
      name: "settings.json's is the checked one where the two differ",
      file: { language: "tr" },
      stored: "fr",
      want: "tr",
    },
    { name: "none kept in settings.json: the web view's storage", file: { gsiPort: 9940 }, stored: "pl", want: "pl" },
    { name: "a kept code not supported is skipped", file: { language: "xx" }, stored: "uk", want: "uk" },
    { name: "a kept value that is no text is skipped", file: { language: 7 }, want: "en" },
    { name: "a settings.json that cannot be read", file: "unreadable", stored: "es", want: "es" },
  ])("at start: $name", async ({ file, stored, want }) => {
    browser(["en-US"], stored);
    const handlers = storeHandlers(file === "unreadable" ? {} : file);
    if (file === "unreadable")
      handlers["plugin:store|get"] = handlers["plugin:store|load"] = () => {
        throw new Error("read /data/settings.json: not valid JSON");
      };
    installFakeMokrel(handlers);
    const inst = await initWithLanguage(i18next.createInstance(), emptyTables, await readKeptLanguage());
    expect(inst.language).toBe(want);
    // The web view's storage holds it again.
    expect(window.localStorage.getItem(LANG_STORAGE_KEY)).toBe(want);
  });

  it("a choice is saved into settings.json beside the operator's other settings", async () => {
    browser(["en"]);
    await initI18n();
    const file: Record<string, unknown> = { gsiPort: 9948 };
    const saved: Record<string, unknown>[] = [];
    installFakeMokrel(storeHandlers(file, (f) => saved.push({ ...f })));
    await setLanguage("ru");
    expect(saved).toEqual([{ gsiPort: 9948, [LANGUAGE_SETTING]: "ru" }]);
    await setLanguage("en");
  });

  it("a choice the disk refuses is used for this run and rejects with the store's failure", async () => {
    browser(["en"]);
    await initI18n();
    const handlers = storeHandlers({});
    handlers["plugin:store|set"] = () => {
      throw {
        error: "write /data/settings.json: No space left on device",
        code: "store.not_saved",
        values: { file: "settings.json" },
      };
    };
    installFakeMokrel(handlers);
    const refused = await setLanguage("de").then(
      () => null,
      (e: unknown) => e,
    );
    expect(refused).toBeInstanceOf(Failure);
    expect((refused as Failure).code).toBe("store.not_saved");
    expect(currentLanguage()).toBe("de");
    expect(failureText(refused)).toContain("settings.json konnte nicht gespeichert werden");
    installFakeMokrel(storeHandlers({}));
    await setLanguage("en");
  });
});

describe("loading per language", () => {
  // Loaders over small tables that record which tables were fetched.
  function tables(fail: string[] = []) {
    const fetched: string[] = [];
    const texts: Record<string, Record<string, string>> = {
      en: { hello: "Hello", only: "en only" },
      pt: { hello: "Olá", only: "pt only" },
      "pt-BR": { hello: "Oi" },
      de: { hello: "Hallo" },
      fr: { hello: "Bonjour" },
    };
    const loaders: TableLoaders = {};
    for (const [lang, common] of Object.entries(texts)) {
      for (const ns of ["common", "auth"]) {
        const path = `../i18n/${lang}/${ns}.json`;
        loaders[path] = async () => {
          fetched.push(`${lang}/${ns}`);
          if (fail.includes(lang)) throw new Error("chunk failed");
          return ns === "common" ? common : {};
        };
      }
    }
    return { loaders, fetched };
  }

  it.each([
    { name: "en alone", langs: ["en-US"], want: ["en"] },
    { name: "de and its fallback", langs: ["de-DE"], want: ["de", "en"] },
    { name: "pt-BR with pt and en", langs: ["pt-BR"], want: ["en", "pt", "pt-BR"] },
  ])("before the first render: $name", async ({ langs, want }) => {
    browser(langs);
    const { loaders, fetched } = tables();
    await initWithLanguage(i18next.createInstance(), loaders);
    expect([...new Set(fetched.map((f) => f.split("/")[0]))].sort()).toEqual(want);
    expect(fetched.filter((f) => f.endsWith("/auth"))).toHaveLength(want.length);
  });

  it("a missing pt-BR key shows pt, then en, with nothing else loaded", async () => {
    browser(["pt-BR"]);
    const { loaders } = tables();
    const inst = await initWithLanguage(i18next.createInstance(), loaders);
    expect([inst.t("hello" as never), inst.t("only" as never)]).toEqual(["Oi", "pt only"]);
  });

  it("another language is fetched when chosen, once", async () => {
    browser(["en"]);
    const { loaders, fetched } = tables();
    const inst = await initWithLanguage(i18next.createInstance(), loaders);
    fetched.length = 0;
    await switchLanguage(inst, "fr", loaders);
    expect(inst.t("hello" as never)).toBe("Bonjour");
    await switchLanguage(inst, "en", loaders);
    await switchLanguage(inst, "fr", loaders);
    expect(fetched.sort()).toEqual(["fr/auth", "fr/common"]);
  });

  it("the page's lang attribute follows the language from the start and on every switch", async () => {
    browser(["tr-TR"]);
    const { loaders } = tables();
    const inst = await initWithLanguage(i18next.createInstance(), loaders);
    const root = document.createElement("html");
    root.setAttribute("lang", "en");
    followLanguageOnPage(inst, root);
    expect(root.getAttribute("lang")).toBe("tr");
    await switchLanguage(inst, "pt-BR", loaders);
    expect(root.getAttribute("lang")).toBe("pt-BR");
    await switchLanguage(inst, "de", loaders);
    expect(root.getAttribute("lang")).toBe("de");
  });

  it("a language whose tables fail falls back to en and is tried again later", async () => {
    browser(["de"]);
    const bad = tables(["de"]);
    const inst = await initWithLanguage(i18next.createInstance(), bad.loaders);
    expect(inst.t("hello" as never)).toBe("Hello");
    const good = tables();
    await switchLanguage(inst, "de", good.loaders);
    expect(inst.t("hello" as never)).toBe("Hallo");
  });
});

describe("resource gathering", () => {
  it("indexes by language then namespace and ignores other paths", () => {
    const r = gatherResources({
      "../i18n/en/common.json": { default: { a: "x" } },
      "../i18n/pt-BR/huds.json": { default: { b: "y" } },
      "../i18n/readme.json": { default: {} },
      "../i18n/en/sub/common.json.bak": { default: {} },
    });
    expect(r).toEqual({ en: { common: { a: "x" } }, "pt-BR": { huds: { b: "y" } } });
  });
});

// Texts that are names, not words: a placeholder first, a key, a path or an address.
const SAME_EVERYWHERE = /^(\{\{\w+\}\}[\s\S]*|[\w.%/\\:-]+|https?:\/\/\S+)$/;
// Product names, and words a language writes as English does.
const SAME_BY_LANGUAGE: Record<string, readonly string[] | "all"> = {
  "Vuve Vedirovi 2": "all",
  "CS2 + Vuve Vedirovi 2": "all",
  "vMix {{edition}}": "all",
  "original {{hex}}": ["pt", "pt-BR", "es"],
  "version {{v}}": ["fr"],
  "≈ {{count}} match · {{stages}}": ["fr"],
  Administrator: ["de", "pl"],
};
const sameIn = (text: string, lang: string) => {
  const allowed = SAME_BY_LANGUAGE[text];
  return SAME_EVERYWHERE.test(text) || allowed === "all" || (allowed?.includes(lang) ?? false);
};

// Every language carries every English key, with the same placeholders, none empty.
describe("translation tables", () => {
  const root = path.resolve(__dirname, "../i18n");
  const read = (lang: string, ns: string) => JSON.parse(fs.readFileSync(path.join(root, lang, `${ns}.json`), "utf8"));
  const leaves = (o: unknown, prefix = ""): [string, unknown][] =>
    o !== null && typeof o === "object" && !Array.isArray(o)
      ? Object.entries(o).flatMap(([k, v]) => leaves(v, prefix ? `${prefix}.${k}` : k))
      : [[prefix, o]];
  const placeholders = (s: string) => [...s.matchAll(/\{\{\s*([^}\s,]+)[^}]*\}\}/g)].map((m) => m[1]).sort();

  it("has exactly the ten languages and twenty namespaces", () => {
    expect(fs.readdirSync(root).sort()).toEqual([...SUPPORTED_LANGUAGES].sort());
    for (const lang of SUPPORTED_LANGUAGES)
      expect(fs.readdirSync(path.join(root, lang)).sort()).toEqual(I18N_NAMESPACES.map((n) => `${n}.json`).sort());
  });

  // A longer text left as the English one is a text nobody translated. Product and format
  // names, file names and settings keys read the same in every language.
  it("no text over 12 characters is left in English in another language", () => {
    const left: string[] = [];
    for (const ns of I18N_NAMESPACES) {
      const en = leaves(read("en", ns));
      for (const lang of SUPPORTED_LANGUAGES.filter((l) => l !== "en")) {
        const table = new Map(leaves(read(lang, ns)));
        for (const [key, enText] of en)
          if (typeof enText === "string" && enText.length > 12 && table.get(key) === enText && !sameIn(enText, lang))
            left.push(`${lang}/${ns}: ${key} = ${JSON.stringify(enText)}`);
      }
    }
    expect(left).toEqual([]);
  });

  it("a screen's heading names it as its item in the sidebar does, in every language", () => {
    const differ: string[] = [];
    for (const lang of SUPPORTED_LANGUAGES) {
      const nav = read(lang, "common").nav as Record<string, unknown>;
      for (const [key, item] of Object.entries(nav)) {
        if (!(I18N_NAMESPACES as readonly string[]).includes(key)) continue;
        const heading: unknown = read(lang, key).title;
        if (typeof heading === "string" && heading !== item)
          differ.push(`${lang}: nav.${key} = ${JSON.stringify(item)}, ${key}.title = ${JSON.stringify(heading)}`);
      }
    }
    expect(differ).toEqual([]);
  });

  // Texts of the event screens left as the English text: only words that are the same in the
  // language (a loan word its operators use, a name, an abbreviation), never one forgotten.
  const SAME_AS_ENGLISH: Record<string, readonly string[]> = {
    "*": ["vs", "BO", "Buchholz", "Logo", "HUDs", "Veto", "Vetos", "BAN", "PICK", "DEC", "M{{n}}", "Sidecar", "mirv"],
    fr: ["Score", "Format", "Actions", "Type", "Ban", "Pick", "≈ {{count}} match · {{stages}}"],
    de: [
      "Matches",
      "Dashboard",
      "Live",
      "Status",
      "Team",
      "Team A",
      "Team B",
      "Teams",
      "Format",
      "Name *",
      "Pick",
      "Decider",
    ],
    pt: ["Extra"],
    "pt-BR": ["Status", "Ban", "Pick", "Extra"],
    es: ["Extra"],
    pl: ["Status", "Format", "Ban", "W"],
    tr: ["Format", "Ban", "Final BO"],
  };
  const allowed = (lang: string, text: string) =>
    SAME_AS_ENGLISH["*"]!.includes(text) || (SAME_AS_ENGLISH[lang] ?? []).includes(text);
  const alike = (lang: string, text: string) =>
    allowed(lang, text) || (text.startsWith("— ") && allowed(lang, text.slice(2, -2)));
  for (const ns of ["matches", "tournaments", "dashboard", "teams"]) {
    it(`${ns}: no text left in English by mistake`, () => {
      const en = new Map(leaves(read("en", ns)));
      const left: string[] = [];
      for (const lang of SUPPORTED_LANGUAGES) {
        if (lang === "en") continue;
        for (const [key, text] of leaves(read(lang, ns)))
          if (text === en.get(key) && typeof text === "string" && !alike(lang, text))
            left.push(`${lang}/${ns}: ${key} "${text}"`);
      }
      expect(left).toEqual([]);
    });
  }

  // A plural text is one key with a form for each plural category of its language (what
  // Intl.PluralRules names: one and other in English, few and many as well in Russian); in the
  // English table it has both _one and _other (a code such as "too_many" is no plural).
  const PLURAL = /_(zero|one|two|few|many|other)$/;
  const pluralBase = (key: string) => key.replace(PLURAL, "");
  const categories = (lang: string) => new Intl.PluralRules(lang).resolvedOptions().pluralCategories;

  for (const ns of I18N_NAMESPACES) {
    it(`${ns}: same keys and placeholders everywhere, every plural form, no empty text`, () => {
      const en = new Map(leaves(read("en", ns)));
      const isPlural = (key: string) =>
        PLURAL.test(key) && en.has(`${pluralBase(key)}_one`) && en.has(`${pluralBase(key)}_other`);
      // English key → the keys each language must carry for it.
      const keysFor = (key: string, lang: string) =>
        isPlural(key) ? categories(lang).map((c) => `${pluralBase(key)}_${c}`) : [key];
      const problems: string[] = [];
      for (const lang of SUPPORTED_LANGUAGES) {
        const table = new Map(leaves(read(lang, ns)));
        const wanted = new Map<string, string>();
        for (const [key, enText] of en) {
          if (key === "" || typeof enText !== "string") continue;
          for (const k of keysFor(key, lang)) if (!wanted.has(k) || k === key) wanted.set(k, enText);
        }
        for (const [key, enText] of wanted) {
          const text = table.get(key);
          if (typeof text !== "string" || text.trim() === "") problems.push(`${lang}/${ns}: ${key} missing or empty`);
          else if (placeholders(text).join() !== placeholders(enText).join())
            problems.push(`${lang}/${ns}: ${key} placeholders differ`);
        }
        for (const key of table.keys())
          if (key !== "" && !wanted.has(key)) problems.push(`${lang}/${ns}: ${key} not in English`);
      }
      expect(problems).toEqual([]);
    });
  }
});
