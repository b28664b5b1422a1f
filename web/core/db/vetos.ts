// The seven veto rows of a match and the series rules that read them.

export type VetoType = "ban" | "pick" | "decider";
export type Side = "ct" | "t";

export interface VetoRow {
  pickerId: string | null;
  /** Map name; the empty text when none is chosen. */
  map: string;
  type: VetoType;
  winnerId: string | null;
  scoreA: number;
  scoreB: number;
  /** Side of the picker's opponent. */
  opponentSide: Side | null;
}

export const VETO_ROWS = 7;

export const EMPTY_VETO: Readonly<VetoRow> = Object.freeze({
  pickerId: null,
  map: "",
  type: "ban",
  winnerId: null,
  scoreA: 0,
  scoreB: 0,
  opponentSide: null,
});

export type SeriesFormat = "bo1" | "bo3" | "bo5" | "bo7";

/** Map wins that decide a series of each format. */
export const WINS_TO_WIN: Readonly<Record<SeriesFormat, number>> = Object.freeze({ bo1: 1, bo3: 2, bo5: 3, bo7: 4 });

/** Seven separate copies of the empty row. */
export function emptyVetos(): VetoRow[] {
  return Array.from({ length: VETO_ROWS }, () => ({ ...EMPTY_VETO }));
}

const TYPES: readonly string[] = ["ban", "pick", "decider"];

function vetoFrom(el: unknown): VetoRow {
  if (typeof el !== "object" || el === null || Array.isArray(el)) return { ...EMPTY_VETO };
  const o = el as Record<string, unknown>;
  return {
    pickerId: (o.pickerId ?? null) as string | null,
    map: typeof o.map === "string" ? o.map : "",
    type: typeof o.type === "string" && TYPES.includes(o.type) ? (o.type as VetoType) : "ban",
    winnerId: (o.winnerId ?? null) as string | null,
    scoreA: typeof o.scoreA === "number" ? o.scoreA : 0,
    scoreB: typeof o.scoreB === "number" ? o.scoreB : 0,
    opponentSide: o.opponentSide === "ct" || o.opponentSide === "t" ? o.opponentSide : null,
  };
}

/** The seven rows of a stored vetos text; anything unreadable gives empty rows. */
export function parseVetos(text: unknown): VetoRow[] {
  let list: unknown = null;
  if (typeof text === "string") {
    try {
      list = JSON.parse(text);
    } catch {
      list = null;
    }
  }
  if (!Array.isArray(list)) return emptyVetos();
  const rows = list.slice(0, VETO_ROWS).map(vetoFrom);
  while (rows.length < VETO_ROWS) rows.push({ ...EMPTY_VETO });
  return rows;
}

/**
 * The series score from the maps' winners: a row counts for the team whose id it names. A row
 * without a winner counts for nobody, even when a team's id is itself empty or null.
 */
export function deriveScoresFromVetos(
  vetos: readonly VetoRow[],
  teamAId: string | null,
  teamBId: string | null,
): { scoreA: number; scoreB: number } {
  let scoreA = 0;
  let scoreB = 0;
  for (const v of vetos) {
    if (v.winnerId === null || v.winnerId === undefined) continue;
    if (v.winnerId === teamAId) scoreA++;
    else if (v.winnerId === teamBId) scoreB++;
  }
  return { scoreA, scoreB };
}
