// Table module of `tournaments`.
import { getDb, newId } from "./db";
import type { Statement } from "../native/sql";
import {
  deleteRow,
  insertRow,
  jsonText,
  parseJson,
  selectRecords,
  updateRow,
  updateStatement,
  updatableFields,
  type Field,
} from "./rows";

export interface Tournament {
  id: string;
  name: string;
  shortCode: string;
  color: string;
  secondaryColor: string;
  logo: string | null;
  startDate: number | null;
  endDate: number | null;
  prizePool: string;
  organizer: string;
  country: string;
  city: string;
  venue: string;
  extra: string;
  /** The stage plan and the generated bracket, kept by the tournament screens as JSON; null when unset. */
  format: unknown | null;
  bracket: unknown | null;
  teamIds: string[];
  createdAt: number;
  updatedAt: number;
}

export type TournamentInput = Omit<Tournament, "id" | "createdAt" | "updatedAt">;
export type TournamentPatch = Partial<TournamentInput>;
export type TournamentStatus = "tbd" | "upcoming" | "running" | "completed";

const orEmpty = jsonText("");

export const TOURNAMENT_FIELDS: readonly Field<Tournament>[] = [
  { key: "id", column: "id" },
  { key: "name", column: "name" },
  { key: "shortCode", column: "short_code", insertDefault: "" },
  { key: "color", column: "color", insertDefault: "#7c3aed" },
  { key: "secondaryColor", column: "secondary_color", insertDefault: "#7c3aed" },
  { key: "logo", column: "logo" },
  { key: "startDate", column: "start_date" },
  { key: "endDate", column: "end_date" },
  { key: "prizePool", column: "prize_pool", insertDefault: "" },
  { key: "organizer", column: "organizer", insertDefault: "" },
  { key: "country", column: "country", insertDefault: "" },
  { key: "city", column: "city", insertDefault: "" },
  { key: "venue", column: "venue", insertDefault: "" },
  { key: "extra", column: "extra", insertDefault: "" },
  { key: "format", column: "format", toDb: orEmpty },
  { key: "bracket", column: "bracket", toDb: orEmpty },
  { key: "teamIds", column: "team_ids", toDb: orEmpty },
  { key: "createdAt", column: "created_at" },
  { key: "updatedAt", column: "updated_at" },
];

const UPDATABLE = updatableFields(TOURNAMENT_FIELDS);

function fromRow(t: Tournament): Tournament {
  const ids = parseJson(t.teamIds);
  return {
    ...t,
    format: parseJson(t.format) ?? null,
    bracket: parseJson(t.bracket) ?? null,
    teamIds: Array.isArray(ids) ? ids.filter((x): x is string => typeof x === "string") : [],
  };
}

export function listTournaments(): Promise<Tournament[]> {
  return selectRecords(
    TOURNAMENT_FIELDS,
    "SELECT * FROM tournaments ORDER BY COALESCE(start_date, created_at) DESC",
    [],
    fromRow,
  );
}

/** The tournament with that id as stored, or null. */
export async function getTournament(id: string): Promise<Tournament | null> {
  const rows = await selectRecords(TOURNAMENT_FIELDS, "SELECT * FROM tournaments WHERE id = $1", [id], fromRow);
  return rows[0] ?? null;
}

export async function createTournament(input: TournamentInput): Promise<Tournament> {
  const now = Date.now();
  const t = { ...input, id: newId(), createdAt: now, updatedAt: now };
  await insertRow("tournaments", TOURNAMENT_FIELDS, { ...t, teamIds: input.teamIds ?? [] });
  return t;
}

export function updateTournament(id: string, patch: TournamentPatch): Promise<void> {
  return updateRow("tournaments", UPDATABLE, id, patch);
}

export function updateTournamentStatement(id: string, patch: TournamentPatch): Statement | null {
  return updateStatement("tournaments", UPDATABLE, id, patch);
}

/** Deletes the tournament row only: its matches stay. */
export function deleteTournament(id: string): Promise<void> {
  return deleteRow("tournaments", id);
}

/** Deletes the tournament's matches that its bracket made; Swiss and hand-made matches stay. */
export async function deleteBracketMatches(tournamentId: string): Promise<void> {
  const db = await getDb();
  const s = bracketMatchesDeletion(tournamentId);
  await db.execute(s.query, s.values);
}

export function bracketMatchesDeletion(tournamentId: string): Statement {
  return {
    query: "DELETE FROM matches WHERE tournament_id = $1 AND bracket_match_id IS NOT NULL",
    values: [tournamentId],
  };
}

/** Deletes every match of one stage of the tournament, bracket-made and hand-made alike. */
export function stageMatchesDeletion(tournamentId: string, stageIndex: number): Statement {
  return {
    query: "DELETE FROM matches WHERE tournament_id = $1 AND stage_id = $2",
    values: [tournamentId, stageIndex],
  };
}

/** Where a tournament stands at `now` by its dates. */
export function tournamentStatus(
  t: Pick<Tournament, "startDate" | "endDate">,
  now: number = Date.now(),
): TournamentStatus {
  const start = t.startDate ?? null;
  const end = t.endDate ?? null;
  if (start === null && end === null) return "tbd";
  if (start !== null && now < start) return "upcoming";
  if (end !== null && now > end) return "completed";
  if (start !== null) return "running";
  return "tbd";
}
