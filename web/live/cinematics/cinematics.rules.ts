// The cinematics screen's rules that are not layout: map names, the now line, the two mode
// lines and the pack rows.
import type {
  CinematicsActive,
  CinematicsPack,
  CinematicsRoute,
  CinematicsStatus,
  InstalledPack,
} from "../../core/cinematics";
import { mapDisplayName } from "../../core/maps";

/** The members of the cinematics status that the screen reads (checked by the client). */
export type CineStatus = CinematicsStatus;
export type Active = CinematicsActive;
export type Route = CinematicsRoute;
export type { InstalledPack };

/** A translation key with its values. */
export interface Phrase {
  key: string;
  vars?: Record<string, string | number>;
  /** The key said when `key` has no text (a reason code this screen does not know). */
  otherwise?: string;
}

/** Whole seconds left of an active cinematic, never below 0. */
export const secondsLeft = (a: Active, now: number): number =>
  Math.max(0, Math.ceil((a.startedAt + a.durMs - now) / 1000));

const currentMap = (s: CineStatus): string => (s.map ? mapDisplayName(s.map) : "");

// A reason the engine reports, as the key of its sentence: a code of plain words names one of
// `mode`'s reasons; whatever else came is said by the mode's generic sentence.
function reasonLine(s: CineStatus, mode: "early" | "inRound", reason: string | null | undefined): Phrase {
  const code = reason || "no_map";
  const unknown = `${mode}.reason.unknown`;
  const key = /^[a-z][a-z_]*$/.test(code) && code !== "unknown" ? `${mode}.reason.${code}` : unknown;
  return { key, vars: { map: currentMap(s) }, otherwise: unknown };
}

/** The line beside the state pill while the engine is on. */
export function nowLine(s: CineStatus, now: number): Phrase {
  if (s.active) return { key: "now.playing", vars: { name: s.active.name, s: secondsLeft(s.active, now) } };
  if (s.next?.name) return { key: "now.next", vars: { name: s.next.name } };
  if (s.map) return { key: "now.noPack", vars: { map: mapDisplayName(s.map) } };
  return { key: "now.noMap" };
}

/** The round-start row's line. */
export function earlyLine(s: CineStatus): Phrase {
  if (s.settings.early !== true) return { key: "early.desc" };
  const early = s.early ?? {};
  const route = s.active
    ? (early.routes ?? []).find((r) => Array.isArray(r.shots) && r.shots.includes(s.active!.name))
    : undefined;
  if (route) return { key: "early.playing", vars: { name: route.name } };
  if (early.ready === true)
    return { key: "early.ready", vars: { n: (early.routes ?? []).length, s: early.seconds ?? 0 } };
  return reasonLine(s, "early", early.reason);
}

/** The in-round row's line. */
export function inRoundLine(s: CineStatus): Phrase {
  if (s.settings.inRound !== true) return { key: "inRound.desc" };
  const inRound = s.inRound ?? {};
  if (s.active && s.active.name.includes("/"))
    return { key: "inRound.playing", vars: { name: s.active.name.split("/")[1] ?? "" } };
  if (inRound.ready === true) return { key: "inRound.ready", vars: { n: (inRound.shots ?? []).length } };
  return reasonLine(s, "inRound", inRound.reason);
}

export type PackControl = "installed" | "update" | "install" | "none";

export interface PackRow {
  map: string;
  name: string;
  current: boolean;
  t: number;
  ct: number;
  installed: InstalledPack | null;
  entry: CinematicsPack | null;
  control: PackControl;
}

/** Spawn names beginning with "CT" are CT-side; every other name is T-side. */
export function spawnCounts(spawns: readonly string[] | undefined): { t: number; ct: number } {
  const list = spawns ?? [];
  const ct = list.filter((s) => s.startsWith("CT")).length;
  return { ct, t: list.length - ct };
}

/** One row per map of the catalogue or of the installed packs, in code order of the identifiers. */
export function packRows(catalogue: readonly CinematicsPack[], status: CineStatus): PackRow[] {
  const packs = Array.isArray(status.packs) ? status.packs : [];
  const maps = [...new Set([...catalogue.map((c) => c.map), ...packs.map((p) => p.map)])].sort((a, b) =>
    a < b ? -1 : a > b ? 1 : 0,
  );
  return maps.map((map) => {
    const entry = catalogue.find((c) => c.map === map) ?? null;
    const installed = packs.filter((p) => p.map === map).pop() ?? null;
    const upToDate =
      installed !== null &&
      (installed.manual === true
        ? entry === null
        : entry === null || String(installed.version) === String(entry.version));
    const control: PackControl = upToDate ? "installed" : entry ? (installed ? "update" : "install") : "none";
    return {
      map,
      name: mapDisplayName(map),
      current: !!status.map && status.map === map,
      ...spawnCounts(installed?.spawns ?? entry?.spawns),
      installed,
      entry,
      control,
    };
  });
}
