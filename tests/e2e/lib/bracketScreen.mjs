// The bracket dialog and its fixtures as the end-to-end tests drive them: sixteen teams with fixed
// ids, tournaments made as fixtures, and the clicks and reads of the dialog's cards, on the session
// `s` (its driver `s.d` and operator `s.op`, read at each call).
import { waitFor } from './webdriver.mjs';
import { screenshot } from './page.mjs';
import { database } from './database.mjs';

export const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export const TEAMS = [
  ['Quartz Otters', 'QRTZ', '#3b82f6'],
  ['Night Owls', 'OWL', '#7c3aed'],
  ['Ember Vale', 'EMBR', '#f97316'],
  ['Polar Static', 'PLR', '#0ea5e9'],
  ['Saffron Tide', 'SFRN', '#facc15'],
  ['Granite Howl', 'GRNT', '#64748b'],
  ['Velvet Circuit', 'VLVT', '#ec4899'],
  ['Moss Legion', 'MOSS', '#22c55e'],
  ['Crimson Atlas', 'CRSN', '#ef4444'],
  ['Basalt Choir', '', '#a3e635'],
  ['Cobalt Reach', 'CBLT', '#2563eb'],
  ['Amber Fold', 'AMBR', '#f59e0b'],
  ['Iron Lantern', 'IRON', '#94a3b8'],
  ['Jade Harbor', 'JADE', '#10b981'],
  ['Rust Meridian', 'RUST', '#b45309'],
  ['Onyx Tempo', 'ONYX', '#a855f7'],
];

/** Team name to its fixed id. */
export const teamIds = Object.fromEntries(
  TEAMS.map(([name], i) => [name, `01a00000-0000-7000-8000-${String(i).padStart(12, '0')}`]),
);

export function bracketScreen(s) {
  const { select, execute } = database(() => s.d);
  const tournamentRow = async (name) => (await select('SELECT * FROM tournaments WHERE name = $1', [name]))[0];
  const stageRows = (tid, stage) =>
    select(
      'SELECT * FROM matches WHERE tournament_id = $1 AND stage_id = $2 ORDER BY group_id, round_id, match_number',
      [tid, stage],
    );
  const wait = (fn, what, timeout = 30000) => waitFor(fn, { what, timeout });

  // Clicks an element the page script found, through WebDriver's own click (scrolled into view).
  async function clickFound(script, args = [], what = script) {
    const el = await wait(() => s.d.exec(script, args), what);
    // Scrolled to the middle of the dialog's body, as an operator would before clicking.
    await s.d.exec(`arguments[0].scrollIntoView({ block: 'center' }); return true`, [el]);
    try {
      await s.d.request('POST', s.op.path(`/element/${el[ELEMENT]}/click`), {});
    } catch (e) {
      screenshot('failed-click');
      console.log(
        await s.d.exec(
          `const e = arguments[0]; const r = e.getBoundingClientRect(); return JSON.stringify({r, html: e.outerHTML.slice(0, 300), top: document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2)?.outerHTML.slice(0, 200)})`,
          [el],
        ),
      );
      throw e;
    }
  }
  const byText = (scope, label) =>
    clickFound(
      `return [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1] && !e.disabled) ?? null`,
      [scope, label],
      `"${label}" in ${scope}`,
    );
  const stageSection = (n) =>
    `[...document.querySelectorAll('.bracket-body > section')].find((s) => s.querySelector('.bracket-section-title')?.textContent.startsWith('Stage ${n} ·'))`;

  // Waits until the dialog's operation has ended and its reload is shown (the preset select is
  // disabled while one runs).
  const idle = () =>
    wait(
      () => s.d.exec(`const s = document.querySelector('.bracket-format-row .cs-select'); return !!s && !s.disabled`),
      'the dialog idle',
    );

  // Picks `label` in a select of the bracket panel.
  async function choose(selectCss, label) {
    await s.op.click(selectCss);
    await wait(() => s.op.texts('.cs-pop .cs-row-label').then((t) => t.includes(label)), `${label} offered`);
    await byText('.cs-pop .cs-row', label);
    await wait(() => s.d.exec(`return !document.querySelector('.cs-pop')`), 'the list closed');
  }

  // Answers the in-app question with Confirm.
  async function confirmInApp(message) {
    await wait(
      () => s.op.text('.confirm-modal .confirm-message').then((t) => t === message),
      `the question "${message}"`,
    );
    await byText('.confirm-modal button', 'Confirm');
    await wait(() => s.d.exec(`return !document.querySelector('.confirm-modal')`), 'the question closed');
  }

  // What the cards of a stage show: team names and the two scores, in screen order.
  const cardsShown = (n) =>
    s.d.exec(`const s = ${stageSection(n)};
      return [...s.querySelectorAll('.match-row')].map((r) => [
        ...[...r.querySelectorAll('.match-side-name')].map((e) => e.textContent),
        ...[...r.querySelectorAll('.score-stepper-num')].map((e) => Number(e.textContent)),
      ]);`);
  const nameOf = (id) => TEAMS.find(([name]) => teamIds[name] === id)?.[0] ?? (id === '' ? 'TBD' : '?');
  // A card with an empty slot shows no scores.
  const rowsAsCards = (rows) =>
    rows.map((m) => [
      nameOf(m.team_a_id),
      nameOf(m.team_b_id),
      ...(m.team_a_id && m.team_b_id ? [m.score_a, m.score_b] : []),
    ]);

  // Raises one side of the card at `index` of stage `n` by one, and waits until the screen shows it.
  async function stepUp(n, index, side) {
    const before = await cardsShown(n);
    await clickFound(
      `const r = [...${stageSection(n)}.querySelectorAll('.match-row')][arguments[0]];
      return r?.querySelectorAll('.score-stepper-up')[arguments[1]] ?? null`,
      [index, side === 'A' ? 0 : 1],
      `the up button of card ${index}`,
    );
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
    if (await s.d.exec(`return !!document.querySelector('.bracket-panel')`)) {
      await byText('.bracket-panel .editor-footer button', 'Close');
      await wait(() => s.d.exec(`return !document.querySelector('.bracket-panel')`), 'the dialog closed');
    }
    await s.op.go('/matches');
    await s.op.go('/tournaments');
    await clickFound(
      `return [...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0])?.querySelector('[aria-label="Bracket"]') ?? null`,
      [name],
    );
    await wait(
      () => s.op.text('.bracket-panel .editor-header').then((t) => t === `Bracket · ${name}`),
      `the dialog of ${name}`,
    );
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
    await wait(
      () => s.op.texts('.bracket-section-title').then((t) => t.includes(`Seeding (${n}/${needed})`)),
      'the roster seeded',
    );
  }

  return {
    select,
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
    stepUp,
    play,
    records,
    stronger,
    fixtureTournament,
    openDialog,
    tagOf,
    generate,
    seededTournament,
  };
}
