// The sidecar's statistics: the recorded maps, one map's figures, one map's heat rounds. Plain
// GETs; a 404 on a per-map resource means the sidecar has none for that map.
import { sidecarFetch, sidecarUrl } from "../../core/sidecar";
import type { HeatReply } from "../heat/heat.types";

/** An image reference: a stored relative path (`avatars/…`, `logos/…`) or a web address. */
export type ImageRef = string;

export type StatsMatch = { teamA?: { name?: string } | null; teamB?: { name?: string } | null; format?: string | null };

export type StatsMapEntry = {
  id: string;
  matchId: string | null;
  match: StatsMatch | null;
  map: string;
  live: boolean;
  status: string;
  round?: number | null;
  rounds: number;
  score: number[];
  /** The team the game named the winner of a map it ended before the score made one (a surrender). */
  winner?: string | null;
  teams: { key: string; name: string; logo?: ImageRef | null }[];
  /** Null once stored; else the code of the write that failed ("disk.full", …; "" another failure). */
  notStored?: string | null;
};

export type StatsTeam = { key: string; name: string; tag: string; color: string; logo: ImageRef | null; score: number };

export type Figure = number | null;

export type PlayerStats = {
  sid: string;
  team: string;
  nick: string;
  avatar: ImageRef | null;
  registered: boolean;
  adr: Figure;
} & Record<string, unknown>;

export type Highlight = { key: string; sid: string; value: unknown };

export type MapStats = {
  players: PlayerStats[];
  teams: StatsTeam[];
  round: number;
  rounds: number;
  dll: boolean;
  leaders: Highlight[];
};

export type Side = "all" | "T" | "CT";

const seg = (id: string) => encodeURIComponent(id);

async function getJson(path: string, what: string, missingIsNull: boolean): Promise<unknown> {
  const r = await sidecarFetch(sidecarUrl(path));
  if (missingIsNull && r.status === 404) return null;
  if (!r.ok) throw new Error(`${what} failed (${r.status})`);
  return r.json();
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export async function fetchStatsMaps(): Promise<StatsMapEntry[]> {
  const body = await getJson("/stats/maps", "stats maps", false);
  if (!Array.isArray(body)) throw new Error("stats maps failed (not a list)");
  return body as StatsMapEntry[];
}

export async function fetchMapStats(id: string, side: Side): Promise<MapStats | null> {
  const q = side === "all" ? "" : `?side=${side}`;
  const body = await getJson(`/stats/maps/${seg(id)}${q}`, "map stats", true);
  if (body === null) return null;
  if (!isObject(body)) throw new Error("map stats failed (not an object)");
  return body as MapStats;
}

export async function fetchMapHeat(id: string, from = 1): Promise<HeatReply | null> {
  const q = from > 1 ? `?from=${from}` : "";
  const body = await getJson(`/stats/maps/${seg(id)}/heat${q}`, "map heat", true);
  if (body === null) return null;
  if (!isObject(body)) throw new Error("map heat failed (not an object)");
  return body as HeatReply;
}
