// The heat view's rules: the layers, grenade kinds and phases; the drawing data built from the
// rounds and the filters; the incremental fetch of a live map; the player selection; the round
// underlines and the layer counts.
import type { HeatReply, HeatRound } from "./heat.types";
import { radarFor, worldToRadar, type Radar, type RadarPoint } from "./radars";

export const HEAT_POLL_MS = 2000;
/** Every this many polls the whole map is fetched again (every 30 s while live). */
export const HEAT_FULL_EVERY = 15;
/** With the trajectories automatic, paths show up to this many grenades. */
export const TRAJ_AUTO_MAX = 20;

export const HEAT_LAYERS = [
  { key: "presence", color: "#ffb43a" },
  { key: "kills", color: "#5be38f" },
  { key: "deaths", color: "#ff6b5e" },
  { key: "nades", color: "#cfd6e4" },
  { key: "duels", color: "#b462ee" },
] as const;
export type LayerKey = (typeof HEAT_LAYERS)[number]["key"];
export const DEFAULT_LAYERS: readonly LayerKey[] = ["presence", "kills", "deaths"];

export const NADE_KINDS = [
  { key: "smoke", color: "#a9bdd6" },
  { key: "flash", color: "#f4eea0" },
  { key: "he", color: "#ff6a3d" },
  { key: "molly", color: "#ffae2b" },
] as const;
export type NadeKind = (typeof NADE_KINDS)[number]["key"];
export const nadeColor = (kind: string): string => NADE_KINDS.find((n) => n.key === kind)?.color ?? "#cfd6e4";

/** Windows in seconds within the round, lower bound included, upper excluded. */
export const PHASES = [
  { key: "all", from: 0, to: Infinity },
  { key: "early", from: 0, to: 20 },
  { key: "mid", from: 20, to: 60 },
  { key: "late", from: 60, to: Infinity },
] as const;
export type PhaseKey = (typeof PHASES)[number]["key"];

/** Whether a time in tenths of a second falls in the phase. */
export function inPhase(tenths: number, phase: PhaseKey): boolean {
  const w = PHASES.find((p) => p.key === phase) ?? PHASES[0];
  const s = tenths / 10;
  return s >= w.from && s < w.to;
}

export type SideFilter = 0 | 2 | 3;

export type HeatFilters = {
  selected: ReadonlySet<string>;
  side: SideFilter;
  phase: PhaseKey;
  /** 0 for every round. */
  round: number;
  kinds: ReadonlySet<string>;
};

export type HeatLayers = {
  /** Presence points in radar pixels, x and y one after the other. */
  presence: number[];
  kills: { at: RadarPoint; hs: boolean }[];
  deaths: RadarPoint[];
  duels: { from: RadarPoint; to: RadarPoint }[];
  nades: { kind: string; path: RadarPoint[] }[];
  presenceSeconds: number;
};

export const emptyLayers = (): HeatLayers => ({
  presence: [],
  kills: [],
  deaths: [],
  duels: [],
  nades: [],
  presenceSeconds: 0,
});

const isNum = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);
type Pos = [number, number, ...unknown[]];
const isPos = (p: unknown): p is Pos => Array.isArray(p) && p.length >= 2 && isNum(p[0]) && isNum(p[1]);
const at = (radar: Radar, p: Pos): RadarPoint => worldToRadar(radar, p[0], p[1], isNum(p[2]) ? p[2] : undefined);

/** Builds the drawing data of the rounds for the map under the filters. */
export function buildHeatLayers(
  rounds: readonly HeatRound[] | null | undefined,
  mapName: string,
  f: HeatFilters,
): HeatLayers {
  const out = emptyLayers();
  const radar = radarFor(mapName);
  if (!radar || !rounds) return out;
  const ordered = [...rounds].sort((a, b) => a.n - b.n);
  for (const r of ordered) {
    if (f.round !== 0 && r.n !== f.round) continue;
    const sides = r.sides ?? {};
    const passes = (sid: unknown): boolean =>
      typeof sid === "string" && sid !== "" && f.selected.has(sid) && (f.side === 0 || sides[sid] === f.side);
    const heat = r.heat ?? { pos: {}, kills: [], nades: [] };

    for (const [sid, samples] of Object.entries(heat.pos ?? {})) {
      if (!passes(sid) || !Array.isArray(samples)) continue;
      // Samples come four numbers each (time, x, y, z); the loop stops before a partial one.
      for (let i = 0; i + 4 <= samples.length; i += 4) {
        const t = samples[i]!;
        if (!inPhase(t, f.phase)) continue;
        const p = worldToRadar(radar, samples[i + 1]!, samples[i + 2]!, samples[i + 3]);
        out.presence.push(p.x, p.y);
      }
    }

    for (const k of heat.kills ?? []) {
      if (!Array.isArray(k) || !isNum(k[2]) || !inPhase(k[2], f.phase)) continue;
      const [killer, victim, , kp, vp, , hs] = k;
      const hasKiller = typeof killer === "string" && killer !== "";
      const enemies = hasKiller && sides[killer] !== sides[victim ?? ""];
      if (hasKiller && isPos(kp) && passes(killer) && enemies) out.kills.push({ at: at(radar, kp), hs: hs === true });
      if (isPos(vp) && passes(victim)) out.deaths.push(at(radar, vp));
      if (hasKiller && isPos(kp) && isPos(vp) && enemies && (passes(killer) || passes(victim)))
        out.duels.push({ from: at(radar, kp), to: at(radar, vp) });
    }

    for (const g of heat.nades ?? []) {
      if (!Array.isArray(g)) continue;
      const [thrower, kind, t, path] = g;
      if (
        !passes(thrower) ||
        !f.kinds.has(kind) ||
        !isNum(t) ||
        !inPhase(t, f.phase) ||
        !Array.isArray(path) ||
        path.length < 3
      )
        continue;
      const pts: RadarPoint[] = [];
      // Points come three numbers each; the loop stops before a partial one.
      for (let i = 0; i + 3 <= path.length; i += 3) pts.push(worldToRadar(radar, path[i]!, path[i + 1]!, path[i + 2]));
      out.nades.push({ kind, path: pts });
    }
  }
  out.presenceSeconds = Math.round(out.presence.length / 2 / 2);
  return out;
}

