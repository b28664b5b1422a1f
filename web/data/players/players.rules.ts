// Rules of the players screen that are not layout.
import type { Player } from "../../core/db/players";
import type { Team } from "../../core/db/teams";

export type TeamsById = ReadonlyMap<string, Pick<Team, "id" | "name" | "tag" | "color">>;

export function teamsById<T extends Pick<Team, "id" | "name" | "tag" | "color">>(teams: readonly T[]): Map<string, T> {
  return new Map(teams.map((t) => [t.id, t]));
}

type Searchable = Pick<Player, "nickname" | "realName" | "country" | "steamId" | "teamId">;

/**
 * Players whose nickname, real name, country code or Steam ID, or whose team's name or tag,
 * contains the query (trimmed, lower-cased), in list order.
 */
export function filterPlayers<P extends Searchable>(
  players: readonly P[],
  teams: TeamsById,
  query: string,
): readonly P[] {
  return playerSearch(players, teams)(query);
}

/**
 * The search of filterPlayers over one list, for many queries: each player's words are
 * lower-cased once, at the first query that is not empty, not for every keystroke (and not at
 * all for a list that is only shown).
 */
export function playerSearch<P extends Searchable>(
  players: readonly P[],
  teams: TeamsById,
): (query: string) => readonly P[] {
  let texts: string[] | undefined;
  // One line per player; a query, typed into one line, cannot reach across two words.
  const textOf = (p: P) => {
    const team = p.teamId ? teams.get(p.teamId) : undefined;
    const words = [p.nickname, p.realName, p.country, p.steamId];
    if (team) words.push(team.name, team.tag);
    return words.map((w) => (w ?? "").toLowerCase()).join("\n");
  };
  return (query) => {
    const q = query.trim().toLowerCase();
    if (!q) return players;
    texts ??= players.map(textOf);
    const found = texts;
    return players.filter((_, i) => found[i]!.includes(q));
  };
}

/** How a row names its team: the tag, or the name when the tag is empty. */
export function teamLabel(team: Pick<Team, "name" | "tag">): string {
  return team.tag || team.name;
}
