// What the bracket dialog shows, read again every two seconds and after each of its operations.
// Each tick reads the teams, matches and tournaments once; the standings of every stage are
// computed from that one match list. Records that did not change keep their identity, so an idle
// tick redraws nothing.
import { useCallback, useEffect, useRef, useState } from "react";
import { listMatches, type Match } from "../../core/db/matches";
import { listTeams, type Team } from "../../core/db/teams";
import { listTournaments, type Tournament } from "../../core/db/tournaments";
import { computeStageStandings, type Standing } from "../brackets/standings";
import type { TournamentFormat } from "../brackets/format";
import { imageUrls } from "../widgets/imageUrls";
import { passingMark } from "../../core/userTiming";
import { seedList } from "./bracket.rules";

export const RELOAD_MS = 2000;

export interface BracketView {
  tournament: Tournament;
  teams: Team[];
  /** The tournament's matches, in the order the table gives them. */
  matches: Match[];
  standings: Map<number, Standing[]>;
  logoUrls: Map<string, string>;
}

function sameRecord(a: object, b: object): boolean {
  const ka = Object.keys(a);
  if (ka.length !== Object.keys(b).length) return false;
  for (const k of ka) {
    const x = (a as Record<string, unknown>)[k];
    const y = (b as Record<string, unknown>)[k];
    if (x === y) continue;
    if (
      typeof x === "object" &&
      typeof y === "object" &&
      x !== null &&
      y !== null &&
      JSON.stringify(x) === JSON.stringify(y)
    )
      continue;
    return false;
  }
  return true;
}

/** `next` with every record equal to one of `prev` (by id) replaced by that one; `prev` itself when nothing changed. */
export function shareRecords<R extends { id: string }>(prev: readonly R[], next: R[]): R[] {
  const old = new Map(prev.map((r) => [r.id, r]));
  let changed = prev.length !== next.length;
  const out = next.map((r, i) => {
    const o = old.get(r.id);
    if (o && sameRecord(o, r)) {
      if (prev[i] !== o) changed = true;
      return o;
    }
    changed = true;
    return r;
  });
  return changed ? out : (prev as R[]);
}

function sameMap<V>(a: Map<string, V>, b: Map<string, V>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) if (b.get(k) !== v) return false;
  return true;
}

function sameStandings(a: Map<number, Standing[]>, b: Map<number, Standing[]>): boolean {
  if (a.size !== b.size) return false;
  for (const [k, v] of a) {
    const w = b.get(k);
    if (!w || JSON.stringify(v) !== JSON.stringify(w)) return false;
  }
  return true;
}

/** The standings of every stage from one match list; empty without a format or a seed list. */
export function allStandings(
  tournament: Tournament,
  teams: readonly Team[],
  matches: Match[],
): Map<number, Standing[]> {
  const out = new Map<number, Standing[]>();
  const stages = (tournament.format as TournamentFormat | null)?.stages ?? [];
  if (stages.length === 0) return out;
  const seed = seedList(tournament, teams);
  if (seed.length === 0) return out;
  stages.forEach((_, i) => {
    try {
      out.set(i, computeStageStandings(tournament, i, seed, matches));
    } catch {
      // A stage whose standings cannot be computed has none.
    }
  });
  return out;
}

const teamLogo = (t: Team) => t.logo;

/** The next view from fresh reads, sharing whatever did not change with `prev`. */
export async function nextView(prev: BracketView, reads: [Team[], Match[], Tournament[]]): Promise<BracketView> {
  const [teamRows, matchRows, tournamentRows] = reads;
  const fresh = tournamentRows.find((t) => t.id === prev.tournament.id);
  const tournament = fresh && !sameRecord(fresh, prev.tournament) ? fresh : prev.tournament;
  const teams = shareRecords(prev.teams, teamRows);
  const matches = shareRecords(
    prev.matches,
    matchRows.filter((m) => m.tournamentId === prev.tournament.id),
  );
  let logoUrls = await imageUrls(teams, teamLogo);
  if (sameMap(logoUrls, prev.logoUrls)) logoUrls = prev.logoUrls;
  let standings = prev.standings;
  if (tournament !== prev.tournament || teams !== prev.teams || matches !== prev.matches) {
    const computed = allStandings(tournament, teams, matches);
    if (!sameStandings(computed, prev.standings)) standings = computed;
  }
  if (
    tournament === prev.tournament &&
    teams === prev.teams &&
    matches === prev.matches &&
    logoUrls === prev.logoUrls &&
    standings === prev.standings
  ) {
    return prev;
  }
  return { tournament, teams, matches, standings, logoUrls };
}

export function readTables(): Promise<[Team[], Match[], Tournament[]]> {
  return Promise.all([listTeams(), listMatches(), listTournaments()]);
}

/**
 * The dialog's data: read at once, every two seconds and whenever `reload` is called. A reload
 * that fails keeps what was shown; `reload` hands the failure to its caller.
 */
export function useBracketData(opened: Tournament): { view: BracketView; reload: () => Promise<void> } {
  const [view, setView] = useState<BracketView>(() => ({
    tournament: opened,
    teams: [],
    matches: [],
    standings: new Map(),
    logoUrls: new Map(),
  }));
  const current = useRef(view);
  const live = useRef(true);

  // User Timing marks of every reload (its start, the reads arrived, the next view decided); the
  // dialog marks each drawing of a new view. The benchmark observes them; the timeline keeps none.
  const reload = useCallback(async () => {
    passingMark("bracket-reload");
    const reads = await readTables();
    passingMark("bracket-read");
    const next = await nextView(current.current, reads);
    passingMark("bracket-view");
    if (!live.current || next === current.current) return;
    current.current = next;
    setView(next);
  }, []);

  useEffect(() => {
    live.current = true;
    void reload();
    const timer = setInterval(() => void reload(), RELOAD_MS);
    return () => {
      live.current = false;
      clearInterval(timer);
    };
  }, [reload]);

  return { view, reload };
}
