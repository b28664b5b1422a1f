// Random tournaments played to the end. For each seed the team count, stage kind and every result
// come from a small deterministic generator, so a failing case can be replayed by its seed.
import { beforeEach, describe, expect, it } from "vitest";
import { listMatches, matchStatus, updateMatch, type Match } from "../../core/db/matches";
import { WINS_TO_WIN } from "../../core/db/vetos";
import type { StageSpec } from "./format";
import { buildStage, initStageStructure, padSeeding } from "./generation";
import { MatchState, openBracketStore } from "./generator";
import { queueBracketSync } from "./queue";
import { swissStandings } from "./standings";
import type { BracketRecord } from "./store";
import { generateSwissRound } from "./swiss";
import { placeMatchTeams } from "./sync";
import { freshDb, makeTournament, seeds, stageRows } from "./testkit";
import { at } from "../../test/present";

function random(seed: number): (n: number) => number {
  let s = seed >>> 0;
  return (n) => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return Math.floor((((t ^ (t >>> 14)) >>> 0) / 4294967296) * n);
  };
}

const nextPowerOfTwo = (n: number) => 2 ** Math.ceil(Math.log2(Math.max(2, n)));
const kinds = ["single_elimination", "double_elimination"] as const;

/**
 * Checks a finished elimination: exactly one team was never knocked out, and nobody played after
 * being knocked out (one loss in a single elimination; two, or the grand final, in a double).
 */
function checkElimination(
  double: boolean,
  played: { winner: string; loser: string; grandFinal: boolean }[],
  entrants: string[],
) {
  const losses = new Map<string, number>();
  const out = new Set<string>();
  for (const { winner, loser, grandFinal } of played) {
    expect(out.has(winner), `${winner} played after elimination`).toBe(false);
    expect(out.has(loser), `${loser} played after elimination`).toBe(false);
    losses.set(loser, (losses.get(loser) ?? 0) + 1);
    if (!double || grandFinal || losses.get(loser) === 2) out.add(loser);
  }
  const champions = entrants.filter((t) => !out.has(t));
  expect(champions).toHaveLength(1);
  expect(played.at(-1)!.winner).toBe(champions[0]);
}

describe("elimination structures played to the end", () => {
  it.each(Array.from({ length: 40 }, (_, i) => 1000 + i))("seed %i", async (seed) => {
    const r = random(seed);
    const count = 2 + r(63);
    const type = kinds[r(2)];
    const size = nextPowerOfTwo(count);
    const names = seeds(count).map((t) => t.name);
    const tables = await buildStage(
      { kind: type === "single_elimination" ? "single_elim" : "double_elim", teams: size, bo: 3 },
      "Stage 1",
      padSeeding(names, size),
      true,
    );
    const { manager, storage } = openBracketStore(tables);
    const nameOf = new Map(storage.data.participant.map((p) => [p.id, p.name as string]));
    const grandFinalGroup = storage.data.group.find((g) => g.number === 3)?.id;
    const played: { winner: string; loser: string; grandFinal: boolean }[] = [];
    for (;;) {
      const ready = storage.data.match.filter((m) => m.status === MatchState.Ready);
      if (ready.length === 0) break;
      const m = ready[r(ready.length)] as BracketRecord & { opponent1: { id: number }; opponent2: { id: number } };
      const aWins = r(2) === 0;
      const loserScore = r(2);
      await manager.reportMatchResult({
        id: m.id as number,
        opponent1: { score: aWins ? 2 : loserScore, result: aWins ? "win" : "loss" },
        opponent2: { score: aWins ? loserScore : 2, result: aWins ? "loss" : "win" },
      });
      const [w, l] = aWins ? [m.opponent1.id, m.opponent2.id] : [m.opponent2.id, m.opponent1.id];
      played.push({ winner: nameOf.get(w)!, loser: nameOf.get(l)!, grandFinal: m.group_id === grandFinalGroup });
    }
    // Everything is decided: only matches between two byes stay locked.
    for (const m of storage.data.match) {
      if ((m.status as number) < MatchState.Completed) expect([m.opponent1, m.opponent2]).toEqual([null, null]);
    }
    // A two-team double elimination is one match.
    checkElimination(type === "double_elimination" && size > 2, played, names);
  });
});

