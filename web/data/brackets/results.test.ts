// Results entered anywhere move the bracket: every writer goes through the same sync, a
// correction moves the teams on while the later match has not started and is refused once it
// has, and stages with byes play through to a champion on their rows alone.
import { beforeEach, describe, expect, it } from "vitest";
import { getMatch, matchStatus, updateMatch, type Match } from "../../core/db/matches";
import { emptyVetos, WINS_TO_WIN, type SeriesFormat } from "../../core/db/vetos";
import { initialMatchFields } from "../matches/editor.rules";
import { pressedWinner, vetoWrite } from "../../live/dashboard/dashboard.rules";
import type { StageSpec } from "./format";
import { buildStage, generateBracket, padSeeding } from "./generation";
import { MatchState, openBracketStore } from "./generator";
import { saveMatch } from "./queue";
import { deleteTournament } from "../../core/db/tournaments";
import type { BracketRecord } from "./store";
import { importBackup, prepareExport } from "../../app/backup/backup";
import { installSqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { resetDbForTests } from "../../core/db/db";
import { at, present } from "../../test/present";
import { makeTournament, place, reload, seeds, stageRows, storedStage, teams } from "./testkit";

// The bundle a backup import reads: what the import writer below prepared.
let bundle = "";
beforeEach(async () => {
  resetDbForTests();
  await installSqlFake({ ...storeHandlers({}), delete_avatar: () => null, import_bundle: () => bundle });
});

const se = (n: number): StageSpec => ({ kind: "single_elim", teams: n, bo: 3, finalBo: 5 });
const de = (n: number): StageSpec => ({ kind: "double_elim", teams: n, bo: 3, finalBo: 5 });

async function generated(stage: StageSpec, count: number) {
  const t = await makeTournament([stage]);
  await generateBracket(t, seeds(count));
  return t;
}

const row = async (tournamentId: string, at: string): Promise<Match> =>
  (await stageRows(tournamentId, 0)).find((m) => place(m) === at)!;

const structure = async (tournamentId: string) => (await storedStage(tournamentId, 0)).match!;

type Writer = (m: Match, winner: "a" | "b") => Promise<void>;

/** The places a result is entered, each as it writes it. */
const writers: [string, Writer][] = [
  [
    "the matches screen's editor",
    async (m, winner) => {
      const wins = WINS_TO_WIN[m.format as SeriesFormat];
      const fields = { ...initialMatchFields(m), scoreA: winner === "a" ? wins : 0, scoreB: winner === "b" ? wins : 0 };
      await saveMatch(m.id, fields);
    },
  ],
  [
    "the dashboard's map winner buttons",
    async (m, winner) => {
      const team = winner === "a" ? m.teamAId : m.teamBId;
      const played = emptyVetos().map((r, i) =>
        i < WINS_TO_WIN[m.format as SeriesFormat] ? { ...r, type: "pick" as const, map: `de_map${i}` } : r,
      );
      await updateMatch(m.id, { vetos: played });
      for (let i = 0; i < WINS_TO_WIN[m.format as SeriesFormat]; i++) {
        const now = (await getMatch(m.id))!;
        await saveMatch(
          m.id,
          vetoWrite(now, now.vetos, i, { winnerId: pressedWinner(at(now.vetos, i, "veto"), team) }),
        );
      }
    },
  ],
  [
    "a backup import of matches",
    async (m, winner) => {
      const wins = WINS_TO_WIN[m.format as SeriesFormat];
      const env = JSON.parse((await prepareExport(new Set(["matches"]))).json) as { matches: Match[] };
      for (const r of env.matches)
        if (r.id === m.id) Object.assign(r, { scoreA: winner === "a" ? wins : 0, scoreB: winner === "b" ? wins : 0 });
      bundle = JSON.stringify(env);
      await importBackup("/tmp/backup.zip", new Set(["matches"]));
    },
  ],
  [
    "the bracket dialog's score steppers",
    async (m, winner) => {
      for (let n = 1; n <= WINS_TO_WIN[m.format as SeriesFormat]; n++) {
        await saveMatch(m.id, winner === "a" ? { scoreA: n, scoreB: 0 } : { scoreA: 0, scoreB: n });
      }
    },
  ],
];

describe("every writer moves the bracket the same way", () => {
  it.each(writers)("%s", async (_, write) => {
    const t = await generated(de(8), 8);
    await write(await row(t.id, "0.0.0"), "a");
    await write(await row(t.id, "0.0.1"), "b");
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–E");
    expect(teams(await row(t.id, "1.0.0"))).toBe("H–D");
    const node = async (id: number) =>
      present(
        (await structure(t.id)).find((m) => m.id === id),
        `bracket match ${id}`,
      );
    const [m0, m1, m4, m7] = [node(0), node(1), node(4), node(7)];
    expect([(await m0).status, (await m1).status]).toEqual([MatchState.Completed, MatchState.Completed]);
    expect([(await m4).opponent1, (await m4).opponent2]).toEqual([{ id: 0 }, { id: 4 }]);
    expect([(await m7).opponent1, (await m7).opponent2]).toEqual([
      { id: 7, position: 1 },
      { id: 3, position: 2 },
    ]);
  });
});

describe("corrections", () => {
  it("before the next match starts the new winner moves on in place of the old one", async () => {
    const t = await generated(se(4), 4);
    const first = await row(t.id, "0.0.0");
    await saveMatch(first.id, { scoreA: 2, scoreB: 0 });
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–?");
    await saveMatch(first.id, { ...initialMatchFields(await getMatch(first.id)), scoreA: 1, scoreB: 2 });
    expect(teams(await row(t.id, "0.1.0"))).toBe("D–?");
    expect((await structure(t.id))[0]).toMatchObject({
      opponent1: { score: 1, result: "loss" },
      opponent2: { score: 2, result: "win" },
    });
  });

  it("a result taken back takes its team out of the next match again", async () => {
    const t = await generated(se(4), 4);
    const first = await row(t.id, "0.0.0");
    await saveMatch(first.id, { scoreA: 2, scoreB: 0 });
    await saveMatch(first.id, { scoreA: 1, scoreB: 0 });
    expect(teams(await row(t.id, "0.1.0"))).toBe("?–?");
    expect(at(await structure(t.id), 2, "bracket match").opponent1).toEqual({ id: null });
  });

  it.each([
    ["a score", { scoreA: 1, scoreB: 0 }],
    ["a start time", { startedAt: 1_700_000_000_000 }],
  ])("once the next match has %s it is refused and nothing changes", async (_, begun) => {
    const t = await generated(se(4), 4);
    await saveMatch((await row(t.id, "0.0.0")).id, { scoreA: 2, scoreB: 0 });
    await saveMatch((await row(t.id, "0.0.1")).id, { scoreA: 0, scoreB: 2 });
    await saveMatch((await row(t.id, "0.1.0")).id, begun);
    const rows = await stageRows(t.id, 0);
    const bracket = (await reload(t.id)).bracket;
    await expect(saveMatch(at(rows, 0, "row").id, { scoreA: 0, scoreB: 2 })).rejects.toThrow(
      "This result can no longer change: a match it sent a team to has already started.",
    );
    expect(await stageRows(t.id, 0)).toEqual(rows);
    expect((await reload(t.id)).bracket).toEqual(bracket);
  });

  it("a correction of a score that keeps the winner goes through after the next match started", async () => {
    const t = await generated(se(4), 4);
    const first = await row(t.id, "0.0.0");
    await saveMatch(first.id, { scoreA: 2, scoreB: 0 });
    await saveMatch((await row(t.id, "0.0.1")).id, { scoreA: 2, scoreB: 0 });
    await saveMatch((await row(t.id, "0.1.0")).id, { scoreA: 1, scoreB: 0 });
    await saveMatch(first.id, { scoreA: 2, scoreB: 1 });
    expect((await getMatch(first.id))!.scoreB).toBe(1);
    expect(teams(await row(t.id, "0.1.0"))).toBe("A–B");
  });

  it("a corrected final changes the champion", async () => {
    const t = await generated(se(2), 2);
    const final = await row(t.id, "0.0.0");
    await saveMatch(final.id, { scoreA: 3, scoreB: 0 });
    await saveMatch(final.id, { scoreA: 1, scoreB: 3 });
    expect((await structure(t.id))[0]).toMatchObject({ status: MatchState.Archived, opponent2: { result: "win" } });
  });

  it("an upper-bracket loser who went on through a bye is replaced on both rows", async () => {
    const t = await generated(de(16), 12);
    const upper = (await stageRows(t.id, 0)).find((m) => place(m) === "0.0.1")!;
    await saveMatch(upper.id, { scoreA: 2, scoreB: 0 });
    const byeRow = (await stageRows(t.id, 0)).find(
      (m) => m.groupId === 1 && m.extra === "BYE" && m.teamAId === upper.teamBId,
    )!;
    const onward = async () =>
      (await stageRows(t.id, 0)).filter(
        (m) => m.groupId === 1 && m.roundId === 1 && [m.teamAId, m.teamBId].includes(upper.teamBId),
      );
    expect(await onward()).toHaveLength(1);
    await saveMatch(upper.id, { scoreA: 0, scoreB: 2 });
    expect(teams((await getMatch(byeRow.id))!)).toBe(`${upper.teamAId.slice(2)}–${upper.teamAId.slice(2)}`);
    expect(await onward()).toHaveLength(0);
  });
});

/**
 * Plays every row that has both teams until none is left, through the editor's writer; side B wins
 * where round and match number add up odd. Gives the rows played, in order.
 */
async function playOut(tournamentId: string): Promise<Match[]> {
  const played: Match[] = [];
  for (let guard = 0; guard < 200; guard++) {
    const next = (await stageRows(tournamentId, 0)).find(
      (m) => m.teamAId && m.teamBId && m.extra !== "BYE" && matchStatus(m) !== "completed",
    );
    if (!next) return played;
    const wins = WINS_TO_WIN[next.format as SeriesFormat];
    const bWins = ((next.roundId ?? 0) + (next.matchNumber ?? 0)) % 2 === 1;
    await saveMatch(next.id, { ...initialMatchFields(next), scoreA: bWins ? 0 : wins, scoreB: bWins ? wins : 0 });
    played.push((await getMatch(next.id))!);
  }
  throw new Error("the stage never ran out of matches");
}

const loserOf = (m: Match) => (m.scoreA > m.scoreB ? m.teamBId : m.teamAId);
const winnerOf = (m: Match) => (m.scoreA > m.scoreB ? m.teamAId : m.teamBId);

function lossesBy(played: Match[]): Map<string, number> {
  const losses = new Map<string, number>();
  for (const m of played) losses.set(loserOf(m), (losses.get(loserOf(m)) ?? 0) + 1);
  return losses;
}

it("a score entered after its tournament was deleted is saved, with no bracket to move", async () => {
  const t = await generated(se(4), 4);
  const m = await row(t.id, "0.0.0");
  await deleteTournament(t.id);
  await saveMatch(m.id, { ...initialMatchFields(m), scoreA: 2, scoreB: 0 });
  expect(await getMatch(m.id)).toMatchObject({ scoreA: 2, scoreB: 0 });
});

describe("stages with byes play to a champion", () => {
  it("13 teams in a single elimination of 16: the top three seeds get byes", async () => {
    const t = await generated(se(16), 13);
    const rows = await stageRows(t.id, 0);
    expect(rows.filter((m) => m.extra === "BYE").map((m) => `${place(m)} ${teams(m)} ${matchStatus(m)}`)).toEqual([
      "0.0.0 A–A completed",
      "0.0.4 B–B completed",
      "0.0.6 C–C completed",
    ]);
    const played = await playOut(t.id);
    expect(played).toHaveLength(12);
    const final = played.at(-1)!;
    expect(final.roundId).toBe(3);
    const losses = lossesBy(played);
    expect([...losses.values()].every((n) => n === 1)).toBe(true);
    expect(losses.has(winnerOf(final))).toBe(false);
    expect((await structure(t.id)).at(-1)!.status).toBe(MatchState.Archived);
    expect((await stageRows(t.id, 0)).every((m) => matchStatus(m) === "completed")).toBe(true);
  });

  it("12 teams in a double elimination of 16 reach a grand final and a champion", async () => {
    const t = await generated(de(16), 12);
    const played = await playOut(t.id);
    expect(played).toHaveLength(22);
    const final = played.at(-1)!;
    expect(final.groupId).toBe(2);
    const losses = lossesBy(played);
    const champion = winnerOf(final);
    expect(losses.get(champion) ?? 0).toBeLessThan(2);
    expect(
      seeds(12)
        .filter((s) => s.id !== champion)
        .every((s) => losses.get(s.id) === 2 || (s.id === loserOf(final) && losses.get(s.id)! >= 1)),
    ).toBe(true);
    expect((await structure(t.id)).at(-1)!.status).toBe(MatchState.Archived);
  });
});

describe("where lower-bracket winners go", () => {
  /** Every lower-bracket match as `round.number→destination`, the destination `L<round>.<number><side>` or `GF<side>`. */
  async function lowerRoutes(size: number): Promise<string[]> {
    const tables = await buildStage(
      de(size),
      "Stage 1",
      padSeeding(
        seeds(size).map((s) => s.name),
        size,
      ),
      true,
    );
    const { manager, storage } = openBracketStore(tables);
    const groupOf = new Map(storage.data.group.map((g) => [g.id, g.number as number]));
    const roundOf = new Map(storage.data.round.map((r) => [r.id, r.number as number]));
    const name = (m: BracketRecord) =>
      groupOf.get(m.group_id) === 3 ? "GF" : `L${roundOf.get(m.round_id)}.${m.number}`;
    const routes: string[] = [];
    for (let guard = 0; guard < 200; guard++) {
      const ready = storage.data.match.find((m) => m.status === MatchState.Ready);
      if (!ready) break;
      await manager.reportMatchResult({
        id: ready.id as number,
        opponent1: { score: 2, result: "win" },
        opponent2: { score: 0, result: "loss" },
      });
      if (groupOf.get(ready.group_id) !== 2) continue;
      const winner = (ready.opponent1 as { id: number }).id;
      const next = storage.data.match.find(
        (m) =>
          m.id !== ready.id &&
          (m.status as number) < MatchState.Completed &&
          [m.opponent1, m.opponent2].some((s) => (s as { id: number } | null)?.id === winner),
      )!;
      const side = (next.opponent1 as { id: number } | null)?.id === winner ? "a" : "b";
      routes.push(`${name(ready).slice(1)}→${name(next)}${side}`);
    }
    return routes.sort((x, y) => x.localeCompare(y, "en", { numeric: true }));
  }

  it.each([
    [
      16,
      [
        "1.1→L2.1b",
        "1.2→L2.2b",
        "1.3→L2.3b",
        "1.4→L2.4b",
        "2.1→L3.1a",
        "2.2→L3.1b",
        "2.3→L3.2a",
        "2.4→L3.2b",
        "3.1→L4.1b",
        "3.2→L4.2b",
        "4.1→L5.1a",
        "4.2→L5.1b",
        "5.1→L6.1b",
        "6.1→GFb",
      ],
    ],
    [
      32,
      [
        "1.1→L2.1b",
        "1.2→L2.2b",
        "1.3→L2.3b",
        "1.4→L2.4b",
        "1.5→L2.5b",
        "1.6→L2.6b",
        "1.7→L2.7b",
        "1.8→L2.8b",
        "2.1→L3.1a",
        "2.2→L3.1b",
        "2.3→L3.2a",
        "2.4→L3.2b",
        "2.5→L3.3a",
        "2.6→L3.3b",
        "2.7→L3.4a",
        "2.8→L3.4b",
        "3.1→L4.1b",
        "3.2→L4.2b",
        "3.3→L4.3b",
        "3.4→L4.4b",
        "4.1→L5.1a",
        "4.2→L5.1b",
        "4.3→L5.2a",
        "4.4→L5.2b",
        "5.1→L6.1b",
        "5.2→L6.2b",
        "6.1→L7.1a",
        "6.2→L7.1b",
        "7.1→L8.1b",
        "8.1→GFb",
      ],
    ],
  ])("%i teams", async (size, routes) => {
    expect(await lowerRoutes(size)).toEqual(routes);
  });
});
