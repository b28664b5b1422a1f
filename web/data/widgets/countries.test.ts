// @vitest-environment node
import { describe, expect, it } from "vitest";
import { existsSync } from "node:fs";
import { join } from "node:path";
import {
  ALL_COUNTRIES,
  COUNTRIES,
  findCountry,
  lookupCountry,
  MIDDLE_EAST,
  namedCountries,
  REGIONS,
  sortEntries,
} from "./countries";

describe("country lookup", () => {
  it.each([
    ["de", "Germany"],
    ["DE", "Germany"],
    ["De", "Germany"],
    ["asia", "Asia"],
    ["world", "World"],
    ["eu", "Europe"],
    ["ME", "Montenegro"],
    ["me", "Montenegro"],
    ["mideast", "Middle East"],
    ["xk", "Kosovo"],
    ["tr", "Türkiye"],
    ["ci", "Côte d'Ivoire"],
  ])("%s gives %s", (code, name) => {
    expect(lookupCountry(code)?.name).toBe(name);
    expect(findCountry(code)).toBe(lookupCountry(code));
  });

  it.each(["", "ZZ", "AQ", "UM", "GER", null, undefined])("%j gives nothing", (code) => {
    expect(lookupCountry(code)).toBeUndefined();
  });
});

describe("country table", () => {
  it("holds 244 countries in code order and eight regions, 252 entries with distinct codes", () => {
    expect(COUNTRIES).toHaveLength(244);
    expect(COUNTRIES.map((c) => c.code)).toEqual([...COUNTRIES.map((c) => c.code)].sort());
    for (const c of COUNTRIES) expect(c.code).toMatch(/^[A-Z]{2}$/);
    expect(ALL_COUNTRIES).toHaveLength(252);
    expect(new Set(ALL_COUNTRIES.map((e) => e.code)).size).toBe(252);
  });

  it("gives the Middle East region a code no country has", () => {
    expect(REGIONS.find((r) => r.name === "Middle East")?.code).toBe(MIDDLE_EAST);
    expect(COUNTRIES.some((c) => c.code === MIDDLE_EAST)).toBe(false);
  });

  it("has a flag picture for every country and for Europe", () => {
    const dir = join(__dirname, "../../node_modules/flag-icons/flags/4x3");
    const missing = [...COUNTRIES.map((c) => c.code), "EU"].filter(
      (c) => !existsSync(join(dir, `${c.toLowerCase()}.svg`)),
    );
    expect(missing).toEqual([]);
  });

  it("sorts regions among the countries by name under an English locale", () => {
    const en = new Intl.Collator("en");
    const sorted = sortEntries([...REGIONS, ...COUNTRIES], en.compare).map((e) => e.name);
    const around = (name: string) => sorted.slice(sorted.indexOf(name) - 1, sorted.indexOf(name) + 2);
    expect(around("Africa")).toEqual(["Afghanistan", "Africa", "Åland Islands"]);
    expect(around("Europe")).toEqual(["Ethiopia", "Europe", "Falkland Islands"]);
    expect(around("World")).toEqual(["Western Sahara", "World", "Yemen"]);
  });
});

describe("named in the interface language", () => {
  const regionName = (code: string) => `region ${code}`;
  it.each([
    ["ru", "DE", "Германия"],
    ["de", "DE", "Deutschland"],
    ["uk", "UA", "Україна"],
    ["en", "DE", "Germany"],
    ["ru", "EU", "region EU"],
  ])("%s: %s is %s", (lang, code, name) => {
    expect(namedCountries(lang, regionName).find((e) => e.code === code)?.name).toBe(name);
  });

  it("keeps every entry once, ordered by the shown names in that language", () => {
    const list = namedCountries("ru", regionName);
    expect(list).toHaveLength(ALL_COUNTRIES.length);
    const collator = new Intl.Collator(["ru"]);
    expect([...list].sort((a, b) => collator.compare(a.name, b.name))).toEqual(list);
    // No Russian list is left with English names where the platform has Russian ones.
    const english = list.filter((e) => COUNTRIES.some((c) => c.code === e.code && c.name === e.name));
    expect(english.length).toBeLessThan(5);
  });
});
