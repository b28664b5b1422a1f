// The tournaments screen in the real binary, driven like an operator: a tournament of 16 teams
// made in the editor, the Swiss-to-playoff preset picked in its bracket dialog, the Swiss
// seeding recorded, every round paired and scored from the match cards until the stage has its
// eight qualified teams, the playoff auto-filled, then initialised and paired by hand from the
// advancing teams and played to a champion; a format field typed and the estimate followed;
// the bracket cleared. The database is read at every step and must hold what the screen shows.
// With MOKREL_SCREENSHOTS set, the list, a Swiss stage, a 16-team double elimination and the
// format editor are photographed from the X server.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { screenshot } from './lib/page.mjs';
import { bracketScreen, ELEMENT, TEAMS, teamIds } from './lib/bracketScreen.mjs';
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
  idle,
  choose,
  confirmInApp,
  cardsShown,
  nameOf,
  rowsAsCards,
  play,
  records,
  stronger,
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
});

after(async () => {
  await d?.quit();
  await account?.close();
});

async function clickTile(name) {
  await clickFound(
    `return [...document.querySelectorAll('.trn-team-tile')].find((b) => b.querySelector('.trn-team-tile-name').textContent === arguments[0]) ?? null`,
    [name],
    `the tile of ${name}`,
  );
}
const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));

test('sixteen teams, and a tournament made in the editor with all of them', async () => {
  const teams = TEAMS.map(([name, tag, color], i) => ({
    id: `01a00000-0000-7000-8000-${String(i).padStart(12, '0')}`,
    name,
    tag,
    country: ['DE', 'BR', 'PL', 'FI'][i % 4],
    color,
    logo: i % 4 !== 3 && hex(color),
  }));
  for (const { id, name } of teams) teamIds[name] = id;
  await insertTeams(d, teams);

  await op.go('/tournaments');
  await wait(
    () => op.text('.trns-empty').then((t) => t === 'No tournaments yet. Click New tournament to add one.'),
    'the empty screen',
  );
  await byText('.trns button', 'New tournament');
  await wait(
    () => op.text('.tournament-editor .editor-header').then((t) => t?.startsWith('New tournament')),
    'the editor',
  );
  await op.type('#trn-name', 'Velmora Spring Masters');
  await op.type('#trn-short', 'VSM26');
  await op.type('#trn-city', 'Cologne');
  await op.type('#trn-venue', 'Velmora Arena');
  await op.type('#trn-org', 'North Signal');
  await op.type('#trn-prize', '$250,000');
  await wait(() => op.texts('.trn-team-tile-name').then((t) => t.length === 16), 'sixteen team tiles');
  // The tiles in click order, which becomes the roster's order (listed by name on screen).
  for (const [name] of TEAMS) await clickTile(name);
  assert.equal(await op.text('.trn-teams-count'), '16 / 16');
  await byText('.tournament-editor button', 'Create tournament');
  await wait(
    () =>
      d.exec(
        `return !document.querySelector('.tournament-editor') && document.querySelectorAll('.trn-card').length === 1`,
      ),
    'the new card',
  );

  const row = await tournamentRow('Velmora Spring Masters');
  assert.deepEqual(
    JSON.parse(row.team_ids),
    TEAMS.map(([name]) => teamIds[name]),
  );
  assert.deepEqual(
    [row.short_code, row.city, row.venue, row.organizer, row.prize_pool, row.format, row.bracket],
    ['VSM26', 'Cologne', 'Velmora Arena', 'North Signal', '$250,000', '', ''],
  );
  // Seven tiles in roster order (a logo, or the tag without one) and "+9".
  await wait(
    () => d.exec(`return document.querySelectorAll('.trn-card .trn-card-team img').length === 6`),
    'the team logos',
  );
  assert.deepEqual(await op.texts('.trn-card .trn-card-team'), ['', '', '', 'PLR', '', '', '', '+9']);
  assert.equal(await d.exec(`return document.querySelector('.trn-card-team-more').title`), '9 more teams');
});

const NAME = 'Velmora Spring Masters';
let tid;

