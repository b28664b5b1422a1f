// Event data held across stages and machines, in the real binary: a team qualified from a
// finished first stage cannot be deleted while the second has not begun, and the refusal names
// the tournament; an editor keeps a typed team name through a click beside it and a switch of
// language from the top bar; a backup says what it does not carry, before the export writes and
// after it is restored into a wiped profile, and asks before its rows would take the matches of a
// tournament held here. With MOKREL_SCREENSHOTS set, the refusal, the
// running tournament's card, the editor after the switch and the restore's words are
// photographed at 1400×880 and 1100×700.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { openSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { screenshotSizes } from './lib/page.mjs';
import { waitFor } from './lib/webdriver.mjs';
import { database } from './lib/database.mjs';
import { pickInFileDialog } from './lib/fileDialog.mjs';
import { TEAMS, teamIds } from './lib/bracketScreen.mjs';
import { insertTeams } from './lib/rosterSeed.mjs';

let d;
let env;
let op;
let account;
let db;

before(async () => {
  ({ d, env, account } = await openSignedIn());
  op = new Operator(d);
  db = database(() => d);
});

after(async () => {
  await d?.quit();
  await account?.close();
});

const wait = (fn, what, timeout = 30000) => waitFor(fn, { what, timeout });
const four = TEAMS.slice(0, 4).map(([name]) => name);
const CUP = 'Harbor Lights Invitational';

// A round robin of four whose every match is played (Quartz Otters and Night Owls go through),
// then a final of two not filled yet: the moment between the stages.
async function betweenStages() {
  await insertTeams(
    d,
    TEAMS.slice(0, 4).map(([name, tag, color]) => ({ id: teamIds[name], name, tag, country: 'DE', color })),
  );
  const format = {
    preset: 'custom',
    stages: [
      { kind: 'round_robin', teams: 4, bo: 1, advance: 2 },
      { kind: 'single_elim', teams: 2, bo: 3 },
    ],
  };
  const now = Date.now();
  await db.execute(
    `INSERT INTO tournaments (id, name, short_code, color, secondary_color, logo, start_date, end_date, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
     VALUES ('cup-1', $1, 'HLI', '#0ea5e9', '#0ea5e9', NULL, NULL, NULL, '', '', '', '', '', '', $2, '', $3, $4, $4)`,
    [CUP, JSON.stringify(format), JSON.stringify(four.map((n) => teamIds[n])), now],
  );
  // Each pair once, the earlier team of the list winning.
  let n = 0;
  for (let a = 0; a < 4; a++)
    for (let b = a + 1; b < 4; b++) {
      n++;
      await db.execute(
        `INSERT INTO matches (id, tournament_id, team_a_id, team_b_id, format, vetos, score_a, score_b, stage_id, group_id, round_id, match_number, bracket_match_id, created_at, updated_at)
         VALUES ($1, 'cup-1', $2, $3, 'bo1', '[]', 1, 0, 0, 0, $4, $5, $5, $6, $6)`,
        [`rr-${n}`, teamIds[four[a]], teamIds[four[b]], n - 1, n, now],
      );
    }
}

test('a team qualified from a finished stage cannot be deleted before the next stage is filled', async () => {
  await betweenStages();
  await op.go('/teams');
  await wait(() => op.texts('.team-card h3').then((t) => t.length === 4), 'the four team cards');
  await op.type('.teams .searchbox-input', 'Quartz');
  await wait(() => op.texts('.team-card h3').then((t) => t.join() === 'Quartz Otters'), 'the search');
  await op.click('.team-card [aria-label="Delete"]');
  const refusal = await wait(() => op.text('.team-card [role="alert"]'), 'the refusal');
  assert.equal(
    refusal,
    `"Quartz Otters" cannot be deleted: the tournament "${CUP}" holds it and has not finished yet.`,
  );
  assert.equal(await d.exec(`return !!document.querySelector('.confirm-modal')`), false, 'nothing was asked');
  assert.equal((await db.select('SELECT COUNT(*) AS n FROM teams'))[0].n, 4);
  await screenshotSizes(d, 'team-delete-refused-between-stages');
  await op.erase('.teams .searchbox-input');

  // A tournament without dates whose bracket is under way reads Running on its card.
  await op.go('/tournaments');
  await wait(() => op.text('.trn-card .mokbadge').then((t) => t === 'Running'), 'the Running badge');
  await screenshotSizes(d, 'tournament-card-running');
});

