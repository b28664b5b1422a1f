// The shell's rules that are not layout: sidebar, titles, initials, flags, the CS2-files health.
import type { InstallState } from "../installation";
import type { Language } from "../i18n";

export type NavKey =
  | "dashboard" | "live" | "huds" | "stats" | "autoObserver" | "replays" | "cinematics" | "xray" | "cameras"
  | "players" | "teams" | "matches" | "tournaments" | "coaches" | "settings" | "profile";

export type IconName =
  | "dashboard" | "radio" | "monitorPlay" | "barChart" | "scanEye" | "rewind" | "clapperboard" | "palette"
  | "webcam" | "user" | "users" | "swords" | "trophy" | "headset" | "gear" | "userCircle";

export interface NavEntry {
  path: string;
  key: NavKey;
  icon: IconName;
  /** The route module that shows the entry's screen. */
  module: string;
}

export interface NavGroup {
  groupKey: "main" | "operate" | "account";
  entries: NavEntry[];
}

const entry = (path: string, key: NavKey, icon: IconName): NavEntry => ({
  path,
  key,
  icon,
  module: path === "/" ? "_app.index" : `_app.${path.slice(1)}`,
});

export const SIDEBAR_GROUPS: readonly NavGroup[] = [
  {
    groupKey: "main",
    entries: [
      entry("/", "dashboard", "dashboard"),
      entry("/live", "live", "radio"),
      entry("/huds", "huds", "monitorPlay"),
      entry("/stats", "stats", "barChart"),
      entry("/auto-observer", "autoObserver", "scanEye"),
      entry("/replays", "replays", "rewind"),
      entry("/cinematics", "cinematics", "clapperboard"),
      entry("/xray", "xray", "palette"),
      entry("/cameras", "cameras", "webcam"),
    ],
  },
  {
    groupKey: "operate",
    entries: [
      entry("/players", "players", "user"),
      entry("/teams", "teams", "users"),
      entry("/matches", "matches", "swords"),
      entry("/tournaments", "tournaments", "trophy"),
      entry("/coaches", "coaches", "headset"),
    ],
  },
  {
    groupKey: "account",
    entries: [entry("/settings", "settings", "gear"), entry("/profile", "profile", "userCircle")],
  },
];

/** The groups with only the entries whose screen exists; empty groups are left out. */
export function visibleGroups(exists: (module: string) => boolean, groups: readonly NavGroup[] = SIDEBAR_GROUPS): NavGroup[] {
  return groups
    .map((g) => ({ ...g, entries: g.entries.filter((e) => exists(e.module)) }))
    .filter((g) => g.entries.length > 0);
}

/** "/" is active only at "/"; any other entry at its path and below it. */
export function isActiveEntry(pathname: string, entryPath: string): boolean {
  if (entryPath === "/") return pathname === "/";
  return pathname === entryPath || pathname.startsWith(`${entryPath}/`);
}

const TITLE_KEYS: Record<string, NavKey> = {
  "/": "dashboard", "/live": "live", "/huds": "huds", "/auto-observer": "autoObserver", "/replays": "replays",
  "/xray": "xray", "/cameras": "cameras", "/cinematics": "cinematics", "/matches": "matches", "/stats": "stats",
  "/tournaments": "tournaments", "/teams": "teams", "/players": "players", "/coaches": "coaches",
  "/settings": "settings", "/profile": "profile",
};

/** The `nav` key of the top bar's title, or null for the product name. */
export function titleKey(pathname: string): NavKey | null {
  return Object.prototype.hasOwnProperty.call(TITLE_KEYS, pathname) ? (TITLE_KEYS[pathname] ?? null) : null;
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
  return shownName(u).replace(/[^A-Za-z0-9]/g, "").slice(0, 2).toUpperCase();
}

export const LANGUAGE_FLAGS: Record<Language, string> = {
  en: "gb", pt: "pt", "pt-BR": "br", es: "es", fr: "fr", de: "de", pl: "pl", tr: "tr", uk: "ua", ru: "ru",
};

/** The flag's country code for a language; gb for one missing from the map. */
export function flagFor(lang: string): string {
  return Object.prototype.hasOwnProperty.call(LANGUAGE_FLAGS, lang) ? LANGUAGE_FLAGS[lang as Language] : "gb";
}

export type MissingKind = "gsi" | "mirv" | "script";

export interface HealthResult {
  ok: boolean;
  cs2Missing: boolean;
  missing: MissingKind[];
  cfgDir: string | null;
  gsiPort: number;
}

/** What the banner makes of the installation state. */
export function healthOf(st: InstallState): HealthResult {
  const cfgDir = st.cs2?.cfg_dir ?? null;
  if (!cfgDir || !st.status) return { ok: false, cs2Missing: true, missing: [], cfgDir: null, gsiPort: st.gsiPort };
  const missing: MissingKind[] = [];
  if (!st.status.gsi_cfg_installed) missing.push("gsi");
  if (!st.status.mjs_installed) missing.push("mirv");
  if (!st.status.script_cfg_installed) missing.push("script");
  return { ok: missing.length === 0, cs2Missing: false, missing, cfgDir, gsiPort: st.gsiPort };
}

export interface FixDeps {
  installGsiCfg: (cfgDir: string, port: number) => Promise<unknown>;
  installMirvMjs: (port: number) => Promise<unknown>;
  installScriptCfg: (cfgDir: string) => Promise<unknown>;
}

/** Installs the missing files one after the other; the first failure stops the fix. */
export async function fixHealth(h: HealthResult, d: FixDeps): Promise<void> {
  if (!h.cfgDir) throw new Error("cs2_cfg_dir_unknown");
  for (const kind of h.missing) {
    if (kind === "gsi") await d.installGsiCfg(h.cfgDir, h.gsiPort);
    else if (kind === "mirv") await d.installMirvMjs(h.gsiPort);
    else await d.installScriptCfg(h.cfgDir);
  }
}
