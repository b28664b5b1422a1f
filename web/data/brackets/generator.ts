// The bracket generator, bound to one store. The system asks it for two things only: build a
// stage into the store, and record a result on one of the stage's matches.
//
// The work is done by the pinned generator library; this adapter bends it where it differs from
// what the rest of the system reads:
// - round-robin groups are cut into consecutive groups of ⌈size / groups⌉ slots (the library
//   balances the group sizes instead: 7 slots in 3 groups give 3, 3, 1 here, 3, 2, 2 there);
// - a match with nowhere to go (a single-elimination final, a grand final, the one match of a
//   two-team stage) is closed once reported, so a second report on it is refused.
import { BracketsManager } from "brackets-manager";
import type { CrudInterface } from "brackets-model";
import { storeOf, type BracketData, type BracketRecord, type BracketStore } from "./store";
import { inOurWords } from "./failures";

export type GeneratorStageType = "single_elimination" | "double_elimination" | "round_robin";

export interface StageRequest {
  tournamentId: number;
  name: string;
  type: GeneratorStageType;
  /** Team names in seed order; null for a place without a team. Its length is the stage's size. */
  seeding: (string | null)[];
  settings: {
    groupCount?: number;
    seedOrdering?: string[];
    grandFinal?: "simple" | "none";
  };
}

export interface ResultSide {
  score: number;
  result: "win" | "loss";
}

export interface ResultReport {
  id: number;
  opponent1: ResultSide;
  opponent2: ResultSide;
}

/** A recorded result changed: new scores, and a result only on a side that has won. */
export interface ResultCorrection {
  id: number;
  opponent1: { score: number; result?: "win" | "loss" };
  opponent2: { score: number; result?: "win" | "loss" };
}

export interface BracketGenerator {
  createStage(request: StageRequest): Promise<void>;
  reportMatchResult(report: ResultReport): Promise<void>;
  /**
   * Replaces the result recorded on a decided match (closed ones too), moving the new winner and
   * loser on in place of the old ones; without a result on either side the match is open again
   * and what it had sent on is taken back. Whether the matches it feeds may still change is the
   * caller's decision.
   */
  correctMatchResult(correction: ResultCorrection): Promise<void>;
}

/** Match statuses as the generator writes them. */
export const MatchState = { Locked: 0, Waiting: 1, Ready: 2, Running: 3, Completed: 4, Archived: 5 } as const;

/**
 * Seeds of each round-robin group: every g-th seed from the first, then every g-th from the
 * second, and so on, cut into consecutive groups of ⌈size / g⌉ (fewer groups when the slots run
 * out).
 */
export function roundRobinGroups(size: number, groupCount: number): number[][] {
  const balanced: number[] = [];
  for (let start = 0; start < groupCount; start++) {
    for (let i = start; i < size; i += groupCount) balanced.push(i + 1);
  }
  const per = Math.ceil(size / groupCount);
  const groups: number[][] = [];
  for (let at = 0; at < balanced.length; at += per) groups.push(balanced.slice(at, at + per));
  return groups;
}

/** Group sizes as the library would cut them on its own. */
function libraryGroupSizes(size: number, groupCount: number): number[] {
  const min = Math.floor(size / groupCount);
  return Array.from({ length: groupCount }, (_, i) => min + (i < size % groupCount ? 1 : 0));
}

export function bindGenerator(store: BracketStore): BracketGenerator {
  const manager = new BracketsManager(store as unknown as CrudInterface);

  async function createRoundRobin(request: StageRequest & { settings: Record<string, unknown> }): Promise<void> {
    const groupCount = request.settings.groupCount;
    const size = request.seeding.length;
    // Invalid counts and sizes are left to the library, which refuses them with its own texts.
    if (!Number.isInteger(groupCount) || (groupCount as number) < 1 || size < 2) {
      await manager.create.stage(request as never);
      return;
    }
    const groups = roundRobinGroups(size, groupCount as number);
    const same =
      JSON.stringify(groups.map((g) => g.length)) === JSON.stringify(libraryGroupSizes(size, groupCount as number));
    if (same) {
      await manager.create.stage(request as never);
      return;
    }
    const stage = await manager.create.stage({
      ...request,
      settings: { ...request.settings, groupCount: groups.length, manualOrdering: groups },
    } as never);
    const stored = (await store.select("stage", stage.id as number)) as BracketRecord;
    const settings = { ...(stored.settings as Record<string, unknown>) };
    delete settings.manualOrdering;
    delete settings.seedOrdering;
    settings.groupCount = groupCount;
    settings.seedOrdering = ["groups.effort_balanced"];
    await store.update("stage", stage.id as number, { settings });
  }

  /** True for a match that sends its winner nowhere and so closes with its first result. */
  async function isTerminal(match: BracketRecord): Promise<boolean> {
    const stage = await store.select("stage", match.stage_id as number);
    const group = await store.select("group", match.group_id as number);
    if (!stage || !group) return false;
    const settings = stage.settings as { size?: number; grandFinal?: string };
    if (stage.type === "single_elimination") {
      const rounds = await store.select("round", { group_id: group.id });
      return (await store.select("round", match.round_id as number))?.number === rounds.length && group.number === 1;
    }
    if (stage.type === "double_elimination") return group.number === 3 || settings.size === 2;
    return false;
  }

  async function closeTerminal(id: number): Promise<void> {
    const match = await store.select("match", id);
    if (match && match.status === MatchState.Completed && (await isTerminal(match))) {
      await store.update("match", id, { status: MatchState.Archived });
    }
  }

  return inOurWords({
    async createStage(request) {
      // The library writes its defaults into the request it is given.
      const copy = JSON.parse(JSON.stringify(request));
      if (copy.type === "round_robin") await createRoundRobin(copy);
      else await manager.create.stage(copy);
    },
    async reportMatchResult(report) {
      await manager.update.match({
        id: report.id,
        opponent1: { ...report.opponent1 },
        opponent2: { ...report.opponent2 },
      });
      await closeTerminal(report.id);
    },
    async correctMatchResult(correction) {
      const stored = await store.select("match", correction.id);
      if (!stored) throw new Error("Match not found.");
      // The library's own entry refuses a closed match; the forced update below is its same path
      // without that lock.
      const updater = manager.update as unknown as {
        updateMatch(stored: unknown, match: unknown, force: boolean): Promise<void>;
      };
      await updater.updateMatch(
        stored,
        { id: correction.id, opponent1: { ...correction.opponent1 }, opponent2: { ...correction.opponent2 } },
        true,
      );
      await closeTerminal(correction.id);
    },
  });
}

export interface OpenedBracket {
  manager: BracketGenerator;
  storage: BracketStore;
}

/**
 * A fresh store holding a deep copy of `value` (nothing the generator changes reaches the
 * caller's object), with the bracket generator bound to it.
 */
export function openBracketStore(value: BracketData | null | undefined): OpenedBracket {
  const storage = storeOf(value);
  return { manager: bindGenerator(storage), storage };
}
