// Bracket stages run to their end in the real binary, through the screens only: a sixteen-team
// single elimination generated whole, three first-round results typed in the matches screen's
// editor showing up as round 2's teams in the bracket dialog, then played from the cards to a
// champion with no further step; thirteen teams in a bracket of sixteen with the top seeds' byes;
// a round robin's standings. With MOKREL_SCREENSHOTS set, round 2, the byes and the standings are
// photographed from the X server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { screenshot } from './lib/page.mjs';
import { bracketScreen, TEAMS, teamIds } from './lib/bracketScreen.mjs';
import { insertTeams } from './lib/rosterSeed.mjs';

let d;
let op;
let account;

const {
  tournamentRow,
  stageRows,
  wait,
  clickFound,
  byText,
  stageSection,
  cardsShown,
  nameOf,
  play,
  records,
  stronger,
  openDialog,
  tagOf,
  generate,
  seededTournament,
} = bracketScreen({
  get d() {
    return d;
  },
  get op() {
    return op;
  },
});

before(async () => {
  ({ d, account } = await openSignedIn());
  op = new Operator(d);
  const rgb = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
  await insertTeams(
    d,
    TEAMS.map(([name, tag, color], i) => ({
      id: teamIds[name],
      name,
      tag,
      country: 'DE',
      color,
      logo: i % 4 !== 3 && rgb(color),
    })),
  );
});

after(async () => {
  await d?.quit();
  await account?.close();
});

test(
  'a single elimination of sixteen: generated whole, first results from the matches screen, played to a champion',
  { timeout: 420_000 },
  async () => {
    const name = 'Harbor Knockout';
    const hk = '01c00000-0000-7000-8000-000000000001';
    await seededTournament(hk, name, 'HKO', 16, 'Single Elimination · BO3 · 16 teams', 16);
    assert.equal(await op.text('.bracket-format-summary'), '≈ 15 matches · 1 stage');
    await generate(hk, 15, 'every round of the stage');
    const rows = await stageRows(hk, 0);
    assert.deepEqual(
      rows.map((m) => m.round_id),
      [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3],
    );
    assert.ok(
      rows.slice(0, 8).every((m) => m.team_a_id && m.team_b_id) &&
        rows.slice(8).every((m) => !m.team_a_id && !m.team_b_id),
    );
    assert.equal(rows[14].format, 'bo5');

    // Three first-round results typed in the matches screen's editor; the second one an upset.
    await byText('.bracket-panel .editor-footer button', 'Close');
    await op.go('/matches');
    const first = rows.slice(0, 3);
    for (const [i, m] of first.entries()) {
      const [a, b] = [nameOf(m.team_a_id), nameOf(m.team_b_id)];
      await clickFound(
        `return [...document.querySelectorAll('.matches-row')].find((r) =>
        JSON.stringify([...r.querySelectorAll('.matches-team-name')].map((e) => e.textContent)) === arguments[0] &&
        r.querySelector('.matches-tournament')?.textContent === 'HKO')?.querySelector('[aria-label="Edit"]') ?? null`,
        [JSON.stringify([tagOf(a), tagOf(b)])],
        `the row ${a} – ${b}`,
      );
      await wait(
        () => d.exec(`return document.querySelectorAll('.match-score-col .score-stepper-btn').length === 4`),
        'the editor',
      );
      const plus = i === 1 ? 3 : 1;
      for (let k = 0; k < 2; k++) {
        await clickFound(
          `return document.querySelectorAll('.match-score-col .score-stepper-btn')[arguments[0]]`,
          [plus],
          'the plus button',
        );
      }
      await byText('.editor-footer button', 'Save changes');
      await wait(() => d.exec(`return !document.querySelector('.editor-form')`), 'the editor closed');
    }
    await wait(
      async () => (await stageRows(hk, 0)).slice(0, 3).every((m) => Math.max(m.score_a, m.score_b) === 2),
      'three results saved',
    );
    const w = (m, upset) => (upset ? nameOf(m.team_b_id) : nameOf(m.team_a_id));
    const winners = [w(first[0]), w(first[1], true), w(first[2])];

    // The dialog shows them as round 2's teams.
    await openDialog(name);
    await wait(async () => {
      const cards = await cardsShown(1);
      return (
        JSON.stringify(cards.slice(8, 10)) ===
        JSON.stringify([
          [winners[0], winners[1], 0, 0],
          [winners[2], 'TBD'],
        ])
      );
    }, 'the winners in round 2');
    await d.exec(
      `[...${stageSection(1)}.querySelectorAll('.match-row')][6].scrollIntoView({ block: 'start' }); return true`,
    );
    await new Promise((r) => setTimeout(r, 400));
    screenshot('single-elimination-16-round-2');

    // The rest is played from the cards to the final, no other step needed.
    for (let i = 3; i < 15; i++) {
      await wait(async () => (await cardsShown(1))[i]?.length === 4, `card ${i} with both teams`);
      await play(1, i, i === 14 ? 3 : 2, stronger);
    }
    const done = await stageRows(hk, 0);
    assert.ok(
      done.every((m) => Math.max(m.score_a, m.score_b) === (m.round_id === 3 ? 3 : 2)),
      'every match finished',
    );
    const final = done[14];
    const champion = final.score_a > final.score_b ? nameOf(final.team_a_id) : nameOf(final.team_b_id);
    assert.equal(champion, TEAMS[0][0]);
    const structure = JSON.parse((await tournamentRow(name)).bracket);
    assert.equal(structure.match.find((m) => m.id === 14).status, 5);
    await wait(
      () =>
        d.exec(`const r = [...${stageSection(1)}.querySelectorAll('.match-row')][14];
    return r.classList.contains('match-row-complete') && !!r.querySelector('.match-side.win .match-side-crown')`),
      'the champion crowned',
    );
  },
);

