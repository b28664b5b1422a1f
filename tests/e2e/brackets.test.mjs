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
import { MIN_SIZE, screenshot, screenshotSizes, windowSize } from './lib/page.mjs';
import { bracketScreen, TEAMS, teamIds } from './lib/bracketScreen.mjs';
import { insertTeams } from './lib/rosterSeed.mjs';

let d;
let op;
let account;

const {
  execute,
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
        r.querySelector('.matches-tournament-name')?.textContent === 'HKO')?.querySelector('[aria-label="Edit"]') ?? null`,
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
    const structure = JSON.parse((await tournamentRow(name)).bracket).stages['0'];
    assert.equal(structure.match.find((m) => m.id === 14).status, 5);
    await wait(
      () =>
        d.exec(`const r = [...${stageSection(1)}.querySelectorAll('.match-row')][14];
    return r.classList.contains('match-row-complete') && !!r.querySelector('.match-side.win .match-side-crown')`),
      'the champion crowned',
    );

    // Taking back a first-round result once round 2 has started is refused at the card itself,
    // in view, naming the match that started.
    await d.exec(`document.querySelector('.bracket-body').scrollTop = 0; return true`);
    const [a0, b0] = (await cardsShown(1))[0];
    const winnerSide = stronger(a0, b0) === 'A' ? 0 : 1;
    await clickFound(
      `return [...${stageSection(1)}.querySelectorAll('.match-row')][0]?.querySelectorAll('.score-stepper-down')[arguments[0]] ?? null`,
      [winnerSide],
      'the down button of card 0',
    );
    const told = await wait(
      () =>
        d.exec(`const a = document.querySelector('.match-row-refusal'); if (!a) return null;
          const r = a.getBoundingClientRect(); const body = document.querySelector('.bracket-body').getBoundingClientRect();
          const row = a.previousElementSibling;
          return { text: a.textContent.trim(), inView: r.top >= body.top && r.bottom <= body.bottom && r.bottom <= window.innerHeight,
                   atCard: row === [...${stageSection(1)}.querySelectorAll('.match-row')][0] };`),
      'the refusal at the card',
    );
    const second = done[8];
    assert.deepEqual(told, {
      text: `This can no longer change: ${nameOf(second.team_a_id)} vs ${nameOf(second.team_b_id)} (Round 2), which it sent a team to, has already started.`,
      inView: true,
      atCard: true,
    });
    assert.deepEqual(await cardsShown(1).then((c) => c[0]), [a0, b0, ...[done[0].score_a, done[0].score_b]]);
    await new Promise((r) => setTimeout(r, 300));
    await screenshotSizes(d, 'bracket-refused-correction');

    // The tournament's card names its champion.
    await byText('.bracket-panel .editor-footer button', 'Close');
    await wait(
      () =>
        d
          .exec(
            `return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0])?.querySelector('.trn-card-champion')?.textContent.trim() ?? null`,
            [name],
          )
          .then((t) => t === `Champion: ${champion}`),
      'the champion on the card',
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

test(
  'every screen at the default and the smallest window size, with a season of data',
  { timeout: 300_000 },
  async () => {
    const now = Date.now();
    const players = ['br1ar', 'kestrel', 'vantage', 'moss', 'halcyon', 'tarn', 'ember', 'quill', 'sable', 'fjord'];
    for (const [i, nick] of players.entries())
      await execute(
        'INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, extra, created_at, updated_at) VALUES ($1, $2, $3, $4, NULL, $5, $6, $7, $8, $8)',
        [
          `01d00000-0000-7000-8000-${String(i).padStart(12, '0')}`,
          nick,
          `Player ${i + 1}`,
          ['DE', 'BR', 'PL', 'UA', 'FR'][i % 5],
          String(76561198000000000n + BigInt(i * 7919)),
          teamIds[TEAMS[i % 4][0]],
          '',
          now,
        ],
      );
    const vetos = (maps) =>
      JSON.stringify(
        Array.from({ length: 7 }, (_, i) => ({
          type: i === 6 ? 'decider' : i === 2 || i === 3 ? 'pick' : 'ban',
          pickerId: null,
          map: maps ? ['de_ancient', 'de_anubis', 'de_dust2', 'de_inferno', 'de_mirage', 'de_nuke', 'de_train'][i] : '',
          opponentSide: null,
          winnerId: null,
          scoreA: 0,
          scoreB: 0,
        })),
      );
    for (let i = 0; i < 5; i++)
      await execute(
        `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, scheduled_at, created_at, updated_at)
       VALUES ($1, $2, $3, 'bo3', $4, 0, 0, $5, $6, $6)`,
        [
          `01e00000-0000-7000-8000-00000000000${i}`,
          teamIds[TEAMS[2 * i][0]],
          teamIds[TEAMS[2 * i + 1][0]],
          vetos(i === 0),
          now + (i + 1) * 3_600_000,
          now,
        ],
      );
    // The first of them on air, from the matches screen.
    await byText('.bracket-panel .editor-footer button', 'Close');
    await wait(() => d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
    await op.go('/matches');
    await clickFound(
      `return [...document.querySelectorAll('.matches-row')].find((r) => !r.querySelector('.matches-tournament') &&
        r.querySelector('.matches-team-name')?.textContent === arguments[0])?.querySelector('.matches-icon-btn-active') ?? null`,
      [TEAMS[0][1]],
      'the on-air button',
    );
    await wait(() => d.exec(`return !!document.querySelector('.matches-row-active')`), 'the active match');

    const links = await d.exec(
      `return [...document.querySelectorAll('a.sidebar-link')].map((a) => a.getAttribute('href'))`,
    );
    assert.ok(links.length >= 10, `sidebar entries: ${links}`);
    for (const href of links) {
      await op.go(href);
      // Each screen's data is read once it is shown: a moment for it and its pictures.
      await new Promise((r) => setTimeout(r, 800));
      await screenshotSizes(d, `screen-${href === '/' ? 'dashboard' : href.slice(1)}`);
    }
    await openDialog('Harbor Knockout');
    await new Promise((r) => setTimeout(r, 500));
    await screenshotSizes(d, 'dialog-bracket');
    await byText('.bracket-panel .editor-footer button', 'Close');
    await op.go('/matches');
    await clickFound(
      `return [...document.querySelectorAll('.matches-row-active [aria-label="Edit"]')][0] ?? null`,
      [],
      'the edit button of the active match',
    );
    await wait(() => d.exec(`return !!document.querySelector('.match-editor')`), 'the match editor');
    await screenshotSizes(d, 'dialog-match-editor');
    await byText('.match-editor .editor-footer button', 'Cancel');
    await wait(() => d.exec(`return !document.querySelector('.match-editor')`), 'the editor closed');

    // In Polish and Russian the veto type names are the longest; none is cut at the smallest size.
    for (const [language, decider, short] of [
      ['Polski', 'Decydująca', 'pl'],
      ['Русский', 'Десайдер', 'ru'],
    ]) {
      await clickFound(`return document.querySelector('.topbar-lang')`, [], 'the language button');
      await clickFound(
        `return [...document.querySelectorAll('[role="menuitemradio"]')].find((e) => e.textContent.trim() === arguments[0]) ?? null`,
        [language],
        language,
      );
      await clickFound(
        `return [...document.querySelectorAll('.matches-row-active .matches-actions .matches-icon-btn')].at(-2) ?? null`,
        [],
        'the edit button',
      );
      await wait(() => d.exec(`return !!document.querySelector('.match-editor')`), 'the match editor');
      await windowSize(d, MIN_SIZE);
      const label = `[...document.querySelectorAll('.match-editor .veto-row')][6].querySelectorAll('.cs-select')[1].querySelector('.cs-label')`;
      await wait(() => d.exec(`return ${label}.textContent === arguments[0]`, [decider]), `${decider} shown`);
      assert.ok(await d.exec(`const l = ${label}; return l.scrollWidth <= l.clientWidth`), `${decider} fits`);
      await screenshotSizes(d, `dialog-match-editor-${short}`);
      await op.keys('\uE00C');
      await wait(() => d.exec(`return !document.querySelector('.match-editor')`), 'the editor closed');
    }
  },
);
