// Rules of the veto editor: what each control writes, which controls a row's type enables, and
// the labels of maps and teams.
import type { Team } from "../../core/db/teams";
import { EMPTY_VETO, type VetoRow, type VetoType } from "../../core/db/vetos";

export type VetoControl = "picker" | "side" | "winner" | "score";

const ENABLED: Readonly<Record<VetoType, readonly VetoControl[]>> = {
  ban: ["picker"],
  pick: ["picker", "side", "winner", "score"],
  decider: ["winner", "score"],
};

/** Whether a row of `type` lets the operator change `control` (Type and Map are always open). */
export function vetoControlEnabled(type: VetoType, control: VetoControl): boolean {
  return ENABLED[type].includes(control);
}

/** The row after its type was set: a ban has no winner, side or map score; a decider no picker. */
export function withVetoType(row: VetoRow, type: VetoType): VetoRow {
  if (type === "ban") return { ...row, type, winnerId: null, scoreA: 0, scoreB: 0, opponentSide: null };
  if (type === "decider") return { ...row, type, pickerId: null };
  return { ...row, type };
}

/** A new list in which only row `index` differs, by `change` applied to it. */
export function changeVetoRow(rows: readonly VetoRow[], index: number, change: (row: VetoRow) => VetoRow): VetoRow[] {
  return rows.map((r, i) => (i === index ? change(r) : r));
}

export const resetVetoRow = (): VetoRow => ({ ...EMPTY_VETO });

/** A map's label: its name without a leading "de_", first character in capitals ("de_dust2" → "Dust2"). */
export function mapLabel(map: string): string {
  const bare = map.startsWith("de_") ? map.slice(3) : map;
  return bare.charAt(0).toUpperCase() + bare.slice(1);
}

/** The maps a row offers: the pool in its order, then the row's own map when the pool lacks it. */
export function rowMaps(pool: readonly string[], current: string): string[] {
  return current !== "" && !pool.includes(current) ? [...pool, current] : [...pool];
}

/** A team's label by its map-score field: the tag, else the name's first four characters in capitals, else A or B. */
export function scoreLabel(team: Pick<Team, "name" | "tag"> | null | undefined, fallback: "A" | "B"): string {
  if (team?.tag) return team.tag;
  if (team?.name) return team.name.slice(0, 4).toUpperCase();
  return fallback;
}

/** A map-score field's value: the number as typed, 0 when the field is empty or holds no number. */
export function typedMapScore(text: string): number {
  if (text.trim() === "") return 0;
  const n = Number(text);
  return Number.isNaN(n) ? 0 : n;
}
