// The event-data lists through the query cache. Each screen re-reads its lists whenever it is
// shown (what the cache holds shows meanwhile) and after each of its writes.
import { useEffect, useState } from "react";
import { replaceEqualDeep, useQuery, type QueryKey } from "@tanstack/react-query";
import { queryKeys } from "./keys";
import { queryClient } from "./queryClient";
import { listCoaches } from "../db/coaches";
import { listMatches } from "../db/matches";
import { listPlayers } from "../db/players";
import { listTeams } from "../db/teams";
import { listTournaments } from "../db/tournaments";

export const playerKeys = queryKeys.area("players");
export const teamKeys = queryKeys.area("teams");
export const coachKeys = queryKeys.area("coaches");
export const matchKeys = queryKeys.area("matches");
export const tournamentKeys = queryKeys.area("tournaments");

/** Whether two members differ: a scalar by value, an object or a list member by member. */
const differ = (v: unknown, w: unknown): boolean =>
  v !== w && (typeof v !== "object" || typeof w !== "object" || v === null || w === null || !sameValue(v, w));

/**
 * Whether two values read from a table are equal member by member (texts, numbers, lists, objects).
 * Walked by hand rather than compared as text, and scalars compared in place: the cache does this
 * for every row at every read.
 */
function sameValue(a: object, b: object): boolean {
  if (Array.isArray(a)) {
    if (!Array.isArray(b) || a.length !== b.length) return false;
    for (let i = 0; i < a.length; i++) if (differ(a[i], b[i])) return false;
    return true;
  }
  // Only plain records are walked; anything else (a date, a map) counts as changed.
  const kind = Object.getPrototypeOf(a);
  if ((kind !== Object.prototype && kind !== null) || Object.getPrototypeOf(b) !== kind) return false;
  const x = a as Record<string, unknown>;
  const y = b as Record<string, unknown>;
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  for (let i = 0; i < keys.length; i++) {
    const k = keys[i]!;
    const v = x[k];
    if (differ(v, y[k]) || (v === undefined && !(k in y))) return false;
  }
  return true;
}

/** `next` as the held value when they are equal; otherwise with its members equal to the held ones kept as held. */
function shareValue(held: unknown, next: unknown): unknown {
  return differ(held, next) ? replaceEqualDeep(held, next) : held;
}

type Row = { id: unknown };

const isRows = (x: unknown): x is Row[] =>
  Array.isArray(x) && x.every((r) => typeof r === "object" && r !== null && "id" in r);

/**
 * A fresh row against the one held with its id: the held one when they are equal; otherwise the
 * fresh one with each member equal to the held one's kept as held (a tournament whose bracket
 * moved keeps its format), so what shows only those members is not drawn again.
 */
function shareRow(held: Row | undefined, fresh: Row): Row {
  return held === undefined ? fresh : (shareValue(held, fresh) as Row);
}

/**
 * The cache's sharing for table lists: a fresh list keeps every row equal to one it held (by id,
 * member by member) and is the list it held when no row changed, so a screen redraws only what
 * shows a changed row. Anything but a list of rows (one record) is shared the same way. A list
 * read again comes in the order it had, so rows are matched by place first and by id only where
 * the order changed; no text is made of any row.
 */
export function shareRows(prev: unknown, next: unknown): unknown {
  if (!isRows(prev) || !isRows(next)) return shareValue(prev, next);
  let byId: Map<unknown, Row> | null = null;
  const heldWith = (r: Row, i: number): Row | undefined => {
    const there = prev[i];
    if (there !== undefined && there.id === r.id) return there;
    byId ??= new Map(prev.map((p) => [p.id, p]));
    return byId.get(r.id);
  };
  let changed = prev.length !== next.length;
  const out = next.map((r, i) => {
    const kept = shareRow(heldWith(r, i), r);
    if (kept !== prev[i]) changed = true;
    return kept;
  });
  return changed ? out : prev;
}

const onShow = { refetchOnMount: "always" as const, staleTime: 0, structuralSharing: shareRows };

export const usePlayers = () => useQuery({ queryKey: playerKeys.list(), queryFn: listPlayers, ...onShow });
/** A list a screen does not follow while something covers it (`follows` false) catches up once it does again. */
type Follow = { follows?: boolean };

export const useTeams = ({ follows = true }: Follow = {}) =>
  useQuery({ queryKey: teamKeys.list(), queryFn: listTeams, ...onShow, subscribed: follows });
export const useCoaches = () => useQuery({ queryKey: coachKeys.list(), queryFn: listCoaches, ...onShow });
export const useMatches = () => useQuery({ queryKey: matchKeys.list(), queryFn: listMatches, ...onShow });
export const useTournaments = ({ follows = true }: Follow = {}) =>
  useQuery({ queryKey: tournamentKeys.list(), queryFn: listTournaments, ...onShow, subscribed: follows });

/**
 * A list for a screen whose first rows enter: what the cache holds is drawn at once and read
 * again `afterMs` later, when the entrance is over, rather than at once, since the answer for a
 * few thousand rows holds the page for a good part of the entrance (about 100 ms for 5,000
 * players). A list the cache does not hold is read at once.
 */
function useListReadAfter<T>(queryKey: QueryKey, queryFn: () => Promise<T>, afterMs: number) {
  const q = useQuery({ queryKey, queryFn, refetchOnMount: false, staleTime: 0, structuralSharing: shareRows });
  const [cachedWhenShown] = useState(q.data !== undefined);
  const { refetch } = q;
  useEffect(() => {
    if (!cachedWhenShown) return;
    const timer = setTimeout(() => void refetch(), afterMs);
    return () => clearTimeout(timer);
  }, [cachedWhenShown, refetch, afterMs]);
  return q;
}

export const usePlayersReadAfter = (afterMs: number) => useListReadAfter(playerKeys.list(), listPlayers, afterMs);
export const useTeamsReadAfter = (afterMs: number) => useListReadAfter(teamKeys.list(), listTeams, afterMs);

/** Reads the players and teams lists into the cache ahead of the players screen's first visit. */
export function prefetchPlayersAndTeams(): Promise<void> {
  return Promise.all([
    queryClient.prefetchQuery({ queryKey: playerKeys.list(), queryFn: listPlayers, staleTime: 30_000 }),
    queryClient.prefetchQuery({ queryKey: teamKeys.list(), queryFn: listTeams, staleTime: 30_000 }),
  ]).then(() => undefined);
}

/** After a write to players, teams or coaches: every list of the three is read again. */
export function rostersChanged(): Promise<void> {
  return Promise.all(
    [playerKeys, teamKeys, coachKeys].map((k) => queryClient.invalidateQueries({ queryKey: k.all })),
  ).then(() => undefined);
}

/** After a write to matches: the matches, their teams and tournaments and the settings are read again. */
export function matchesChanged(): Promise<void> {
  return Promise.all(
    [matchKeys.all, teamKeys.all, tournamentKeys.all, queryKeys.settings.all].map((queryKey) =>
      queryClient.invalidateQueries({ queryKey }),
    ),
  ).then(() => undefined);
}

/** After a write to tournaments or their brackets: the tournaments, teams and matches are read again. */
export function tournamentsChanged(): Promise<void> {
  return Promise.all(
    [tournamentKeys.all, teamKeys.all, matchKeys.all].map((queryKey) => queryClient.invalidateQueries({ queryKey })),
  ).then(() => undefined);
}
