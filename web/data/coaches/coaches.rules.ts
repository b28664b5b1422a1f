// Rules of the coaches screen that are not layout.
import type { Coach } from "../../core/db/coaches";

/** Coaches whose name or SteamID contains the query (trimmed, lower-cased), in list order. */
export function filterCoaches<C extends Pick<Coach, "name" | "steamId">>(
  coaches: readonly C[],
  query: string,
): readonly C[] {
  const q = query.trim().toLowerCase();
  if (!q) return coaches;
  return coaches.filter((c) => c.name.toLowerCase().includes(q) || c.steamId.toLowerCase().includes(q));
}

/** What the delete question names a coach by: its name, or its SteamID when the name is empty. */
export function coachLabel(c: Pick<Coach, "name" | "steamId">): string {
  return c.name || c.steamId;
}
