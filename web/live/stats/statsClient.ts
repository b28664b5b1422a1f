// The sidecar's statistics: the recorded maps, one map's figures, one map's heat rounds. Plain
// GETs, each reply checked against its shape here; a 404 on a per-map resource means the
// sidecar has none for that map.
import { sidecarRequest } from "../../core/sidecar";
import { filledText, listOf, maybe, num, open, orNull, v, withDefault } from "../../core/replyShape";
import type { HeatReply, KillEntry, NadeEntry } from "../heat/heat.types";

/** An image reference: a stored relative path (`avatars/…`, `logos/…`) or a web address. */
export type ImageRef = string;

const text = () => withDefault(v.string(), "");
const image = () => withDefault(v.nullable(v.string()), null);
const count = () => withDefault(num(), 0);
const teamName = open({ name: maybe(v.string()) });

const statsMatchShape = open({
  teamA: orNull(teamName),
  teamB: orNull(teamName),
  format: orNull(v.string()),
});
export type StatsMatch = v.InferOutput<typeof statsMatchShape>;

/** One recorded map; an entry without its id is left out of the list. */
const statsMapEntryShape = open({
  id: filledText(),
  matchId: withDefault(v.nullable(v.string()), null),
  match: withDefault(v.nullable(statsMatchShape), null),
  map: text(),
  live: withDefault(v.boolean(), false),
  status: text(),
  round: orNull(num()),
  rounds: count(),
  score: withDefault(listOf(num()), []),
  /** The team the game named the winner of a map it ended before the score made one (a surrender). */
  winner: orNull(v.string()),
  teams: withDefault(listOf(open({ key: v.string(), name: text(), logo: orNull(v.string()) })), []),
  /** Null once stored; else the code of the write that failed ("disk.full", …; "" another failure). */
  notStored: orNull(v.string()),
});
export type StatsMapEntry = v.InferOutput<typeof statsMapEntryShape>;

const statsTeamShape = open({
  key: v.string(),
  name: text(),
  tag: text(),
  color: text(),
  logo: image(),
  score: count(),
});
export type StatsTeam = v.InferOutput<typeof statsTeamShape>;

export type Figure = number | null;

/** One player's figures: the columns pass through (each column reads its own as a number or none). */
const playerStatsShape = open({
  sid: filledText(),
  team: text(),
  nick: text(),
  avatar: image(),
  registered: withDefault(v.boolean(), false),
  adr: withDefault(v.nullable(num()), null),
});
export type PlayerStats = v.InferOutput<typeof playerStatsShape>;

const highlightShape = open({ key: v.string(), sid: v.string(), value: v.unknown() });
export type Highlight = v.InferOutput<typeof highlightShape>;

/** One map's figures: its players and teams lists make it the sidecar's. */
const mapStatsShape = open({
  players: listOf(playerStatsShape),
  teams: listOf(statsTeamShape),
  round: count(),
  rounds: count(),
  dll: withDefault(v.boolean(), false),
  leaders: withDefault(listOf(highlightShape), []),
});
export type MapStats = v.InferOutput<typeof mapStatsShape>;

const tuple = <T>() => v.custom<T>((x) => Array.isArray(x));
const heatRoundShape = open({
  n: num(),
  live: withDefault(v.boolean(), false),
  winner: orNull(num()),
  sides: withDefault(v.record(v.string(), num()), {}),
  heat: withDefault(
    open({
      pos: withDefault(v.record(v.string(), tuple<number[]>()), {}),
      kills: withDefault(listOf(tuple<KillEntry>()), []),
      nades: withDefault(listOf(tuple<NadeEntry>()), []),
    }),
    { pos: {}, kills: [], nades: [] },
  ),
});
/** One map's heat rounds; a round without its number is left out (each entry is read where drawn). */
const heatReplyShape = open({ rounds: listOf(heatRoundShape) });

export type Side = "all" | "T" | "CT";

const seg = (id: string) => encodeURIComponent(id);

export const fetchStatsMaps = (): Promise<StatsMapEntry[]> =>
  sidecarRequest("GET", "/stats/maps", listOf(statsMapEntryShape), {});

/** One map's figures; null when the sidecar has none for it. */
export function fetchMapStats(id: string, side: Side): Promise<MapStats | null> {
  const q = side === "all" ? "" : `?side=${side}`;
  return sidecarRequest("GET", `/stats/maps/${seg(id)}${q}`, mapStatsShape, { nullOn404: true });
}

/** One map's heat rounds from round `from` on; null when the sidecar has none for it. */
export function fetchMapHeat(id: string, from = 1): Promise<HeatReply | null> {
  const q = from > 1 ? `?from=${from}` : "";
  return sidecarRequest("GET", `/stats/maps/${seg(id)}/heat${q}`, heatReplyShape, { nullOn404: true });
}