// A press of the X pointer at a point of the page (viewport pixels), as a hand gives it.
async function pressAt(x, y) {
  await d.request('POST', op.path('/actions'), {
    actions: [
      {
        type: 'pointer',
        id: 'mouse',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', duration: 0, origin: 'viewport', x, y },
          { type: 'pointerDown', button: 0 },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ],
  });
  await d.request('DELETE', op.path('/actions'));
}

test('the team editor keeps a typed name through a click beside it and a switch of language', async () => {
  await op.go('/teams');
  await op.clickText('.teams button', 'New team');
  await wait(() => d.exec(`return document.activeElement?.id === 'team-name'`), 'the name focused');
  await op.type('#team-name', 'Kestrel Unit');
  // Beside the card, on the dimmed backdrop: the editor stays with the name.
  const [w, h] = await d.exec('return [window.innerWidth, window.innerHeight]');
  await pressAt(Math.round(w * 0.25), h - 40);
  await new Promise((r) => setTimeout(r, 500));
  assert.ok(await d.exec(`return !!document.querySelector('.team-editor')`), 'the editor stayed open');
  assert.equal(await d.exec(`return document.getElementById('team-name').value`), 'Kestrel Unit');

  // The top bar's language switch is not under the backdrop.
  const flag = await d.exec(
    `const r = document.querySelector('.topbar-lang').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]`,
  );
  await pressAt(Math.round(flag[0]), Math.round(flag[1]));
  await wait(() => d.exec(`return !!document.querySelector('.topbar-lang-menu')`), 'the language menu');
  await op.clickText('.topbar-lang-menu .topbar-lang-item', 'Deutsch');
  await wait(
    () => op.text('.team-editor .editor-header').then((t) => t?.startsWith('Neues Team')),
    'the editor in German',
  );
  assert.equal(await d.exec(`return document.getElementById('team-name').value`), 'Kestrel Unit');
  await screenshotSizes(d, 'team-editor-kept-after-language-switch-de');
  await op.clickText('.team-editor button', 'Team anlegen');
  await wait(() => op.texts('.team-card h3').then((t) => t.includes('Kestrel Unit')), 'the new card');
  assert.equal((await db.select(`SELECT name FROM teams WHERE name = 'Kestrel Unit'`)).length, 1);

  await op.click('.topbar-lang');
  await wait(() => d.exec(`return !!document.querySelector('.topbar-lang-menu')`), 'the language menu');
  await op.clickText('.topbar-lang-menu .topbar-lang-item', 'English');
  await wait(() => op.texts('.teams button').then((t) => t.includes('New team')), 'the screen in English again');
});

test('a backup says what it does not carry before it writes and once restored into a wiped profile', async () => {
  const bundle = join(env.HOME, 'show-day.zip');
  await op.go('/settings');
  const press = (label) =>
    waitFor(
      () =>
        d.exec(
          `const b = [...document.querySelectorAll('button')].find((e) => e.textContent.trim() === arguments[0] && !e.disabled);
           if (!b) return false; b.scrollIntoView({ block: 'center' }); return true;`,
          [label],
        ),
      { what: `the ${label} button` },
    ).then(() => d.click(`//button[normalize-space(.)=${JSON.stringify(label)}]`));
  await press('Export');
  const asked = await wait(() => op.text('.confirm-modal .confirm-message'), 'the question before the export');
  assert.equal(
    asked,
    'A backup does not hold tournaments, coaches or HUDs. 6 matches belong to 1 tournament a backup does not hold.\n\nExport anyway?',
  );
  assert.equal(existsSync(bundle), false, 'nothing written before the answer');
  await op.click('.confirm-modal [data-answer="yes"]');
  const toast = (start) =>
    wait(
      () =>
        d.exec(
          `return [...document.querySelectorAll('[role="status"]')].map((e) => e.textContent).find((t) => t.startsWith(arguments[0])) ?? null`,
          [start],
        ),
      `the toast "${start}"`,
    );
  await pickInFileDialog('^Export mokrel data$', bundle, () => toast('Exported to'));
  assert.ok(existsSync(bundle));

  // Another machine: none of the event's rows, no tournament.
  for (const table of ['matches', 'players', 'teams', 'tournaments']) await db.execute(`DELETE FROM ${table}`);
  await press('Import');
  const said = await pickInFileDialog('^Import mokrel data$', bundle, () => toast('Imported'));
  assert.equal(
    said,
    'Imported 0 players, 5 teams, 6 matches. A backup does not hold tournaments, coaches or HUDs. 6 matches belong to 1 tournament a backup does not hold',
  );
  await screenshotSizes(d, 'backup-restored-says-what-it-does-not-carry');

  // The same rows now belong to a tournament held here (this machine ran the event meanwhile): the
  // backup's rows of the tournament it does not hold would take them from it, so that is asked
  // before anything is written, and No writes nothing.
  const now = Date.now();
  await db.execute(
    `INSERT INTO tournaments (id, name, short_code, color, secondary_color, logo, start_date, end_date, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
     VALUES ('cup-here', $1, 'HLI', '#0ea5e9', '#0ea5e9', NULL, NULL, NULL, '', '', '', '', '', '', 'null', '', '[]', $2, $2)`,
    [CUP, now],
  );
  await db.execute(`UPDATE matches SET tournament_id = 'cup-here'`);
  await press('Import');
  const question = await pickInFileDialog('^Import mokrel data$', bundle, () =>
    wait(() => op.text('.confirm-modal .confirm-message'), 'the question before the import'),
  );
  assert.equal(
    question,
    `6 matches of the tournament “${CUP}” held here would be replaced by rows that belong to no tournament this profile holds. Replace them?`,
  );
  await screenshotSizes(d, 'backup-import-asks-before-taking-rows-of-a-tournament-here');
  await op.click('.confirm-modal [data-answer="no"]');
  await wait(() => d.exec(`return !document.querySelector('.confirm-modal')`), 'the question answered');
  const owners = await db.select('SELECT DISTINCT tournament_id AS t FROM matches');
  assert.deepEqual(
    owners.map((r) => r.t),
    ['cup-here'],
  );
});
