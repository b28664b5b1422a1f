// The tournament engine over sql.js running the real migrations: a 64-team double elimination
// initialised and played through its rows, and five Swiss rounds of 128 teams. Each operation is
// printed beside its peer, the same generator or standings work done in memory without rows.
import { it } from "vitest";
import { listMatches, matchStatus, updateMatch } from "../../web/core/db/matches";
import { WINS_TO_WIN } from "../../web/core/db/vetos";
import type { StageSpec } from "../../web/data/brackets/format";
import { buildStage, generateBracket, initStageStructure } from "../../web/data/brackets/generation";
import { MatchState } from "../../web/data/brackets/generator";
import { queueBracketSync } from "../../web/data/brackets/queue";
import { computeSwissStandings, swissStandings } from "../../web/data/brackets/standings";
import { openBracketStore, type BracketRecord } from "../../web/data/brackets/store";
import { generateSwissRound } from "../../web/data/brackets/swiss";
import { placeMatchTeams } from "../../web/data/brackets/sync";
import { freshDb, makeTournament, seeds, stageRows } from "../../web/data/brackets/testkit";

const ms = (t0: number) => performance.now() - t0;
function summary(times: number[]): string {
  const s = [...times].sort((a, b) => a - b);
  const total = s.reduce((a, b) => a + b, 0);
  return `${s.length} ops, mean ${(total / s.length).toFixed(2)} ms, median ${s[s.length >> 1].toFixed(2)} ms, max ${s[s.length - 1].toFixed(2)} ms, total ${total.toFixed(0)} ms`;
}
const line = (what: string, value: string) => console.log(`bench brackets: ${what}: ${value}`);

it("64-team double elimination", async () => {
  const stage: StageSpec = { kind: "double_elim", teams: 64, bo: 3, finalBo: 5 };

  // Peer: the generator alone, in memory.
  let t0 = performance.now();
  const tables = await buildStage(
    stage,
    "Stage 1",
    Array.from({ length: 64 }, (_, i) => `T${i}`),
    true,
  );
  line("peer, in memory: build 64 DE (126 matches)", `${ms(t0).toFixed(2)} ms`);
  const { manager, storage } = openBracketStore(tables);
  const reports: number[] = [];
  for (;;) {
    const ready = storage.data.match.find((m) => m.status === MatchState.Ready) as BracketRecord | undefined;
    if (!ready) break;
    t0 = performance.now();
    await manager.reportMatchResult({
      id: ready.id as number,
      opponent1: { score: 2, result: "win" },
      opponent2: { score: 1, result: "loss" },
    });
    reports.push(ms(t0));
  }
  line("peer, in memory: report every result", summary(reports));

  await freshDb();
  const generated = await makeTournament([stage]);
  t0 = performance.now();
  await generateBracket(generated, seeds(64));
  line("generate 64 DE over sql.js (32 rows)", `${ms(t0).toFixed(1)} ms`);

  const t = await makeTournament([stage]);
  t0 = performance.now();
  await initStageStructure(t, 0);
  line("initialise 64 DE over sql.js (126 rows)", `${ms(t0).toFixed(1)} ms`);
  const team = seeds(64).map((s) => s.id);
  const places: number[] = [];
  for (let i = 0; i < 64; i += 2) {
    t0 = performance.now();
    await placeMatchTeams(t, 0, 0, team[i], team[i + 1]);
    places.push(ms(t0));
  }
  line("place the first-round pairs", summary(places));
  const syncs: number[] = [];
  for (;;) {
    const open = (await stageRows(t.id, 0)).find((m) => m.teamAId && m.teamBId && matchStatus(m) !== "completed");
    if (!open) break;
    await updateMatch(open.id, { scoreA: WINS_TO_WIN[open.format], scoreB: 1 });
    t0 = performance.now();
    await queueBracketSync(t.id, open.id);
    syncs.push(ms(t0));
  }
  line("result sync through the queue, every match played", summary(syncs));
});

it("Swiss, 128 teams, 5 rounds", async () => {
  await freshDb();
  const stage: StageSpec = { kind: "swiss", teams: 128, bo: 3, rounds: 5, winsToQualify: 3, lossesToEliminate: 3 };
  const t = await makeTournament([stage]);
  const seed = seeds(128);
  const rounds: number[] = [];
  const standings: number[] = [];
  const peers: number[] = [];
  for (let round = 0; round < 5; round++) {
    let t0 = performance.now();
    await generateSwissRound(t, 0, seed, round);
    rounds.push(ms(t0));
    const rows = (await listMatches()).filter((m) => m.roundId === round && m.teamAId !== m.teamBId);
    for (const [i, m] of rows.entries()) await updateMatch(m.id, { scoreA: i % 2 ? 2 : 0, scoreB: i % 2 ? 0 : 2 });
    t0 = performance.now();
    await swissStandings(t, 0, seed);
    standings.push(ms(t0));
    const all = await listMatches();
    t0 = performance.now();
    computeSwissStandings(t, 0, seed, all);
    peers.push(ms(t0));
  }
  line("pair and write a Swiss round over sql.js", summary(rounds));
  line("Swiss standings over sql.js", summary(standings));
  line("peer, in memory: Swiss standings from rows already read", summary(peers));
});
