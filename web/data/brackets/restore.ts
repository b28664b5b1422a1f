// Bringing a stage's stored structure back in step with its rows after they were replaced from
// outside (a backup import): every result the structure records is taken back, latest first, and
// the rows' results are reported again in bracket order, as if entered one after the other.
import type { Match, MatchPatch } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import { stagesOf } from "./generation";
import { openBracketStore } from "./generator";
import { stageStructure, withStageStructure, type BracketData, type StoredBracket } from "./store";
import { BracketRefusal, planBracketResult, type RefusalReason } from "./sync";

/** A row whose result or teams the rebuilt structure does not follow, and why. */
export interface UnfollowedRow {
  matchId: string;
  reason: RefusalReason | "otherTeams";
}

export interface RebuiltStage {
  /** The column to store, or null when no stage changed. */
  bracket: StoredBracket | null;
  /** Team patches of rows that were waiting for a team the replay now sends them. */
  rows: { id: string; patch: MatchPatch }[];
  unfollowed: UnfollowedRow[];
}

type Slot = { id: number | null; result?: string } | null;
const decided = (s: unknown) => (s as Slot)?.result === "win" || (s as Slot)?.result === "loss";

/** The stage's tables with every recorded result taken back, the latest match first. */
async function withoutResults(tables: BracketData): Promise<BracketData> {
  const { manager, storage } = openBracketStore(tables);
  const ids = (tables.match ?? [])
    .filter((m) => decided(m.opponent1) || decided(m.opponent2))
    .map((m) => m.id as number)
    .sort((a, b) => b - a);
  for (const id of ids) await manager.correctMatchResult({ id, opponent1: { score: 0 }, opponent2: { score: 0 } });
  return { ...storage.dump(), ...(tables._teams ? { _teams: tables._teams } : {}) };
}

/**
 * The tournament's elimination structures rebuilt from `rows` (all rows, as stored now). A row
 * the replay refuses keeps its result and is named; a row the replay would give other teams than
 * it holds keeps its teams and is named; a row waiting for a team gets the one the replay sends.
 */
export async function rebuildFromRows(
  tournament: Pick<Tournament, "id" | "format" | "bracket">,
  rows: readonly Match[],
): Promise<RebuiltStage> {
  const stages = stagesOf(tournament) ?? [];
  const working = rows.map((r) => ({ ...r }));
  const byId = new Map(working.map((r) => [r.id, r]));
  const patched = new Map<string, MatchPatch>();
  const unfollowed: UnfollowedRow[] = [];
  let bracket: unknown = tournament.bracket;
  let changed = false;
  for (const [index, stage] of stages.entries()) {
    if (stage.kind !== "single_elim" && stage.kind !== "double_elim") continue;
    const tables = stageStructure(bracket, index);
    if (!tables) continue;
    bracket = withStageStructure(bracket, index, await withoutResults(tables));
    changed = true;
    const own = working
      .filter((m) => m.tournamentId === tournament.id && (m.stageId ?? 0) === index && m.bracketMatchId != null)
      .sort((a, b) => a.bracketMatchId! - b.bracketMatchId!);
    for (const row of own) {
      let plan;
      try {
        plan = await planBracketResult({ ...tournament, bracket }, row, working);
      } catch (e) {
        if (!(e instanceof BracketRefusal)) throw e;
        unfollowed.push({ matchId: row.id, reason: e.reason });
        continue;
      }
      if (plan.bracket) bracket = plan.bracket;
      for (const { id, patch } of plan.rows) {
        const target = byId.get(id);
        if (!target) continue;
        const fill: MatchPatch = {};
        let clash = false;
        for (const key of ["teamAId", "teamBId", "scoreA", "scoreB", "extra"] as const) {
          if (patch[key] === undefined || patch[key] === target[key]) continue;
          const team = key === "teamAId" || key === "teamBId";
          if (team && target[key] !== "") clash = true;
          else if (team || target.extra === "BYE" || patch.extra === "BYE") Object.assign(fill, { [key]: patch[key] });
        }
        if (clash && !unfollowed.some((u) => u.matchId === id)) unfollowed.push({ matchId: id, reason: "otherTeams" });
        if (clash || Object.keys(fill).length === 0) continue;
        Object.assign(target, fill);
        patched.set(id, { ...patched.get(id), ...fill });
      }
    }
  }
  return {
    bracket: changed ? (bracket as StoredBracket) : null,
    rows: [...patched].map(([id, patch]) => ({ id, patch })),
    unfollowed,
  };
}
