// Rules of the players screen that are not layout.
import type { Player } from "../../core/db/players";
import type { Team } from "../../core/db/teams";

export type TeamsById = ReadonlyMap<string, Pick<Team, "id" | "name" | "tag" | "color">>;

export function teamsById<T extends Pick<Team, "id" | "name" | "tag" | "color">>(teams: readonly T[]): Map<string, T> {
  return new Map(teams.map((t) => [t.id, t]));
}

/**
 * Players whose nickname, real name, country code or Steam ID, or whose team's name or tag,
 * contains the query (trimmed, lower-cased), in list order.
 */
export function filterPlayers<P extends Pick<Player, "nickname" | "realName" | "country" | "steamId" | "teamId">>(
  players: readonly P[],
  teams: TeamsById,
  query: string,
): readonly P[] {
  const q = query.trim().toLowerCase();
  if (!q) return players;
  const has = (s: string | null | undefined) => (s ?? "").toLowerCase().includes(q);
  return players.filter((p) => {
    if (has(p.nickname) || has(p.realName) || has(p.country) || has(p.steamId)) return true;
    const team = p.teamId ? teams.get(p.teamId) : undefined;
    return !!team && (has(team.name) || has(team.tag));
  });
}

/** How a row names its team: the tag, or the name when the tag is empty. */
export function teamLabel(team: Pick<Team, "name" | "tag">): string {
  return team.tag || team.name;
}
