// Table module of `matches`.
import { trackEvent } from "../analytics";
import { newId } from "./db";
import type { Statement } from "../native/sql";
import {
  deleteRow,
  insertStatement,
  jsonText,
  selectRecords,
  updateRow,
  updateStatement,
  updatableFields,
  writeAll,
  type Field,
} from "./rows";
import { parseVetos, WINS_TO_WIN, type SeriesFormat, type VetoRow } from "./vetos";

export interface Match {
  id: string;
  tournamentId: string | null;
  /** Team ids; the empty text for a place without a team yet. */
  teamAId: string;
  teamBId: string;
  format: SeriesFormat;
  vetos: VetoRow[];
  scoreA: number;
  scoreB: number;
  scheduledAt: number | null;
  startedAt: number | null;
  endedAt: number | null;
  extra: string;
  stageId: number | null;
  groupId: number | null;
  roundId: number | null;
  matchNumber: number | null;
  bracketMatchId: number | null;
  createdAt: number;
  updatedAt: number;
}

export type MatchInput = Omit<Match, "id" | "createdAt" | "updatedAt">;
export type MatchPatch = Partial<MatchInput>;
export type MatchStatus = "live" | "scheduled" | "completed";

const vetosText = jsonText("[]");

export const MATCH_FIELDS: readonly Field<Match>[] = [
  { key: "id", column: "id" },
  { key: "tournamentId", column: "tournament_id" },
  { key: "teamAId", column: "team_a_id" },
  { key: "teamBId", column: "team_b_id" },
  { key: "format", column: "format", insertDefault: "bo1" },
  { key: "vetos", column: "vetos", toDb: vetosText },
  { key: "scoreA", column: "score_a", insertDefault: 0 },
  { key: "scoreB", column: "score_b", insertDefault: 0 },
  { key: "scheduledAt", column: "scheduled_at" },
  { key: "startedAt", column: "started_at" },
  { key: "endedAt", column: "ended_at" },
  { key: "extra", column: "extra", insertDefault: "" },
  { key: "stageId", column: "stage_id" },
  { key: "groupId", column: "group_id" },
  { key: "roundId", column: "round_id" },
  { key: "matchNumber", column: "match_number" },
  { key: "bracketMatchId", column: "bracket_match_id" },
  { key: "createdAt", column: "created_at" },
  { key: "updatedAt", column: "updated_at" },
];

const UPDATABLE = updatableFields(MATCH_FIELDS);

function fromRow(m: Match): Match {
  return {
    ...m,
    format: ((m.format as string | null) || "bo1") as SeriesFormat,
    vetos: parseVetos(m.vetos as unknown),
  };
}

export function listMatches(): Promise<Match[]> {
  return selectRecords(
    MATCH_FIELDS,
    "SELECT * FROM matches ORDER BY COALESCE(scheduled_at, created_at) DESC",
    [],
    fromRow,
  );
}

/** The matches of one tournament, in the order `listMatches` gives them. */
export function listTournamentMatches(tournamentId: string): Promise<Match[]> {
  return selectRecords(
    MATCH_FIELDS,
    "SELECT * FROM matches WHERE tournament_id = $1 ORDER BY COALESCE(scheduled_at, created_at) DESC",
    [tournamentId],
    fromRow,
  );
}

export async function getMatch(id: string): Promise<Match | null> {
  const rows = await selectRecords(MATCH_FIELDS, "SELECT * FROM matches WHERE id = $1", [id], fromRow);
  return rows[0] ?? null;
}

export async function createMatch(input: MatchInput): Promise<Match> {
  const [match] = await createMatches([input]);
  // createMatches answers one row for each input.
  if (!match) throw new Error("no match row was written");
  return match;
}

/** Statements written in the same transaction as new rows: `before` them and `after` them. */
export interface AlongsideRows {
  before?: readonly (Statement | null)[];
  after?: readonly (Statement | null)[];
}

/**
 * The rows of `inputs`, created in one native call and one transaction together with the
 * statements `alongside`: all of it is written, or, when one statement fails, none.
 */
export async function createMatches(inputs: readonly MatchInput[], alongside: AlongsideRows = {}): Promise<Match[]> {
  const created = inputs.map((input) => {
    const now = Date.now();
    return { ...input, id: newId(), createdAt: now, updatedAt: now };
  });
  const inserts = created.map((m) => insertStatement("matches", MATCH_FIELDS, m));
  await writeAll([...(alongside.before ?? []), ...inserts, ...(alongside.after ?? [])]);
  for (const m of created) trackEvent("match_created", { format: m.format });
  return created;
}

export function updateMatch(id: string, patch: MatchPatch): Promise<void> {
  return updateRow("matches", UPDATABLE, id, patch);
}

/** The UPDATE of `updateMatch`, to be written with others in one transaction; null for an empty patch. */
export function updateMatchStatement(id: string, patch: MatchPatch): Statement | null {
  return updateStatement("matches", UPDATABLE, id, patch);
}

export function deleteMatch(id: string): Promise<void> {
  return deleteRow("matches", id);
}

/** "completed" once a side has the wins its format needs, "live" once play has begun, else "scheduled". */
export function matchStatus(m: Pick<Match, "format" | "scoreA" | "scoreB" | "startedAt">): MatchStatus {
  const wins = (WINS_TO_WIN as Record<string, number | undefined>)[m.format];
  if (wins !== undefined && (m.scoreA >= wins || m.scoreB >= wins)) return "completed";
  if (m.scoreA + m.scoreB > 0 || (m.startedAt !== null && m.startedAt !== undefined && m.startedAt !== 0))
    return "live";
  return "scheduled";
}