test('the Swiss-to-playoff preset, and the seeding recorded by the Swiss button', async () => {
  await clickFound(
    `return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0])?.querySelector('[aria-label="Bracket"]') ?? null`,
    [NAME],
  );
  await wait(
    () => op.text('.bracket-panel .editor-header').then((t) => t === `Bracket · ${NAME}`),
    'the bracket dialog',
  );
  await choose('.bracket-format-row .cs-select', 'Swiss + Playoffs · 16 → top 8 SE BO3 (final BO5)');
  await wait(
    () => op.text('.bracket-format-summary').then((t) => t === '≈ 47 matches · 2 stages'),
    'the estimate of the preset',
  );
  const row = await tournamentRow(NAME);
  tid = row.id;
  const format = JSON.parse(row.format);
  assert.equal(format.preset, 'swiss_8_to_playoff');
  assert.deepEqual(
    format.stages.map((s) => [s.kind, s.teams, s.advance ?? null]),
    [
      ['swiss', 16, 8],
      ['single_elim', 8, null],
    ],
  );
  assert.ok((await op.texts('.bracket-section-title')).includes('Seeding (16/16)'));
  assert.deepEqual(
    await d.exec(`return ${stageSection(2)}.querySelector('.bracket-empty').textContent`),
    'Waiting for Stage 1 to qualify 8 teams…',
  );

  await byText('.bracket-panel .editor-footer button', 'Generate Swiss round 1');
  await wait(
    async () => JSON.parse((await tournamentRow(NAME)).bracket || '{}')._swissSeed?.length === 16,
    'the recorded seeding',
  );
  const seed = JSON.parse((await tournamentRow(NAME)).bracket)._swissSeed;
  assert.deepEqual(
    seed.map((s) => s.name),
    TEAMS.map(([name]) => name),
  );
  assert.equal((await stageRows(tid, 0)).length, 0);
});

test('Swiss rounds paired and scored from the cards until the stage has its eight qualified', async () => {
  for (let round = 1; round <= 5; round++) {
    await byText('.bracket-panel button', `Auto-pair round ${round}`);
    await wait(
      async () => (await stageRows(tid, 0)).filter((m) => m.round_id === round - 1).length > 0,
      `round ${round} paired`,
    );
    await idle();
    const rows = (await stageRows(tid, 0)).filter((m) => m.round_id === round - 1);
    const before = (await stageRows(tid, 0)).length - rows.length;
    await wait(async () => (await cardsShown(1)).length === before + rows.length, `the cards of round ${round}`);
    const shown = await cardsShown(1);
    assert.deepEqual(shown.slice(before), rowsAsCards(rows));
    for (let i = before; i < shown.length; i++) await play(1, i, 2, stronger);
    const all = await stageRows(tid, 0);
    assert.deepEqual(await cardsShown(1), rowsAsCards(all));
    assert.ok(
      all.every((m) => Math.max(m.score_a, m.score_b) === 2),
      `every match of round ${round} finished in the table`,
    );
    await wait(
      () =>
        d.exec(
          `return [...document.querySelectorAll('.bracket-swiss-round-status')].every((s) => s.textContent === 'complete')`,
        ),
      `round ${round} marked complete`,
    );
    // The standings shown are the table's records.
    const want = records(all, 2);
    await wait(async () => {
      const shownRows = await d.exec(
        `return [...document.querySelectorAll('.bracket-standings-row:not(.bracket-standings-header)')].map((r) => [...r.children].map((c) => c.textContent.trim()))`,
      );
      return (
        shownRows.length === 16 &&
        shownRows.every(([, name, w, l]) => want[name] && want[name][0] === Number(w) && want[name][1] === Number(l))
      );
    }, `the standings after round ${round}`);
    if (round === 3) screenshot('swiss-stage');
  }
  assert.equal(
    await d.exec(
      `return [...document.querySelectorAll('.bracket-panel button')].some((b) => b.textContent.startsWith('Auto-pair'))`,
    ),
    false,
  );
  assert.equal(await op.text('.bracket-standings-meta'), '8 qualified · 8 eliminated · target 8');
  swissMatches = (await stageRows(tid, 0)).length;
  const table = await d.exec(
    `return [...document.querySelectorAll('.bracket-standings-row:not(.bracket-standings-header)')].map((r) => [r.children[1].textContent, r.children[5].textContent.trim()])`,
  );
  QUALIFIED = table.slice(0, 8).map(([name]) => name);
  assert.deepEqual(
    table.map(([, status]) => status),
    [...Array(8).fill('qualified'), ...Array(8).fill('eliminated')],
  );
});

