// The shell's rules that are not layout: sidebar, titles, initials, flags, the CS2-files health.
import { isStale, type InstallState } from "../../core/installation";
import type { Language } from "../../core/i18n";
import { APP_SCREENS, type IconName, type NavGroupKey, type NavKey, type Screen } from "../screens";

export interface NavEntry {
  path: string;
  key: NavKey;
  icon: IconName;
  /** The route module that shows the entry's screen. */
  module: string;
}

export interface NavGroup {
  groupKey: NavGroupKey;
  entries: NavEntry[];
}

const GROUP_ORDER: readonly NavGroupKey[] = ["main", "operate", "account"];

/** The sidebar's groups, each with its screens in the table's order. */
export const SIDEBAR_GROUPS: readonly NavGroup[] = GROUP_ORDER.map((groupKey) => ({
  groupKey,
  entries: (APP_SCREENS as readonly Screen[]).flatMap((s) =>
    s.nav?.group === groupKey ? [{ path: s.path, key: s.nav.key, icon: s.nav.icon, module: s.module }] : [],
  ),
}));

/** "/" is active only at "/"; any other entry at its path and below it. */
export function isActiveEntry(pathname: string, entryPath: string): boolean {
  if (entryPath === "/") return pathname === "/";
  return pathname === entryPath || pathname.startsWith(`${entryPath}/`);
}

const TITLE_KEYS: ReadonlyMap<string, NavKey> = new Map(
  SIDEBAR_GROUPS.flatMap((g) => g.entries.map((e) => [e.path, e.key] as const)),
);

/** The `nav` key of the top bar's title, or null for the product name. */
export function titleKey(pathname: string): NavKey | null {
  return TITLE_KEYS.get(pathname) ?? null;
}

export interface UserLike {
  handle?: string | null;
  email?: string | null;
  role?: string | null;
}

/** Sidebar foot: the first two characters of the handle, else the e-mail, else "?", upper-cased. */
export function sidebarInitials(u: UserLike | null | undefined): string {
  const src = u?.handle || u?.email || "?";
  return [...src].slice(0, 2).join("").toUpperCase();
}

/** The name the top bar shows: handle, else e-mail, else "—". */
export function shownName(u: UserLike | null | undefined): string {
  return u?.handle || u?.email || "—";
}

/** Top bar: the first two ASCII letters or digits of the shown name, upper-cased. */
export function topbarInitials(u: UserLike | null | undefined): string {
  return shownName(u)
    .replace(/[^A-Za-z0-9]/g, "")
    .slice(0, 2)
    .toUpperCase();
}

export const LANGUAGE_FLAGS: Record<Language, string> = {
  en: "gb",
  pt: "pt",
  "pt-BR": "br",
  es: "es",
  fr: "fr",
  de: "de",
  pl: "pl",
  tr: "tr",
  uk: "ua",
  ru: "ru",
};

/** The flag's country code for a language; gb for one missing from the map. */
export function flagFor(lang: string): string {
  return Object.prototype.hasOwnProperty.call(LANGUAGE_FLAGS, lang) ? LANGUAGE_FLAGS[lang as Language] : "gb";
}

export type MissingKind = "gsi" | "mirv" | "script";

export interface HealthResult {
  ok: boolean;
  cs2Missing: boolean;
  /** The install folder of a CS2 that was found without its cfg folder; null otherwise. */
  cfgMissingIn: string | null;
  missing: MissingKind[];
  /** Installed, but written for another port than the settings say. */
  stale: MissingKind[];
  /** The port the stale files name, when one could be read. */
  stalePort: number | null;
  cfgDir: string | null;
  gsiPort: number;
}

/** What the banner makes of the installation state. */
export function healthOf(st: InstallState): HealthResult {
  const cfgDir = st.cs2?.cfg_dir ?? null;
  if (!cfgDir || !st.status) {
    const cfgMissingIn = !cfgDir ? (st.cs2?.install_dir ?? null) : null;
    return {
      ok: false,
      cs2Missing: true,
      cfgMissingIn,
      missing: [],
      stale: [],
      stalePort: null,
      cfgDir: null,
      gsiPort: st.gsiPort,
    };
  }
  const s = st.status;
  const missing: MissingKind[] = [];
  if (!s.gsi_cfg_installed) missing.push("gsi");
  if (!s.mjs_installed) missing.push("mirv");
  if (!s.script_cfg_installed) missing.push("script");
  const stale: MissingKind[] = [];
  if (isStale(s.gsi_cfg_installed, s.gsi_cfg_current)) stale.push("gsi");
  if (isStale(s.mjs_installed, s.mjs_current)) stale.push("mirv");
  const ok = missing.length === 0 && stale.length === 0;
  const read = stale.includes("gsi") ? s.gsi_cfg_port : stale.includes("mirv") ? s.mjs_port : null;
  const stalePort = typeof read === "number" ? read : null;
  return { ok, cs2Missing: false, cfgMissingIn: null, missing, stale, stalePort, cfgDir, gsiPort: st.gsiPort };
}

export interface FixDeps {
  installGsiCfg: (cfgDir: string, port: number) => Promise<unknown>;
  installMirvMjs: (port: number) => Promise<unknown>;
  installScriptCfg: (cfgDir: string) => Promise<unknown>;
}

/** Installs the missing files, then rewrites the stale ones, in turn; the first failure stops the fix. */
export async function fixHealth(h: HealthResult, d: FixDeps): Promise<void> {
  if (!h.cfgDir) throw new Error("cs2_cfg_dir_unknown");
  for (const kind of [...h.missing, ...h.stale]) {
    if (kind === "gsi") await d.installGsiCfg(h.cfgDir, h.gsiPort);
    else if (kind === "mirv") await d.installMirvMjs(h.gsiPort);
    else await d.installScriptCfg(h.cfgDir);
  }
}

/** What a file the sidecar kept aside held, for the words that say what its start went without. */
export type KeptAsideKind = "settings" | "cameras" | "replays" | "map" | "other";

export function keptAsideKind(file: string): KeptAsideKind {
  if (file === "settings.json") return "settings";
  if (file === "cameras.json") return "cameras";
  if (file === "replays.json") return "replays";
  if (file.startsWith("stats/")) return "map";
  return "other";
}

/** Why the program loaded the page again, as its address's fragment says, or null. */
export type PageEnd = "crashed" | "memory" | "ended";

export function reloadedAfter(hash: string): PageEnd | null {
  const m = /^#reloaded=(crashed|memory|ended)$/.exec(hash);
  return m ? (m[1] as PageEnd) : null;
}