test(
  'thirteen teams in a bracket of sixteen: the top seeds get byes; a round robin shows its standings',
  { timeout: 300_000 },
  async () => {
    const name = 'Tidewater Qualifier';
    const tq = '01c00000-0000-7000-8000-000000000002';
    await seededTournament(tq, name, 'TWQ', 13, 'Single Elimination · BO3 · 16 teams', 16);
    assert.equal(
      await op.text('.bracket-panel .bracket-help'),
      'Pick 9 to 16 teams in seeding order. First selected = seed 1. Missing places become byes for the top seeds.',
    );
    await generate(tq, 15, 'the stage with its byes');
    await wait(
      async () => (await op.texts('.match-row-bye')).filter((t) => t === 'BYE').length === 3,
      'three bye cards',
    );
    const byes = await d.exec(
      `return [...document.querySelectorAll('.match-row')].filter((r) => r.querySelector('.match-row-bye')?.textContent === 'BYE').map((r) => r.querySelector('.match-side-left .match-side-name').textContent)`,
    );
    assert.deepEqual(byes, [TEAMS[0][0], TEAMS[1][0], TEAMS[2][0]]);
    // The bye winners already stand in round 2.
    const round2 = (await stageRows(tq, 0))
      .filter((m) => m.round_id === 1)
      .map((m) => [nameOf(m.team_a_id), nameOf(m.team_b_id)]);
    assert.deepEqual(round2, [
      [TEAMS[0][0], 'TBD'],
      ['TBD', 'TBD'],
      [TEAMS[1][0], 'TBD'],
      [TEAMS[2][0], 'TBD'],
    ]);
    await d.exec(
      `document.querySelector('.bracket-body').scrollTop = document.querySelector('.bracket-body').scrollHeight * 0.25; return true`,
    );
    await new Promise((r) => setTimeout(r, 400));
    screenshot('bracket-byes');

    const rrName = 'Coastline Round Robin';
    const rr = '01c00000-0000-7000-8000-000000000003';
    await seededTournament(rr, rrName, 'CRR', 4, 'Round Robin · BO1 · 4 teams', 4);
    await generate(rr, 6, 'six round-robin matches');
    for (let i = 0; i < 6; i++) await play(1, i, 1, stronger);
    const want = records(await stageRows(rr, 0), 1);
    await wait(async () => {
      const shownRows = await d.exec(
        `return [...document.querySelectorAll('.bracket-standings-row:not(.bracket-standings-header)')].map((r) => [...r.children].map((c) => c.textContent.trim()))`,
      );
      return (
        shownRows.length === 4 &&
        shownRows.every(([, n, wins, losses]) => want[n][0] === Number(wins) && want[n][1] === Number(losses)) &&
        shownRows.map(([, n]) => n).join() ===
          TEAMS.slice(0, 4)
            .map(([n]) => n)
            .join()
      );
    }, 'the round-robin standings');
    await d.exec(`document.querySelector('.bracket-standings').scrollIntoView({ block: 'end' }); return true`);
    await new Promise((r) => setTimeout(r, 400));
    screenshot('round-robin-standings');
  },
);