// The top eight of the Swiss standings, in their order: the playoff's seeds 1 to 8.
let QUALIFIED = [];
let swissMatches = 0;
const seedStronger = (a, b) => (QUALIFIED.indexOf(a) <= QUALIFIED.indexOf(b) ? 'A' : 'B');

test('the playoff: auto-filled from the standings, then initialised and paired by hand, played to a champion', async () => {
  // Auto-fill seeds the top eight in the order its tooltip names: 1v8, 4v5, 2v7, 3v6.
  assert.equal(
    await d.exec(
      `return [...${stageSection(2)}.querySelectorAll('button')].find((b) => b.textContent === 'Auto-fill bracket').title`,
    ),
    'Auto-generate AND seed bracket with advanced teams (1v8, 4v5, 2v7, 3v6)',
  );
  await byText('.bracket-panel button', 'Auto-fill bracket');
  await wait(async () => (await stageRows(tid, 1)).length === 7, 'the auto-filled playoff, later rounds waiting');
  await idle();
  const seedOf = (id) => QUALIFIED.indexOf(nameOf(id)) + 1;
  assert.deepEqual(
    (await stageRows(tid, 1)).slice(0, 4).map((m) => `${seedOf(m.team_a_id)}v${seedOf(m.team_b_id)}`),
    ['1v8', '4v5', '2v7', '3v6'],
  );
  assert.ok((await stageRows(tid, 1)).slice(4).every((m) => m.team_a_id === '' && m.team_b_id === ''));

  // Initialising replaces them by the whole linked structure, filled by hand.
  await byText('.bracket-panel button', 'Initialize bracket');
  await confirmInApp('Initialize bracket structure replaces all matches in this stage. Continue?');
  await wait(async () => (await stageRows(tid, 1)).length === 7, 'seven empty playoff slots');
  await idle();
  assert.ok(
    (await stageRows(tid, 1)).every((m) => m.team_a_id === '' && m.team_b_id === '' && m.bracket_match_id !== null),
  );
  const pick = async (name) =>
    clickFound(
      `return [...${stageSection(2)}.querySelectorAll('.bracket-quick-team')].find((b) => b.querySelector('.bracket-quick-team-name').textContent === arguments[0] && !b.disabled) ?? null`,
      [name],
      `the chip of ${name}`,
    );
  for (const [a, b] of [
    [1, 8],
    [4, 5],
    [2, 7],
    [3, 6],
  ]) {
    await pick(QUALIFIED[a - 1]);
    await pick(QUALIFIED[b - 1]);
    await wait(
      async () =>
        (await stageRows(tid, 1)).some(
          (m) => m.team_a_id === teamIds[QUALIFIED[a - 1]] && m.team_b_id === teamIds[QUALIFIED[b - 1]],
        ),
      `${a}v${b} placed`,
    );
  }
  await wait(
    async () =>
      JSON.stringify((await cardsShown(2)).slice(0, 4)) ===
      JSON.stringify(rowsAsCards((await stageRows(tid, 1)).slice(0, 4))),
    'the placed pairs shown',
  );

  // Quarter-finals: the lower seed wins 1v8 and 3v6, so the bracket must carry the upsets on.
  const upset = (a, b) => (a === QUALIFIED[0] || a === QUALIFIED[2] ? 'B' : seedStronger(a, b));
  for (let i = 0; i < 4; i++) await play(2, i, 2, upset);
  await wait(async () => {
    const semis = (await stageRows(tid, 1)).filter((m) => m.round_id === 1);
    return semis.every((m) => m.team_a_id && m.team_b_id);
  }, 'the semi-finals filled by the results');
  const semis = (await stageRows(tid, 1))
    .filter((m) => m.round_id === 1)
    .map((m) => [nameOf(m.team_a_id), nameOf(m.team_b_id)]);
  assert.deepEqual(semis, [
    [QUALIFIED[7], QUALIFIED[3]],
    [QUALIFIED[1], QUALIFIED[5]],
  ]);
  await wait(
    async () => JSON.stringify(await cardsShown(2)) === JSON.stringify(rowsAsCards(await stageRows(tid, 1))),
    'the semi-finals shown',
  );
  for (let i = 4; i < 6; i++) await play(2, i, 2, seedStronger);
  await wait(async () => (await stageRows(tid, 1)).find((m) => m.round_id === 2)?.team_b_id, 'the final filled');
  const [final] = (await stageRows(tid, 1)).filter((m) => m.round_id === 2);
  assert.equal(final.format, 'bo5');
  assert.deepEqual([nameOf(final.team_a_id), nameOf(final.team_b_id)], [QUALIFIED[3], QUALIFIED[1]]);
  await wait(async () => (await cardsShown(2))[6]?.[1] === QUALIFIED[1], 'the final shown');
  await play(2, 6, 3, seedStronger);
  const champion = (await stageRows(tid, 1)).find((m) => m.round_id === 2);
  assert.deepEqual([champion.score_a, champion.score_b], [0, 3]);
  const stored = JSON.parse((await tournamentRow(NAME)).bracket);
  const structure = stored.stages['1'];
  assert.equal(structure.stage[0].name, 'Stage 2');
  assert.equal(stored._swissSeed.length, 16);
  assert.equal(structure.match.find((m) => m.id === 6).opponent2.result, 'win');
  await wait(
    () =>
      d.exec(
        `const r = [...${stageSection(2)}.querySelectorAll('.match-row')][6];
    return r.classList.contains('match-row-complete') && r.querySelector('.match-side-right.win .match-side-name').textContent === arguments[0]`,
        [QUALIFIED[1]],
      ),
    'the champion crowned',
  );
});

