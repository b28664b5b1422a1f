// Search rule of the team lists.
import type { Team } from "../../core/db/teams";

/** Teams whose name, tag or country code contains the query, trimmed and lower-cased, in order. */
export function filterTeams<T extends Pick<Team, "name" | "tag" | "country">>(
  teams: readonly T[],
  query: string,
): readonly T[] {
  const q = query.trim().toLowerCase();
  if (!q) return teams;
  return teams.filter((t) => [t.name, t.tag, t.country].some((s) => (s ?? "").toLowerCase().includes(q)));
}