describe("initialised stages played through their rows", () => {
  beforeEach(freshDb);

  const cases = [2, 4, 8, 16, 32, 64].flatMap((size, i) => [
    ["single_elim", size, 2000 + 2 * i] as const,
    ["double_elim", size, 2001 + 2 * i] as const,
  ]);

  // A 64-team double elimination plays 126 matches through the database: room for a loaded
  // two-core machine.
  it.each(cases)(
    "%s of %i, seed %i",
    async (kind, size, seed) => {
      const r = random(seed);
      const bo = at([1, 3, 5], r(3), "best of");
      const stage: StageSpec = { kind, teams: size, bo, finalBo: 5 };
      const t = await makeTournament([stage]);
      await initStageStructure(t, 0);
      const entrants = seeds(size).map((s) => s.id);
      for (let i = 0; i < size; i += 2)
        await placeMatchTeams(t, 0, 0, at(entrants, i, "entrant"), at(entrants, i + 1, "entrant"), 0);

      const played: { winner: string; loser: string; grandFinal: boolean }[] = [];
      for (;;) {
        const open = (await stageRows(t.id, 0)).filter((m) => m.teamAId && m.teamBId && matchStatus(m) !== "completed");
        if (open.length === 0) break;
        const m: Match = at(open, r(open.length), "open match");
        const wins = WINS_TO_WIN[m.format];
        const aWins = r(2) === 0;
        const other = r(wins);
        await updateMatch(m.id, { scoreA: aWins ? wins : other, scoreB: aWins ? other : wins });
        await queueBracketSync(t.id, m.id);
        played.push({
          winner: aWins ? m.teamAId : m.teamBId,
          loser: aWins ? m.teamBId : m.teamAId,
          grandFinal: kind === "double_elim" && m.groupId === 2,
        });
      }
      const rows = await stageRows(t.id, 0);
      expect(rows.every((m) => matchStatus(m) === "completed")).toBe(true);
      const double = kind === "double_elim" && size > 2;
      expect(played).toHaveLength(double ? 2 * size - 2 : size - 1);
      checkElimination(double, played, entrants);
    },
    60_000,
  );
});

describe("Swiss stages played to the end", () => {
  beforeEach(freshDb);

  it.each(Array.from({ length: 10 }, (_, i) => 3000 + i))("seed %i", async (seed) => {
    const r = random(seed);
    const count = 2 + r(63);
    const winsToQualify = 1 + r(4);
    const lossesToEliminate = 1 + r(4);
    const stage: StageSpec = {
      kind: "swiss",
      teams: count,
      bo: at([1, 3, 5], r(3), "best of"),
      winsToQualify,
      lossesToEliminate,
    };
    const t = await makeTournament([stage]);
    const seed16 = seeds(count);
    let round = 0;
    for (; ; round++) {
      try {
        await generateSwissRound(t, 0, seed16, round);
      } catch (e) {
        expect(String(e)).toContain("No active teams left for this round");
        break;
      }
      for (const m of (await listMatches()).filter((x) => x.roundId === round && x.teamAId !== x.teamBId)) {
        const wins = WINS_TO_WIN[m.format];
        const aWins = r(2) === 0;
        await updateMatch(m.id, { scoreA: aWins ? wins : r(wins), scoreB: aWins ? r(wins) : wins });
      }
    }
    // Every round moves every team in play one step towards a threshold.
    expect(round).toBeLessThanOrEqual(winsToQualify + lossesToEliminate - 1);
    const table = await swissStandings(t, 0, seed16);
    expect(table).toHaveLength(count);
    for (const s of table) {
      if (s.status === "qualified") {
        expect(s.wins).toBe(winsToQualify);
        expect(s.losses).toBeLessThan(lossesToEliminate);
      } else {
        expect(s.status).toBe("eliminated");
        expect(s.losses).toBe(lossesToEliminate);
        expect(s.wins).toBeLessThan(winsToQualify);
      }
    }
  });
});