test('a format field typed: the estimate follows and the table holds it', async () => {
  const rounds = `[...document.querySelectorAll('.bracket-stage-card')][0].querySelectorAll('.bracket-stage-fields label')[2].querySelector('input')`;
  assert.equal(await d.exec(`return ${rounds}.closest('label').firstChild.textContent`), 'Rounds');
  const field = await d.exec(`return ${rounds}`);
  const send = (text) => d.request('POST', op.path(`/element/${field[ELEMENT]}/value`), { text });
  await send('\uE009a\uE009\uE003');
  await send('6');
  // Nothing is saved while typing; Tab leaves the field and commits.
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(JSON.parse((await tournamentRow(NAME)).format).stages[0].rounds, 5);
  await send('\uE004');
  await wait(() => op.text('.bracket-format-summary').then((t) => t === '≈ 55 matches · 2 stages'), 'the new estimate');
  const format = JSON.parse((await tournamentRow(NAME)).format);
  assert.deepEqual([format.preset, format.stages[0].rounds], ['custom', 6]);
  await d.exec(`document.querySelector('.bracket-body').scrollTop = 0; return true`);
  await new Promise((r) => setTimeout(r, 300));
  screenshot('format-editor');
});

test('the bracket cleared: linked matches and the stored bracket go, Swiss matches stay', async () => {
  // Every playoff row goes, each with its result; the Swiss rows are no bracket rows and stay.
  const playoff = (await stageRows(tid, 1)).length;
  await byText('.bracket-panel .editor-footer button', 'Clear bracket');
  await confirmInApp(
    `Clearing the bracket deletes its ${playoff} matches of every stage, ${playoff} of them with results, and every stage's structure. Hand-added and Swiss matches stay. Continue?`,
  );
  await wait(async () => (await tournamentRow(NAME)).bracket === '', 'the bracket emptied');
  await wait(async () => (await stageRows(tid, 1)).length === 0, 'the playoff rows gone');
  assert.equal((await stageRows(tid, 0)).length, swissMatches);
  await wait(
    async () => (await cardsShown(2)).length === 0 && (await cardsShown(1)).length === swissMatches,
    'the screen after clearing',
  );
  await byText('.bracket-panel .editor-footer button', 'Close');
  await wait(() => d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
});

test('screenshots: the list, and a double elimination of sixteen', async () => {
  const now = Date.now();
  const day = 86_400_000;
  const extra = [
    [
      'Harbor Invitational',
      'HBI',
      '#0ea5e9',
      '#22c55e',
      now + 20 * day,
      now + 23 * day,
      'Rotterdam',
      'Maas Hall',
      '$80,000',
      'Tidewater Events',
      8,
    ],
    [
      'Northern Lights Cup',
      'NLC',
      '#a855f7',
      '#a855f7',
      now - 40 * day,
      now - 36 * day,
      'Tromsø',
      '',
      '$40,000',
      '',
      4,
    ],
    ['Double Down Open', 'DDO', '#ef4444', '#f97316', null, null, '', '', '', 'Community run', 16],
  ];
  for (const [i, [name, code, color, second, start, end, city, venue, prize, org, n]] of extra.entries()) {
    const format =
      i === 2
        ? JSON.stringify({ preset: 'custom', stages: [{ kind: 'double_elim', teams: 16, bo: 3, finalBo: 5 }] })
        : '';
    await execute(
      `INSERT INTO tournaments (id, name, short_code, color, secondary_color, logo, start_date, end_date, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, NULL, $6, $7, $8, $9, $10, $11, $12, '', $13, '', $14, $15, $15)`,
      [
        `01b00000-0000-7000-8000-00000000000${i}`,
        name,
        code,
        color,
        second,
        start,
        end,
        prize,
        org,
        ['NL', 'NO', ''][i],
        city,
        venue,
        format,
        JSON.stringify(TEAMS.slice(0, n).map(([t]) => teamIds[t])),
        now,
      ],
    );
  }
  await op.go('/matches');
  await op.go('/tournaments');
  await wait(() => d.exec(`return document.querySelectorAll('.trn-card').length === 4`), 'four cards');
  await new Promise((r) => setTimeout(r, 800));
  screenshot('tournaments-list');

  await clickFound(
    `return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === 'Double Down Open')?.querySelector('[aria-label="Bracket"]') ?? null`,
  );
  await wait(
    () => op.text('.bracket-panel .editor-header').then((t) => t === 'Bracket · Double Down Open'),
    'the second dialog',
  );
  const ddo = '01b00000-0000-7000-8000-000000000002';
  await byText('.bracket-panel button', 'Initialize bracket');
  await wait(async () => (await stageRows(ddo, 0)).length === 30, 'thirty double-elimination slots');
  await idle();
  const groups = await d.exec(
    `return [...document.querySelectorAll('.bracket-group-header')].map((g) => g.textContent)`,
  );
  assert.deepEqual(groups, ['Upper Bracket', 'Lower Bracket', 'Grand Final']);
  for (const [a, b] of [
    [0, 15],
    [7, 8],
    [3, 12],
    [4, 11],
    [1, 14],
    [6, 9],
    [2, 13],
    [5, 10],
  ]) {
    for (const name of [TEAMS[a][0], TEAMS[b][0]])
      await clickFound(
        `return [...${stageSection(1)}.querySelectorAll('.bracket-quick-team')].find((c) => c.querySelector('.bracket-quick-team-name').textContent === arguments[0] && !c.disabled) ?? null`,
        [name],
        name,
      );
    await wait(
      async () =>
        (await stageRows(ddo, 0)).some(
          (m) => m.team_a_id === teamIds[TEAMS[a][0]] && m.team_b_id === teamIds[TEAMS[b][0]],
        ),
      'the pair placed',
    );
  }
  await wait(async () => (await cardsShown(1)).filter((c) => c.length === 4).length === 8, 'the eight pairs shown');
  for (let i = 0; i < 5; i++) await play(1, i, 2, stronger);
  // A lower-bracket slot got the first upper-bracket loser.
  await wait(
    async () =>
      (await stageRows(ddo, 0)).some(
        (m) => m.group_id === 1 && [m.team_a_id, m.team_b_id].includes(teamIds[TEAMS[15][0]]),
      ),
    'a loser dropped into the lower bracket',
  );
  await d.exec(`document.querySelector('.bracket-body').scrollTop = 0; return true`);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('double-elimination-16');
  await d.exec(
    `document.querySelector('.bracket-group-header.bracket-group-1').scrollIntoView({ block: 'start' }); return true`,
  );
  await new Promise((r) => setTimeout(r, 400));
  screenshot('double-elimination-16-lower');
});
