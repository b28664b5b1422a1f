// The matches screen in the real binary: a match between two teams with a schedule and a bo3
// veto, made the active broadcast, its sides swapped from the screen and by the hotkey, scored
// to 2:1 and found under Past, then deleted while active; settings.json is read from disk at
// each step and must hold what the screen shows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './lib/webdriver.mjs';
import { appDataDir, openSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { geometry, xdotool } from './lib/procs.mjs';
import { database } from './lib/database.mjs';
import { insertTeams } from './lib/rosterSeed.mjs';
import { screenPoint } from './lib/drag.mjs';
import { DEFAULT_SIZE, mainWindow, screenshotSizes } from './lib/page.mjs';

let env;
let d;
let op;
let account;

before(async () => {
  ({ env, d, account } = await openSignedIn());
  op = new Operator(d);
});

after(async () => {
  await d?.quit();
  await account?.close();
});

const { select: sql, execute } = database(() => d);

function settingsFile() {
  const file = join(appDataDir(env), 'settings.json');
  return existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')) : {};
}

// What the screen shows of the active match: its row's teams and side tags.
const activeShown = () =>
  d.exec(`const r = document.querySelector('.matches-row-active');
    return r ? [...r.querySelectorAll('.matches-team')].map((t) => t.textContent) : null;`);

async function waitSettings(want, what) {
  await waitFor(
    () => {
      const s = settingsFile();
      return Object.entries(want).every(([k, v]) => s[k] === v);
    },
    { what: `settings.json with ${what}` },
  );
}

// Picks a team in the editor's picker `side` ("first" for team A, "last" for team B).
async function pickTeam(side, name) {
  await op.click(`.match-vs-row > .match-team-col:${side}-child .team-trigger`);
  await waitFor(() => op.texts('.team-pop .team-name').then((t) => t.includes(name)), {
    what: `${name} in the team list`,
  });
  await d.exec(
    `[...document.querySelectorAll('.team-pop .team-item')].find((b) => b.querySelector('.team-name').textContent === arguments[0]).click()`,
    [name],
  );
}

// Chooses `label` in the `nth` select (1 to 5: picker, type, map, side, winner) of veto row `row` (1 to 7).
async function choose(row, nth, label) {
  await op.click(`.vetos > .veto-row:nth-child(${row + 1}) > button.cs-select:nth-of-type(${nth})`);
  await waitFor(() => op.texts('.cs-pop .cs-row-label').then((t) => t.includes(label)), { what: `${label} offered` });
  await op.clickText('.cs-pop .cs-row', label);
  await waitFor(() => d.exec(`return !document.querySelector('.cs-pop')`), { what: 'the list closed' });
}

const VETO = [
  // row, picker, type, map, side
  [1, 'Quartz Otters', 'Ban', 'Ancient', null],
  [2, 'Night Owls', 'Ban', 'Anubis', null],
  [3, 'Quartz Otters', 'Pick', 'Dust2', 'CT'],
  [4, 'Night Owls', 'Pick', 'Inferno', 'T'],
  [5, 'Quartz Otters', 'Ban', 'Mirage', null],
  [6, 'Night Owls', 'Ban', 'Nuke', null],
  [7, null, 'Decider', 'Train', null],
];

let matchId;
const day = new Date();
day.setDate(day.getDate() + 3);

test('a match with two teams, a schedule and a bo3 veto', async () => {
  const now = Date.now();
  await insertTeams(
    d,
    [
      ['01a00000-0000-7000-8000-00000000000a', 'Quartz Otters', 'QRTZ', '#3b82f6'],
      ['01a00000-0000-7000-8000-00000000000b', 'Night Owls', 'OWL', '#f97316'],
    ].map(([id, name, tag, color]) => ({ id, name, tag, country: 'DE', color })),
    now,
  );

  await op.go('/matches');
  await waitFor(() => op.text('.matches-empty').then((t) => t === 'No matches yet. Click New match to add one.'), {
    what: 'the empty matches screen',
  });
  await op.clickText('.matches button', 'New match');
  await waitFor(() => op.text('.match-editor .editor-header').then((t) => t?.startsWith('New match')), {
    what: 'the editor',
  });
  assert.equal(await op.text('.match-format-btn.active'), 'BO3');
  await pickTeam('first', 'Quartz Otters');
  await pickTeam('last', 'Night Owls');

  await op.click('.match-schedule-date .date-trigger');
  const iso = `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
  await waitFor(
    () => d.exec(`return !!document.querySelector(arguments[0])`, [`.date-pop td[data-day="${iso}"] button`]),
    { what: 'the calendar' },
  );
  // The day may be in next month: turn the page when it is not shown as a day of this one.
  if (
    await d.exec(`return !!document.querySelector(arguments[0])`, [
      `.date-pop td[data-day="${iso}"][data-outside] button`,
    ])
  )
    await op.click('.date-pop .rdp-button_next');
  await op.click(`.date-pop td[data-day="${iso}"]:not([data-outside]) button`);
  await op.type('.time-input[placeholder="HH"]', '18');
  await op.type('.time-input[placeholder="MM"]', '75\uE004'); // Tab leaves the field: 75 is held to 59
  assert.equal(await d.exec(`return document.querySelector('.time-input[placeholder="MM"]').value`), '59');
  await op.erase('.time-input[placeholder="MM"]');
  await op.type('.time-input[placeholder="MM"]', '30\uE004');

  for (const [row, picker, type, map, side] of VETO) {
    if (type !== 'Ban') await choose(row, 2, type);
    if (picker) await choose(row, 1, picker);
    await choose(row, 3, map);
    if (side) await choose(row, 4, side);
  }
  assert.deepEqual(await op.texts('.veto-row:nth-child(4) .cs-select'), ['Quartz Otters', 'Pick', 'Dust2', 'CT', '—']);
  await op.clickText('.match-editor button', 'Create match');
  await waitFor(
    () =>
      d.exec(
        `return !document.querySelector('.match-editor') && document.querySelectorAll('.matches-row').length === 1`,
      ),
    { what: 'the new row' },
  );

  const [row] = await sql('SELECT * FROM matches');
  matchId = row.id;
  const cells = await d.exec(
    `return [...document.querySelector('.matches-row').children].slice(0, 7).map((c) => c.textContent)`,
  );
  // The time as the web view's own locale writes a day, a short month, hours and minutes.
  const when = await d.exec(
    `return new Intl.DateTimeFormat(undefined, { day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }).format(arguments[0])`,
    [row.scheduled_at],
  );
  assert.deepEqual(cells, ['Scheduled', 'QRTZ', '—', 'OWL', 'BO3', '—', when]);
  const at = new Date(row.scheduled_at);
  assert.deepEqual(
    [at.getFullYear(), at.getMonth(), at.getDate(), at.getHours(), at.getMinutes()],
    [day.getFullYear(), day.getMonth(), day.getDate(), 18, 30],
  );
  assert.equal(row.format, 'bo3');
  const vetos = JSON.parse(row.vetos);
  const ids = { 'Quartz Otters': row.team_a_id, 'Night Owls': row.team_b_id, null: null };
  assert.deepEqual(
    vetos.map((v) => [v.pickerId, v.type, v.map, v.opponentSide]),
    VETO.map(([, picker, type, map, side]) => [
      ids[picker],
      type.toLowerCase(),
      `de_${map.toLowerCase()}`,
      side ? side.toLowerCase() : null,
    ]),
  );
  assert.equal(row.team_a_id, '01a00000-0000-7000-8000-00000000000a');
});

test('the active match and its sides, from the screen and by the hotkey', async () => {
  await op.click('.matches-row [aria-label="Set as active broadcast"]');
  await waitFor(() => activeShown().then((t) => t?.join() === 'QRTZCT,OWLT'), {
    what: 'the active row with team A on CT',
  });
  await waitSettings({ activeMatchId: matchId, activeMatchSwapSides: false }, 'the active match');
  assert.equal(
    await d.exec(`return document.querySelector('.matches-icon-btn-swap').title`),
    'Team A on CT — click to swap',
  );

  await op.click('.matches-icon-btn-swap');
  await waitFor(() => activeShown().then((t) => t?.join() === 'QRTZT,OWLCT'), { what: 'team A on T' });
  await waitSettings({ activeMatchId: matchId, activeMatchSwapSides: true }, 'the sides swapped');

  xdotool('key', '--clearmodifiers', 'alt+r');
  await waitSettings({ activeMatchSwapSides: false }, 'the sides swapped back by the hotkey');
  await waitFor(() => activeShown().then((t) => t?.join() === 'QRTZCT,OWLT'), {
    what: 'the screen following the hotkey',
  });

  // A click right after the hotkey writes the opposite of what the file holds.
  xdotool('key', '--clearmodifiers', 'alt+r');
  await waitSettings({ activeMatchSwapSides: true }, 'the hotkey again');
  await op.click('.matches-icon-btn-swap');
  await waitSettings({ activeMatchSwapSides: false }, 'the click after the hotkey');
  await waitFor(() => activeShown().then((t) => t?.join() === 'QRTZCT,OWLT'), { what: 'team A on CT again' });
  assert.deepEqual(settingsFile(), { ...settingsFile(), activeMatchId: matchId, activeMatchSwapSides: false });
});

test('scored to 2:1 the match is past; the schedule opens as saved', async () => {
  await op.click('.matches-row [aria-label="Edit"]');
  await waitFor(() => op.text('.match-editor .editor-header').then((t) => t?.startsWith('Edit match')), {
    what: 'the editor',
  });
  assert.deepEqual(await d.exec(`return [...document.querySelectorAll('.time-input')].map((i) => i.value)`), [
    '18',
    '30',
  ]);
  const [plusA, plusB] = ['first', 'last'].map(
    (s) => `.match-vs-row > .match-score-col:nth-child(${s === 'first' ? 2 : 4}) [aria-label="Increment"]`,
  );
  for (const b of [plusA, plusA, plusA, plusB]) await op.click(b);
  assert.deepEqual(await op.texts('.score-stepper-value'), ['2', '1']);
  await op.clickText('.match-editor button', 'Save changes');
  await waitFor(() => d.exec(`return !document.querySelector('.match-editor')`), { what: 'the editor closed' });
  await waitFor(() => d.exec(`return document.querySelector('.matches-row .mokbadge')?.textContent === 'Final'`), {
    what: 'the final badge',
  });
  assert.equal(await op.text('.matches-row .matches-score'), '2:1');
  assert.equal(await op.text('.matches-row .matches-score-win'), '2');
  const [row] = await sql('SELECT score_a, score_b, vetos FROM matches');
  assert.deepEqual([row.score_a, row.score_b], [2, 1]);
  assert.equal(JSON.parse(row.vetos)[2].map, 'de_dust2');

  await op.clickText('.matches .moktab', 'Live');
  await waitFor(() => op.text('.matches-empty').then((t) => t === 'No matches in this filter.'), {
    what: 'nothing live',
  });
  await op.clickText('.matches .moktab', 'Past');
  await waitFor(() => d.exec(`return document.querySelectorAll('.matches-row').length === 1`), {
    what: 'the match under Past',
  });
  assert.deepEqual(await activeShown(), ['QRTZCT', 'OWLT']);
  assert.equal(settingsFile().activeMatchId, matchId);
});

test('at 1400×880 with five scheduled matches, a real click on a dashboard map winner records it', async () => {
  const now = Date.now();
  const [otters, owls] = ['01a00000-0000-7000-8000-00000000000a', '01a00000-0000-7000-8000-00000000000b'];
  const vetos = JSON.stringify(
    Array.from({ length: 7 }, () => ({
      type: 'ban',
      pickerId: null,
      map: '',
      opponentSide: null,
      winnerId: null,
      scoreA: 0,
      scoreB: 0,
    })),
  );
  for (let i = 1; i <= 5; i++)
    await execute(
      `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, scheduled_at, created_at, updated_at)
       VALUES ($1, $2, $3, 'bo3', $4, 0, 0, $5, $6, $6)`,
      [
        `01b00000-0000-7000-8000-00000000000${i}`,
        i % 2 ? otters : owls,
        i % 2 ? owls : otters,
        vetos,
        now + i * 3_600_000,
        now,
      ],
    );
  await op.go('/');
  await waitFor(() => d.exec(`return document.querySelectorAll('[data-testid="up-next"]').length === 5`), {
    what: 'five matches up next',
  });
  await waitFor(() => d.exec(`return document.querySelectorAll('.dash-veto-win').length === 6`), {
    what: 'the map winner buttons',
  });
  assert.deepEqual(await d.exec('return [window.innerWidth, window.innerHeight]'), DEFAULT_SIZE);
  // The decider's first button (Quartz Otters on Train), the lowest of them, reached with the wheel.
  const target = `[data-testid="veto-card"]:nth-child(7) .dash-veto-win:first-child`;
  const visible = () =>
    d.exec(
      `const b = document.querySelector(arguments[0]); const r = b.getBoundingClientRect();
       const x = r.left + r.width / 2; const y = r.top + r.height / 2;
       return y > 0 && y < window.innerHeight && document.elementFromPoint(x, y)?.closest('.dash-veto-win') === b;`,
      [target],
    );
  const body = await screenPoint(d, '.dash-body');
  xdotool('mousemove', '--sync', String(body.x), String(body.y));
  for (let i = 0; i < 20 && !(await visible()); i++) {
    xdotool('click', '5');
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.ok(await visible(), 'the button is under the pointer once scrolled to');
  const at = await screenPoint(d, target);
  xdotool('mousemove', '--sync', String(at.x), String(at.y));
  // What the page has under the X pointer, from where the X server says the pointer is.
  const pointer = Object.fromEntries(
    xdotool('getmouselocation', '--shell')
      .split('\n')
      .map((l) => l.split('='))
      .map(([k, v]) => [k, Number(v)]),
  );
  const g = geometry(mainWindow());
  assert.equal(
    await d.exec(
      `const b = document.elementFromPoint(arguments[0], arguments[1])?.closest('.dash-veto-win');
       return b === document.querySelector(arguments[2]) ? b.textContent : null`,
      [pointer.X - g.X, pointer.Y - g.Y, target],
    ),
    'QRTZ',
  );
  xdotool('click', '1');
  await waitFor(
    async () => {
      const [row] = await sql('SELECT vetos FROM matches WHERE id = $1', [matchId]);
      return JSON.parse(row.vetos)[6].winnerId === otters;
    },
    { what: 'the decider won by Quartz Otters' },
  );
  await waitFor(() => d.exec(`return document.querySelector(arguments[0]).classList.contains('on')`, [target]), {
    what: 'the button shown on',
  });
  await screenshotSizes(d, 'dashboard');
});

test('deleting the active match clears it in settings.json and keeps the sides', async () => {
  await execute(`DELETE FROM matches WHERE id <> $1`, [matchId]);
  await op.go('/matches');
  await op.clickText('.matches .moktab', 'All');
  await waitFor(() => d.exec(`return document.querySelectorAll('.matches-row').length === 1`), {
    what: 'the one match left',
  });
  await op.click('.matches-icon-btn-swap');
  await waitSettings({ activeMatchSwapSides: true }, 'the sides swapped');
  await op.click('.matches-row [aria-label="Delete"]');
  // The program's own dialog asks, not the web view's confirm box.
  await waitFor(() => op.text('.confirm-modal .confirm-message').then((t) => t === 'Delete this match?'), {
    what: 'the question',
  });
  await op.click('.confirm-modal [data-answer="yes"]');
  await waitFor(() => op.text('.matches-empty').then((t) => t === 'No matches yet. Click New match to add one.'), {
    what: 'the row gone',
  });
  await waitSettings({ activeMatchId: null, activeMatchSwapSides: true }, 'no active match');
  assert.deepEqual(await sql('SELECT id FROM matches'), []);
});
