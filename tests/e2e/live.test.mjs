// The dashboard and the live player list in the real binary, with the sidecar it starts and the
// game feed's synthetic match: the active match with its vetoes, the sidecar's subscribers, a
// veto result written; the live list filled from the feed, a player added through the editor,
// a side put on a team; the pill turning to waiting when the feed stops; the sidecar killed, started
// again by the program, and the feed followed again.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { findProcesses } from './lib/procs.mjs';
import { appDataDir, CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { database } from './lib/database.mjs';
import { vetoRow } from './lib/vetoRow.mjs';

let env;
let d;
let account;
let feed;

const { text, texts, exists, click, clickOk } = pageHelpers(() => d);
const { execute: sql, select } = database(() => d);

function startFeed() {
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--loop', '--speed', '4'], { stdio: 'ignore' });
}
function stopFeed() {
  feed?.kill();
  feed = null;
}

before(async () => {
  ({ env, d, account } = await openSignedIn({
    user: CASTER,
    prepare: (home) =>
      writeFileSync(join(appDataDir(home), 'settings.json'), JSON.stringify({ activeMatchId: 'm-final' })),
  }));
  const now = Date.now();
  await sql(
    `INSERT INTO teams (id, name, tag, country, color, created_at, updated_at) VALUES
     ('t-nord', 'Nordlys Esports', 'NRD', 'NO', '#3b82f6', $1, $1), ('t-rav', 'Ravenhold', 'RVN', 'PL', '#f97316', $1, $1),
     ('t-kite', 'Kite Union', '', 'DE', '#10b981', $1, $1)`,
    [now],
  );
  const vetos = [
    vetoRow('de_nuke', 'ban', 't-nord'),
    vetoRow('de_ancient', 'ban', 't-rav'),
    vetoRow('de_mirage', 'pick', 't-nord', 't-nord', 13, 9),
    vetoRow('de_inferno', 'pick', 't-rav'),
    vetoRow('de_anubis', 'ban', 't-nord'),
    vetoRow('de_vertigo', 'ban', 't-rav'),
    vetoRow('de_dust2', 'decider', null),
  ];
  await sql(
    `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, scheduled_at, created_at, updated_at)
     VALUES ('m-final', 't-nord', 't-rav', 'bo3', $1, 1, 0, $2, $2, $2),
            ('m-next', 't-kite', 't-nord', 'bo1', '[]', 0, 0, $3, $2, $2)`,
    [JSON.stringify(vetos), now, now + 86_400_000],
  );
  await sql(`INSERT INTO coaches (id, name, steam_id, created_at) VALUES ('c1', 'coach_mo', '76561197960265729', $1)`, [
    now,
  ]);
});

after(async () => {
  stopFeed();
  await d?.quit();
  await account?.close();
});

test('the dashboard shows the active match, its vetoes and the sidecar subscribers, and writes a map result', async () => {
  await waitFor(async () => (await text('.dash-team.a .dash-team-name')) === 'Nordlys Esports', {
    what: 'the active match',
  });
  assert.equal(await text('.dash-team.b .dash-team-name'), 'Ravenhold');
  // No game on a map yet: the series' game alone, no round made up from it.
  assert.equal(await text('[data-testid=hero-meta]'), 'BO3 · Game 2');
  assert.equal(await text('[data-testid=series-score]'), '01:00');
  assert.deepEqual(await texts('.dash-veto-map'), [
    'Nuke',
    'Ancient',
    'Mirage',
    'Inferno',
    'Anubis',
    'Vertigo',
    'Dust2',
  ]);
  assert.equal(await text('[data-testid=stat-teams] .dash-stat-value'), '3');
  assert.equal(await text('[data-testid=stat-players] .dash-stat-sub'), '1 coach');
  assert.equal(await text('[data-testid=stat-matches] .dash-stat-sub'), '1 scheduled');
  assert.match(await text('[data-testid=up-next]'), /Kite Union|KITE/);
  // A subscriber of the sidecar's game state shows on the HUDs card.
  await waitFor(async () => (await text('[data-testid=stat-huds] .dash-stat-sub')) === '0 live now', {
    what: 'the status poll',
  });
  await d.exec(`window.__sub = new WebSocket('ws://127.0.0.1:9940/ws'); return true;`);
  await waitFor(async () => (await text('[data-testid=stat-huds] .dash-stat-sub')) === '1 live now', {
    what: 'one subscriber',
  });
  const status = await (await fetch('http://127.0.0.1:9940/status')).json();
  assert.equal(status.port, 9940);
  assert.equal(status.subscribers, 1);

  // Ravenhold takes Inferno: the series reads 1:1, and only the match members are written.
  const card = `[data-testid=veto-card]:nth-child(4)`;
  await clickOk(`${card} .dash-veto-win:nth-child(2)`);
  await waitFor(async () => (await text('[data-testid=series-score]')) === '01:01', { what: 'the new series score' });
  const [row] = await select(`SELECT score_a, score_b, vetos FROM matches WHERE id = 'm-final'`);
  assert.equal(row.score_b, 1);
  assert.equal(JSON.parse(row.vetos)[3].winnerId, 't-rav');
  screenshot('dashboard');
});

test('the launch preview shows the game arguments from the settings', async () => {
  // No HLAE on this machine: the preview says so and opens nothing.
  await clickOk('.dash-hero-actions .mokbtn:nth-child(2)');
  await waitFor(
    () =>
      d.exec(`return [...document.querySelectorAll('.toast')].some((t) => t.textContent.includes('HLAE not found'))`),
    { what: 'the HLAE-not-found notice' },
  );
  assert.equal(await d.exec(`return !!document.querySelector('.dash-args')`), false);
});

test('the live list fills from the game feed; a player is added with the editor prefilled; a side is put on a team', async () => {
  startFeed();
  await clickOk('a.sidebar-link[href="/live"]');
  await waitFor(async () => (await texts('[data-side=CT] .live-player')).length === 5, { what: 'five CT players' });
  assert.equal((await texts('[data-side=T] .live-player')).length, 5);
  await waitFor(async () => (await text('[data-testid=live-pill]'))?.includes('RECEIVING · de_mirage'), {
    what: 'the receiving pill',
  });
  screenshot('live');

  await clickOk('[data-steamid="76561198047213650"] .live-add');
  await waitFor(() => d.exec(`return document.querySelector('.editor input')?.value === 'kestrel'`), {
    what: 'the prefilled editor',
  });
  await clickOk('.editor-footer .mokbtn.primary');
  await waitFor(
    async () => (await select(`SELECT nickname FROM players WHERE steam_id = '76561198047213650'`)).length === 1,
    { what: 'the new player' },
  );
  await waitFor(() => d.exec(`return !!document.querySelector('[data-steamid="76561198047213650"] .live-saved')`), {
    what: 'the saved mark',
  });

  // Put the T side on Ravenhold.
  await clickOk('[data-side=T] .team-trigger');
  assert.ok(
    await waitFor(
      () =>
        d.exec(
          `const b = [...document.querySelectorAll('.team-pop .team-item')].find((e) => e.querySelector('.team-name')?.textContent === 'Ravenhold'); if (!b) return false; b.click(); return true;`,
        ),
      { what: 'Ravenhold in the team list' },
    ),
  );
  await clickOk('[data-side=T] .live-assign .mokbtn.primary');
  await waitFor(async () => (await select(`SELECT COUNT(*) AS n FROM players WHERE team_id = 't-rav'`))[0].n === 5, {
    what: 'five players on the team',
  });
  await waitFor(
    () =>
      d.exec(
        `return [...document.querySelectorAll('.toast')].some((t) => /Assigned 5 T → Ravenhold \\(5 new, 0 updated\\)/.test(t.textContent))`,
      ),
    { what: 'the assigned notice' },
  );

  // With a game on a map the dashboard's header reads the round from the feed (the series
  // stands 1:1 since the first test).
  await clickOk('a.sidebar-link[href="/"]');
  let last;
  await waitFor(async () => /^BO3 · Game 3 · Round \d+$/.test((last = await text('[data-testid=hero-meta]')) ?? ''), {
    what: 'the round from the feed in the header',
  }).catch((e) => {
    throw new Error(`${e.message} (it reads "${last}")`);
  });
  await clickOk('a.sidebar-link[href="/live"]');
  await waitFor(async () => (await texts('[data-side=CT] .live-player')).length === 5, { what: 'the live list again' });
});

test('the pill turns to waiting when the feed stops, and the feed follows a restarted sidecar', async () => {
  stopFeed();
  await waitFor(async () => (await text('[data-testid=live-pill]'))?.trim() === 'WAITING FOR GSI', {
    what: 'the waiting pill',
    timeout: 9000,
  });
  // The players stay on the screen.
  assert.equal((await texts('[data-side=CT] .live-player')).length, 5);

  const [running] = findProcesses('/tavrel', env.HOME);
  assert.ok(running, 'the sidecar');
  process.kill(running.pid, 'SIGKILL');
  // While it is away the screen says so, and the silence is not put on CS2.
  await waitFor(async () => (await text('[data-testid=live-pill]'))?.trim() === 'SIDECAR NOT ANSWERING', {
    what: 'the pill saying the sidecar does not answer',
  });
  assert.equal(await exists('[data-note=noGame]'), false);
  // The program starts it again by itself.
  await waitFor(
    () =>
      fetch('http://127.0.0.1:9940/status').then(
        (r) => r.ok,
        () => false,
      ),
    { what: 'the new sidecar' },
  );
  const [again] = findProcesses('/tavrel', env.HOME);
  assert.ok(again && again.pid !== running.pid, 'a new sidecar');
  startFeed();
  await waitFor(async () => (await text('[data-testid=live-pill]'))?.includes('RECEIVING · de_mirage'), {
    what: 'receiving again',
    timeout: 15000,
  });
});
