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
import { waitFor } from './lib/webdriver.mjs';
import { openSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { screenshot } from './lib/page.mjs';
import { database } from './lib/database.mjs';
import { insertTeams } from './lib/rosterSeed.mjs';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
let d;
let op;
let account;

before(async () => {
  ({ d, account } = await openSignedIn());
  op = new Operator(d);
});

after(async () => {
  await d?.quit();
  await account?.close();
});

const { select, execute } = database(() => d);
const tournamentRow = async (name) => (await select('SELECT * FROM tournaments WHERE name = $1', [name]))[0];
const stageRows = (tid, stage) =>
  select('SELECT * FROM matches WHERE tournament_id = $1 AND stage_id = $2 ORDER BY group_id, round_id, match_number', [tid, stage]);
const wait = (fn, what, timeout = 15000) => waitFor(fn, { what, timeout });

// Clicks an element the page script found, through WebDriver's own click (scrolled into view).
async function clickFound(script, args = [], what = script) {
  const el = await wait(() => d.exec(script, args), what);
  // Scrolled to the middle of the dialog's body, as an operator would before clicking.
  await d.exec(`arguments[0].scrollIntoView({ block: 'center' }); return true`, [el]);
  try {
    await d.request('POST', op.path(`/element/${el[ELEMENT]}/click`), {});
  } catch (e) {
    screenshot('failed-click');
    console.log(await d.exec(`const e = arguments[0]; const r = e.getBoundingClientRect(); return JSON.stringify({r, html: e.outerHTML.slice(0, 300), top: document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.outerHTML.slice(0, 200)})`, [el]));
    throw e;
  }
}
const byText = (scope, label) =>
  clickFound(`return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1] && !e.disabled) ?? null`, [scope, label], `"${label}" in ${scope}`);
const stageSection = (n) => `[...document.querySelectorAll('.bracket-body > section')].find((s) => s.querySelector('.bracket-section-title')?.textContent.startsWith('Stage ${n} ·'))`;

// Waits until the dialog's operation has ended and its reload is shown (the preset select is
// disabled while one runs).
const idle = () => wait(() => d.exec(`const s = document.querySelector('.bracket-format-row .cs-select'); return !!s && !s.disabled`), 'the dialog idle');

// Picks `label` in a select of the bracket panel.
async function choose(selectCss, label) {
  await op.click(selectCss);
  await wait(() => op.texts('.cs-pop .cs-row-label').then((t) => t.includes(label)), `${label} offered`);
  await byText('.cs-pop .cs-row', label);
  await wait(() => d.exec(`return !document.querySelector('.cs-pop')`), 'the list closed');
}

// Answers the in-app question with Confirm.
async function confirmInApp(message) {
  await wait(() => op.text('.confirm-modal .confirm-message').then((t) => t === message), `the question "${message}"`);
  await byText('.confirm-modal button', 'Confirm');
  await wait(() => d.exec(`return !document.querySelector('.confirm-modal')`), 'the question closed');
}

const TEAMS = [
  ['Quartz Otters', 'QRTZ', '#3b82f6'], ['Night Owls', 'OWL', '#7c3aed'], ['Ember Vale', 'EMBR', '#f97316'], ['Polar Static', 'PLR', '#0ea5e9'],
  ['Saffron Tide', 'SFRN', '#facc15'], ['Granite Howl', 'GRNT', '#64748b'], ['Velvet Circuit', 'VLVT', '#ec4899'], ['Moss Legion', 'MOSS', '#22c55e'],
  ['Crimson Atlas', 'CRSN', '#ef4444'], ['Basalt Choir', '', '#a3e635'], ['Cobalt Reach', 'CBLT', '#2563eb'], ['Amber Fold', 'AMBR', '#f59e0b'],
  ['Iron Lantern', 'IRON', '#94a3b8'], ['Jade Harbor', 'JADE', '#10b981'], ['Rust Meridian', 'RUST', '#b45309'], ['Onyx Tempo', 'ONYX', '#a855f7'],
];
async function clickTile(name) {
  await clickFound(`return [...document.querySelectorAll('.trn-team-tile')].find((b) => b.querySelector('.trn-team-tile-name').textContent === arguments[0]) ?? null`, [name], `the tile of ${name}`);
}
const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
const teamIds = {};

test('sixteen teams, and a tournament made in the editor with all of them', async () => {
  const teams = TEAMS.map(([name, tag, color], i) => ({
    id: `01a00000-0000-7000-8000-${String(i).padStart(12, '0')}`, name, tag, country: ['DE', 'BR', 'PL', 'FI'][i % 4], color,
    logo: i % 4 !== 3 && hex(color),
  }));
  for (const { id, name } of teams) teamIds[name] = id;
  await insertTeams(d, teams);

  await op.go('/tournaments');
  await wait(() => op.text('.trns-empty').then((t) => t === 'No tournaments yet. Click New tournament to add one.'), 'the empty screen');
  await byText('.trns button', 'New tournament');
  await wait(() => op.text('.tournament-editor .editor-header').then((t) => t?.startsWith('New tournament')), 'the editor');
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
  await wait(() => d.exec(`return !document.querySelector('.tournament-editor') && document.querySelectorAll('.trn-card').length === 1`), 'the new card');

  const row = await tournamentRow('Velmora Spring Masters');
  assert.deepEqual(JSON.parse(row.team_ids), TEAMS.map(([name]) => teamIds[name]));
  assert.deepEqual([row.short_code, row.city, row.venue, row.organizer, row.prize_pool, row.format, row.bracket], ['VSM26', 'Cologne', 'Velmora Arena', 'North Signal', '$250,000', '', '']);
  // Seven tiles in roster order (a logo, or the tag without one) and "+9".
  await wait(() => d.exec(`return document.querySelectorAll('.trn-card .trn-card-team img').length === 6`), 'the team logos');
  assert.deepEqual(await op.texts('.trn-card .trn-card-team'), ['', '', '', 'PLR', '', '', '', '+9']);
  assert.equal(await d.exec(`return document.querySelector('.trn-card-team-more').title`), '9 more teams');
});

const NAME = 'Velmora Spring Masters';
let tid;

// What the cards of a stage show: team names and the two scores, in screen order.
const cardsShown = (n) =>
  d.exec(`const s = ${stageSection(n)};
    return [...s.querySelectorAll('.match-row')].map((r) => [
      ...[...r.querySelectorAll('.match-side-name')].map((e) => e.textContent),
      ...[...r.querySelectorAll('.score-stepper-num')].map((e) => Number(e.textContent)),
    ]);`);
const nameOf = (id) => TEAMS.find(([name]) => teamIds[name] === id)?.[0] ?? (id === '' ? 'TBD' : '?');
// A card with an empty slot shows no scores.
const rowsAsCards = (rows) =>
  rows.map((m) => [nameOf(m.team_a_id), nameOf(m.team_b_id), ...(m.team_a_id && m.team_b_id ? [m.score_a, m.score_b] : [])]);

// Raises one side of the card at `index` of stage `n` by one, and waits until the screen shows it.
async function stepUp(n, index, side) {
  const before = await cardsShown(n);
  await clickFound(`const r = [...${stageSection(n)}.querySelectorAll('.match-row')][arguments[0]];
    return r?.querySelectorAll('.score-stepper-up')[arguments[1]] ?? null`, [index, side === 'A' ? 0 : 1], `the up button of card ${index}`);
  await wait(async () => {
    const now = await cardsShown(n);
    return now[index]?.[side === 'A' ? 2 : 3] === before[index][side === 'A' ? 2 : 3] + 1;
  }, `card ${index} raised`);
}

// Plays the card to `wins` for the side chosen by `pick` (team names of A and B → 'A' or 'B').
async function play(n, index, wins, pick) {
  const [a, b] = (await cardsShown(n))[index];
  const side = pick(a, b);
  for (let i = 0; i < wins; i++) await stepUp(n, index, side);
}

// Wins and losses per team name of a stage's finished rows (one side at the target).
function records(rows, target) {
  const out = {};
  for (const m of rows) {
    if (Math.max(m.score_a, m.score_b) < target) continue;
    const [w, l] = m.score_a > m.score_b ? [m.team_a_id, m.team_b_id] : [m.team_b_id, m.team_a_id];
    out[nameOf(w)] ??= [0, 0];
    out[nameOf(l)] ??= [0, 0];
    out[nameOf(w)][0]++;
    out[nameOf(l)][1]++;
  }
  return out;
}

// Teams earlier in the list win: the outcome is known and every record differs by seed.
const stronger = (a, b) => (TEAMS.findIndex((t) => t[0] === a) <= TEAMS.findIndex((t) => t[0] === b) ? 'A' : 'B');

test('the Swiss-to-playoff preset, and the seeding recorded by the Swiss button', async () => {
  await clickFound(`return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0])?.querySelector('[aria-label="Bracket"]') ?? null`, [NAME]);
  await wait(() => op.text('.bracket-panel .editor-header').then((t) => t === `Bracket · ${NAME}`), 'the bracket dialog');
  await choose('.bracket-format-row .cs-select', 'Swiss + Playoffs · 16 → top 8 SE BO3 (final BO5)');
  await wait(() => op.text('.bracket-format-summary').then((t) => t === '≈ 47 matches · 2 stages'), 'the estimate of the preset');
  const row = await tournamentRow(NAME);
  tid = row.id;
  const format = JSON.parse(row.format);
  assert.equal(format.preset, 'swiss_8_to_playoff');
  assert.deepEqual(format.stages.map((s) => [s.kind, s.teams, s.advance ?? null]), [['swiss', 16, 8], ['single_elim', 8, null]]);
  assert.ok((await op.texts('.bracket-section-title')).includes('Seeding (16/16)'));
  assert.deepEqual(await d.exec(`return ${stageSection(2)}.querySelector('.bracket-empty').textContent`), 'Waiting for Stage 1 to qualify 8 teams…');

  await byText('.bracket-panel .editor-footer button', 'Generate Swiss round 1');
  await wait(async () => JSON.parse((await tournamentRow(NAME)).bracket || '{}')._swissSeed?.length === 16, 'the recorded seeding');
  const seed = JSON.parse((await tournamentRow(NAME)).bracket)._swissSeed;
  assert.deepEqual(seed.map((s) => s.name), TEAMS.map(([name]) => name));
  assert.equal((await stageRows(tid, 0)).length, 0);
});

test('Swiss rounds paired and scored from the cards until the stage has its eight qualified', async () => {
  for (let round = 1; round <= 5; round++) {
    await byText('.bracket-panel button', `Auto-pair round ${round}`);
    await wait(async () => (await stageRows(tid, 0)).filter((m) => m.round_id === round - 1).length > 0, `round ${round} paired`);
    await idle();
    const rows = (await stageRows(tid, 0)).filter((m) => m.round_id === round - 1);
    const before = (await stageRows(tid, 0)).length - rows.length;
    await wait(async () => (await cardsShown(1)).length === before + rows.length, `the cards of round ${round}`);
    const shown = await cardsShown(1);
    assert.deepEqual(shown.slice(before), rowsAsCards(rows));
    for (let i = before; i < shown.length; i++) await play(1, i, 2, stronger);
    const all = await stageRows(tid, 0);
    assert.deepEqual(await cardsShown(1), rowsAsCards(all));
    assert.ok(all.every((m) => Math.max(m.score_a, m.score_b) === 2), `every match of round ${round} finished in the table`);
    await wait(() => d.exec(`return [...document.querySelectorAll('.bracket-swiss-round-status')].every((s) => s.textContent === 'complete')`), `round ${round} marked complete`);
    // The standings shown are the table's records.
    const want = records(all, 2);
    await wait(async () => {
      const shownRows = await d.exec(`return [...document.querySelectorAll('.bracket-standings-row:not(.bracket-standings-header)')].map((r) => [...r.children].map((c) => c.textContent.trim()))`);
      return shownRows.length === 16 && shownRows.every(([, name, w, l]) => want[name] && want[name][0] === Number(w) && want[name][1] === Number(l));
    }, `the standings after round ${round}`);
    if (round === 3) screenshot('swiss-stage');
  }
  assert.equal(await d.exec(`return [...document.querySelectorAll('.bracket-panel button')].some((b) => b.textContent.startsWith('Auto-pair'))`), false);
  assert.equal(await op.text('.bracket-standings-meta'), '8 qualified · 8 eliminated · target 8');
  swissMatches = (await stageRows(tid, 0)).length;
  const table = await d.exec(`return [...document.querySelectorAll('.bracket-standings-row:not(.bracket-standings-header)')].map((r) => [r.children[1].textContent, r.children[5].textContent.trim()])`);
  QUALIFIED = table.slice(0, 8).map(([name]) => name);
  assert.deepEqual(table.map(([, status]) => status), [...Array(8).fill('qualified'), ...Array(8).fill('eliminated')]);
});

// The top eight of the Swiss standings, in their order: the playoff's seeds 1 to 8.
let QUALIFIED = [];
let swissMatches = 0;
const seedStronger = (a, b) => (QUALIFIED.indexOf(a) <= QUALIFIED.indexOf(b) ? 'A' : 'B');

test('the playoff: auto-filled from the standings, then initialised and paired by hand, played to a champion', async () => {
  // Auto-fill seeds the top eight in the order its tooltip names: 1v8, 4v5, 2v7, 3v6.
  assert.equal(await d.exec(`return [...${stageSection(2)}.querySelectorAll('button')].find((b) => b.textContent === 'Auto-fill bracket').title`),
    'Auto-generate AND seed bracket with advanced teams (1v8, 4v5, 2v7, 3v6)');
  await byText('.bracket-panel button', 'Auto-fill bracket');
  await wait(async () => (await stageRows(tid, 1)).length === 7, 'the auto-filled playoff, later rounds waiting');
  await idle();
  const seedOf = (id) => QUALIFIED.indexOf(nameOf(id)) + 1;
  assert.deepEqual((await stageRows(tid, 1)).slice(0, 4).map((m) => `${seedOf(m.team_a_id)}v${seedOf(m.team_b_id)}`), ['1v8', '4v5', '2v7', '3v6']);
  assert.ok((await stageRows(tid, 1)).slice(4).every((m) => m.team_a_id === '' && m.team_b_id === ''));

  // Initialising replaces them by the whole linked structure, filled by hand.
  await byText('.bracket-panel button', 'Initialize bracket');
  await confirmInApp('Initialize bracket structure replaces all matches in this stage. Continue?');
  await wait(async () => (await stageRows(tid, 1)).length === 7, 'seven empty playoff slots');
  await idle();
  assert.ok((await stageRows(tid, 1)).every((m) => m.team_a_id === '' && m.team_b_id === '' && m.bracket_match_id !== null));
  const pick = async (name) =>
    clickFound(`return [...${stageSection(2)}.querySelectorAll('.bracket-quick-team')].find((b) => b.querySelector('.bracket-quick-team-name').textContent === arguments[0] && !b.disabled) ?? null`, [name], `the chip of ${name}`);
  for (const [a, b] of [[1, 8], [4, 5], [2, 7], [3, 6]]) {
    await pick(QUALIFIED[a - 1]);
    await pick(QUALIFIED[b - 1]);
    await wait(async () => (await stageRows(tid, 1)).some((m) => m.team_a_id === teamIds[QUALIFIED[a - 1]] && m.team_b_id === teamIds[QUALIFIED[b - 1]]), `${a}v${b} placed`);
  }
  await wait(async () => JSON.stringify((await cardsShown(2)).slice(0, 4)) === JSON.stringify(rowsAsCards((await stageRows(tid, 1)).slice(0, 4))), 'the placed pairs shown');

  // Quarter-finals: the lower seed wins 1v8 and 3v6, so the bracket must carry the upsets on.
  const upset = (a, b) => (a === QUALIFIED[0] || a === QUALIFIED[2] ? 'B' : seedStronger(a, b));
  for (let i = 0; i < 4; i++) await play(2, i, 2, upset);
  await wait(async () => {
    const semis = (await stageRows(tid, 1)).filter((m) => m.round_id === 1);
    return semis.every((m) => m.team_a_id && m.team_b_id);
  }, 'the semi-finals filled by the results');
  const semis = (await stageRows(tid, 1)).filter((m) => m.round_id === 1).map((m) => [nameOf(m.team_a_id), nameOf(m.team_b_id)]);
  assert.deepEqual(semis, [[QUALIFIED[7], QUALIFIED[3]], [QUALIFIED[1], QUALIFIED[5]]]);
  await wait(async () => JSON.stringify(await cardsShown(2)) === JSON.stringify(rowsAsCards(await stageRows(tid, 1))), 'the semi-finals shown');
  for (let i = 4; i < 6; i++) await play(2, i, 2, seedStronger);
  await wait(async () => (await stageRows(tid, 1)).find((m) => m.round_id === 2)?.team_b_id, 'the final filled');
  const [final] = (await stageRows(tid, 1)).filter((m) => m.round_id === 2);
  assert.equal(final.format, 'bo5');
  assert.deepEqual([nameOf(final.team_a_id), nameOf(final.team_b_id)], [QUALIFIED[3], QUALIFIED[1]]);
  await wait(async () => (await cardsShown(2))[6]?.[1] === QUALIFIED[1], 'the final shown');
  await play(2, 6, 3, seedStronger);
  const champion = (await stageRows(tid, 1)).find((m) => m.round_id === 2);
  assert.deepEqual([champion.score_a, champion.score_b], [0, 3]);
  const structure = JSON.parse((await tournamentRow(NAME)).bracket);
  assert.equal(structure.stage[0].name, 'Stage 2');
  assert.equal(structure._swissSeed.length, 16);
  assert.equal(structure.match.find((m) => m.id === 6).opponent2.result, 'win');
  await wait(() => d.exec(`const r = [...${stageSection(2)}.querySelectorAll('.match-row')][6];
    return r.classList.contains('match-row-complete') && r.querySelector('.match-side-right.win .match-side-name').textContent === arguments[0]`, [QUALIFIED[1]]), 'the champion crowned');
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
  await byText('.bracket-panel .editor-footer button', 'Clear bracket');
  await confirmInApp('Delete all generated matches and clear the bracket?');
  await wait(async () => (await tournamentRow(NAME)).bracket === '', 'the bracket emptied');
  await wait(async () => (await stageRows(tid, 1)).length === 0, 'the playoff rows gone');
  assert.equal((await stageRows(tid, 0)).length, swissMatches);
  await wait(async () => (await cardsShown(2)).length === 0 && (await cardsShown(1)).length === swissMatches, 'the screen after clearing');
  await byText('.bracket-panel .editor-footer button', 'Close');
  await wait(() => d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
});

test('screenshots: the list, and a double elimination of sixteen', async () => {
  const now = Date.now();
  const day = 86_400_000;
  const extra = [
    ['Harbor Invitational', 'HBI', '#0ea5e9', '#22c55e', now + 20 * day, now + 23 * day, 'Rotterdam', 'Maas Hall', '$80,000', 'Tidewater Events', 8],
    ['Northern Lights Cup', 'NLC', '#a855f7', '#a855f7', now - 40 * day, now - 36 * day, 'Tromsø', '', '$40,000', '', 4],
    ['Double Down Open', 'DDO', '#ef4444', '#f97316', null, null, '', '', '', 'Community run', 16],
  ];
  for (const [i, [name, code, color, second, start, end, city, venue, prize, org, n]] of extra.entries()) {
    const format = i === 2 ? JSON.stringify({ preset: 'custom', stages: [{ kind: 'double_elim', teams: 16, bo: 3, finalBo: 5 }] }) : '';
    await execute(
      `INSERT INTO tournaments (id, name, short_code, color, secondary_color, logo, start_date, end_date, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
       VALUES ($1, $2, $3, $4, $5, NULL, $6, $7, $8, $9, $10, $11, $12, '', $13, '', $14, $15, $15)`,
      [`01b00000-0000-7000-8000-00000000000${i}`, name, code, color, second, start, end, prize, org, ['NL', 'NO', ''][i], city, venue, format,
        JSON.stringify(TEAMS.slice(0, n).map(([t]) => teamIds[t])), now],
    );
  }
  await op.go('/matches');
  await op.go('/tournaments');
  await wait(() => d.exec(`return document.querySelectorAll('.trn-card').length === 4`), 'four cards');
  await new Promise((r) => setTimeout(r, 800));
  screenshot('tournaments-list');

  await clickFound(`return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === 'Double Down Open')?.querySelector('[aria-label="Bracket"]') ?? null`);
  await wait(() => op.text('.bracket-panel .editor-header').then((t) => t === 'Bracket · Double Down Open'), 'the second dialog');
  const ddo = '01b00000-0000-7000-8000-000000000002';
  await byText('.bracket-panel button', 'Initialize bracket');
  await wait(async () => (await stageRows(ddo, 0)).length === 30, 'thirty double-elimination slots');
  await idle();
  const groups = await d.exec(`return [...document.querySelectorAll('.bracket-group-header')].map((g) => g.textContent)`);
  assert.deepEqual(groups, ['Upper Bracket', 'Lower Bracket', 'Grand Final']);
  for (const [a, b] of [[0, 15], [7, 8], [3, 12], [4, 11], [1, 14], [6, 9], [2, 13], [5, 10]]) {
    for (const name of [TEAMS[a][0], TEAMS[b][0]])
      await clickFound(`return [...${stageSection(1)}.querySelectorAll('.bracket-quick-team')].find((c) => c.querySelector('.bracket-quick-team-name').textContent === arguments[0] && !c.disabled) ?? null`, [name], name);
    await wait(async () => (await stageRows(ddo, 0)).some((m) => m.team_a_id === teamIds[TEAMS[a][0]] && m.team_b_id === teamIds[TEAMS[b][0]]), 'the pair placed');
  }
  await wait(async () => (await cardsShown(1)).filter((c) => c.length === 4).length === 8, 'the eight pairs shown');
  for (let i = 0; i < 5; i++) await play(1, i, 2, stronger);
  // A lower-bracket slot got the first upper-bracket loser.
  await wait(async () => (await stageRows(ddo, 0)).some((m) => m.group_id === 1 && [m.team_a_id, m.team_b_id].includes(teamIds[TEAMS[15][0]])), 'a loser dropped into the lower bracket');
  await d.exec(`document.querySelector('.bracket-body').scrollTop = 0; return true`);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('double-elimination-16');
  await d.exec(`document.querySelector('.bracket-group-header.bracket-group-1').scrollIntoView({ block: 'start' }); return true`);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('double-elimination-16-lower');
});

// A tournament of the sixteen teams, or of the first `n`, made as a fixture, its format picked in
// the dialog.
async function fixtureTournament(id, name, code, n) {
  await execute(
    `INSERT INTO tournaments (id, name, short_code, color, secondary_color, logo, start_date, end_date, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
     VALUES ($1, $2, $3, '#0ea5e9', '#0ea5e9', NULL, NULL, NULL, '', '', '', '', '', '', '', '', $4, $5, $5)`,
    [id, name, code, JSON.stringify(TEAMS.slice(0, n).map(([t]) => teamIds[t])), Date.now()],
  );
}

async function openDialog(name) {
  if (await d.exec(`return !!document.querySelector('.bracket-panel')`)) {
    await byText('.bracket-panel .editor-footer button', 'Close');
    await wait(() => d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
  }
  await op.go('/matches');
  await op.go('/tournaments');
  await clickFound(`return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0])?.querySelector('[aria-label="Bracket"]') ?? null`, [name]);
  await wait(() => op.text('.bracket-panel .editor-header').then((t) => t === `Bracket · ${name}`), `the dialog of ${name}`);
}

const tagOf = (name) => TEAMS.find(([n]) => n === name)[1] || name;

// Presses "Generate matches" and waits until the stage's `count` rows exist and are shown.
async function generate(tournamentId, count, what) {
  await byText('.bracket-panel .editor-footer button', 'Generate matches');
  await wait(async () => (await stageRows(tournamentId, 0)).length === count, what);
  await idle();
}

// A fixture tournament of the first `n` teams, its format picked from the presets in the dialog;
// the dialog seeds the roster in its order.
async function seededTournament(id, name, code, n, preset, needed) {
  await fixtureTournament(id, name, code, n);
  await openDialog(name);
  await choose('.bracket-format-row .cs-select', preset);
  await wait(() => op.texts('.bracket-section-title').then((t) => t.includes(`Seeding (${n}/${needed})`)), 'the roster seeded');
}

test('a single elimination of sixteen: generated whole, first results from the matches screen, played to a champion', { timeout: 420_000 }, async () => {
  const name = 'Harbor Knockout';
  const hk = '01c00000-0000-7000-8000-000000000001';
  await seededTournament(hk, name, 'HKO', 16, 'Single Elimination · BO3 · 16 teams', 16);
  assert.equal(await op.text('.bracket-format-summary'), '≈ 15 matches · 1 stage');
  await generate(hk, 15, 'every round of the stage');
  const rows = await stageRows(hk, 0);
  assert.deepEqual(rows.map((m) => m.round_id), [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3]);
  assert.ok(rows.slice(0, 8).every((m) => m.team_a_id && m.team_b_id) && rows.slice(8).every((m) => !m.team_a_id && !m.team_b_id));
  assert.equal(rows[14].format, 'bo5');

  // Three first-round results typed in the matches screen's editor; the second one an upset.
  await byText('.bracket-panel .editor-footer button', 'Close');
  await op.go('/matches');
  const first = rows.slice(0, 3);
  for (const [i, m] of first.entries()) {
    const [a, b] = [nameOf(m.team_a_id), nameOf(m.team_b_id)];
    await clickFound(`return [...document.querySelectorAll('.matches-row')].find((r) =>
        JSON.stringify([...r.querySelectorAll('.matches-team-name')].map((e) => e.textContent)) === arguments[0] &&
        r.querySelector('.matches-tournament')?.textContent === 'HKO')?.querySelector('[aria-label="Edit"]') ?? null`,
      [JSON.stringify([tagOf(a), tagOf(b)])], `the row ${a} – ${b}`);
    await wait(() => d.exec(`return document.querySelectorAll('.match-score-col .score-stepper-btn').length === 4`), 'the editor');
    const plus = i === 1 ? 3 : 1;
    for (let k = 0; k < 2; k++) {
      await clickFound(`return document.querySelectorAll('.match-score-col .score-stepper-btn')[arguments[0]]`, [plus], 'the plus button');
    }
    await byText('.editor-footer button', 'Save changes');
    await wait(() => d.exec(`return !document.querySelector('.editor-form')`), 'the editor closed');
  }
  await wait(async () => (await stageRows(hk, 0)).slice(0, 3).every((m) => Math.max(m.score_a, m.score_b) === 2), 'three results saved');
  const w = (m, upset) => (upset ? nameOf(m.team_b_id) : nameOf(m.team_a_id));
  const winners = [w(first[0]), w(first[1], true), w(first[2])];

  // The dialog shows them as round 2's teams.
  await openDialog(name);
  await wait(async () => {
    const cards = await cardsShown(1);
    return JSON.stringify(cards.slice(8, 10)) === JSON.stringify([[winners[0], winners[1], 0, 0], [winners[2], 'TBD']]);
  }, 'the winners in round 2');
  await d.exec(`[...${stageSection(1)}.querySelectorAll('.match-row')][6].scrollIntoView({ block: 'start' }); return true`);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('single-elimination-16-round-2');

  // The rest is played from the cards to the final, no other step needed.
  for (let i = 3; i < 15; i++) {
    await wait(async () => (await cardsShown(1))[i]?.length === 4, `card ${i} with both teams`);
    await play(1, i, i === 14 ? 3 : 2, stronger);
  }
  const done = await stageRows(hk, 0);
  assert.ok(done.every((m) => Math.max(m.score_a, m.score_b) === (m.round_id === 3 ? 3 : 2)), 'every match finished');
  const final = done[14];
  const champion = final.score_a > final.score_b ? nameOf(final.team_a_id) : nameOf(final.team_b_id);
  assert.equal(champion, TEAMS[0][0]);
  const structure = JSON.parse((await tournamentRow(name)).bracket);
  assert.equal(structure.match.find((m) => m.id === 14).status, 5);
  await wait(() => d.exec(`const r = [...${stageSection(1)}.querySelectorAll('.match-row')][14];
    return r.classList.contains('match-row-complete') && !!r.querySelector('.match-side.win .match-side-crown')`), 'the champion crowned');
});

test('thirteen teams in a bracket of sixteen: the top seeds get byes; a round robin shows its standings', { timeout: 300_000 }, async () => {
  const name = 'Tidewater Qualifier';
  const tq = '01c00000-0000-7000-8000-000000000002';
  await seededTournament(tq, name, 'TWQ', 13, 'Single Elimination · BO3 · 16 teams', 16);
  assert.equal(await op.text('.bracket-panel .bracket-help'), 'Pick 9 to 16 teams in seeding order. First selected = seed 1. Missing places become byes for the top seeds.');
  await generate(tq, 15, 'the stage with its byes');
  await wait(async () => (await op.texts('.match-row-bye')).filter((t) => t === 'BYE').length === 3, 'three bye cards');
  const byes = await d.exec(`return [...document.querySelectorAll('.match-row')].filter((r) => r.querySelector('.match-row-bye')?.textContent === 'BYE').map((r) => r.querySelector('.match-side-left .match-side-name').textContent)`);
  assert.deepEqual(byes, [TEAMS[0][0], TEAMS[1][0], TEAMS[2][0]]);
  // The bye winners already stand in round 2.
  const round2 = (await stageRows(tq, 0)).filter((m) => m.round_id === 1).map((m) => [nameOf(m.team_a_id), nameOf(m.team_b_id)]);
  assert.deepEqual(round2, [[TEAMS[0][0], 'TBD'], ['TBD', 'TBD'], [TEAMS[1][0], 'TBD'], [TEAMS[2][0], 'TBD']]);
  await d.exec(`document.querySelector('.bracket-body').scrollTop = document.querySelector('.bracket-body').scrollHeight * 0.25; return true`);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('bracket-byes');

  const rrName = 'Coastline Round Robin';
  const rr = '01c00000-0000-7000-8000-000000000003';
  await seededTournament(rr, rrName, 'CRR', 4, 'Round Robin · BO1 · 4 teams', 4);
  await generate(rr, 6, 'six round-robin matches');
  for (let i = 0; i < 6; i++) await play(1, i, 1, stronger);
  const want = records(await stageRows(rr, 0), 1);
  await wait(async () => {
    const shownRows = await d.exec(`return [...document.querySelectorAll('.bracket-standings-row:not(.bracket-standings-header)')].map((r) => [...r.children].map((c) => c.textContent.trim()))`);
    return shownRows.length === 4 && shownRows.every(([, n, wins, losses]) => want[n][0] === Number(wins) && want[n][1] === Number(losses))
      && shownRows.map(([, n]) => n).join() === TEAMS.slice(0, 4).map(([n]) => n).join();
  }, 'the round-robin standings');
  await d.exec(`document.querySelector('.bracket-standings').scrollIntoView({ block: 'end' }); return true`);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('round-robin-standings');
});