/** A layer's count: the presence time (whole minutes from 60 s on) or the number of items. */
export function layerCount(layer: LayerKey, d: HeatLayers): { n: number; unit: "min" | "s" | null } {
  if (layer === "presence") {
    const s = d.presenceSeconds;
    return s >= 60 ? { n: Math.floor(s / 60), unit: "min" } : { n: s, unit: "s" };
  }
  return { n: d[layer].length, unit: null };
}

// --- Fetching a live map a few rounds at a time ---

/** The first round the next poll asks for. */
export function pollFrom(gathered: readonly HeatRound[], pollCount: number): number {
  const complete = gathered.filter((r) => !r.live);
  if (pollCount % HEAT_FULL_EVERY === 0 || complete.length === 0) return 1;
  return Math.max(...complete.map((r) => r.n)) + 1;
}

/** The complete rounds kept from before `from`, then the answer's rounds, by round number. */
export function mergeRounds(gathered: readonly HeatRound[], from: number, answer: HeatReply): HeatRound[] {
  const fresh = Array.isArray(answer.rounds) ? answer.rounds.filter((r) => r && isNum(r.n)) : [];
  const numbers = new Set(fresh.map((r) => r.n));
  const kept = gathered.filter((r) => !r.live && r.n < from && !numbers.has(r.n));
  return [...kept, ...fresh].sort((a, b) => a.n - b.n);
}

// --- Player selection ---

export const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>): boolean =>
  a.size === b.size && [...a].every((x) => b.has(x));

/** A click on a player: only him; with a modifier key, add or remove him. */
export function clickPlayer(selected: ReadonlySet<string>, sid: string, additive: boolean): Set<string> {
  if (!additive) return new Set([sid]);
  const next = new Set(selected);
  if (next.has(sid)) next.delete(sid);
  else next.add(sid);
  return next;
}

/** A click on a team: exactly its players; when exactly those are selected, everyone again. */
export function clickTeam(selected: ReadonlySet<string>, team: readonly string[], all: readonly string[]): Set<string> {
  const mine = new Set(team);
  return sameSet(selected, mine) ? new Set(all) : mine;
}

// --- Trajectories ---

export type Trajectories = "auto" | "on" | "off";
export const trajectoriesOn = (t: Trajectories, grenades: number): boolean =>
  t === "auto" ? grenades <= TRAJ_AUTO_MAX : t === "on";
/** The setting after a click: the opposite of what is in force now. */
export const toggleTrajectories = (t: Trajectories, grenades: number): Trajectories =>
  trajectoriesOn(t, grenades) ? "off" : "on";

// --- Round underlines ---

/**
 * The team that won a round, by the most players on the winning side (the first counted on a
 * tie), as its colour; "mute" when nobody could be counted or the team is unknown; null for a
 * round without a winner.
 */
export function roundUnderline(
  round: HeatRound,
  players: readonly { sid: string; team: string }[],
  teams: readonly { key: string; color: string }[],
): string | "mute" | null {
  const w = round.winner;
  if (w !== 2 && w !== 3) return null;
  const teamOf = new Map(players.map((p) => [p.sid, p.team]));
  const counts = new Map<string, number>();
  for (const [sid, side] of Object.entries(round.sides ?? {})) {
    const team = teamOf.get(sid);
    if (side !== w || team === undefined) continue;
    counts.set(team, (counts.get(team) ?? 0) + 1);
  }
  let best: string | null = null,
    most = 0;
  for (const [team, n] of counts) if (n > most) [best, most] = [team, n];
  if (best === null) return "mute";
  return teams.find((t) => t.key === best)?.color ?? "mute";
}
