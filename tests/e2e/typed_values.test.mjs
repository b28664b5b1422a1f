// What an operator types and closes with the X keyboard is kept: dashboard veto scores typed at
// 25 ms a key, a HUD panel number closed by Escape, an Escape that closes the match editor's open
// list and not the editor; and HUD Studio reached from the Studio HUD's card, on its saved layout.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { windowsNamed, xdotool } from './lib/procs.mjs';
import { appDataDir, CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { installHud, readHudJson } from './lib/hudFiles.mjs';
import { keys, typeText } from './lib/keyboard.mjs';
import { database } from './lib/database.mjs';
import { Operator } from './lib/operator.mjs';
import { zipFiles } from '../../web/scripts/zip.mjs';
import { vetoRow } from './lib/vetoRow.mjs';

let env;
let d;
let op;
let account;
const { text, texts, exists, clickOk, go } = pageHelpers(() => d);
const { execute: sql, select } = database(() => d);
const readJson = (slug, file) => readHudJson(env, slug, file);

before(async () => {
  ({ env, d, account } = await openSignedIn({
    user: CASTER,
    prepare: (home) =>
      writeFileSync(join(appDataDir(home), 'settings.json'), JSON.stringify({ activeMatchId: 'm-final' })),
  }));
  op = new Operator(d);
  const now = Date.now();
  await sql(
    `INSERT INTO teams (id, name, tag, country, color, created_at, updated_at) VALUES
     ('t-nord', 'Nordlys Esports', 'NRD', 'NO', '#3b82f6', $1, $1), ('t-rav', 'Ravenhold', 'RVN', 'PL', '#f97316', $1, $1)`,
    [now],
  );
  const vetos = [
    vetoRow('de_nuke', 'ban', 't-nord'),
    vetoRow('de_ancient', 'ban', 't-rav'),
    vetoRow('de_mirage', 'pick', 't-nord'),
    vetoRow('de_inferno', 'pick', 't-rav'),
    vetoRow('de_anubis', 'ban', 't-nord'),
    vetoRow('de_vertigo', 'ban', 't-rav'),
    vetoRow('de_dust2', 'decider', null),
  ];
  await sql(
    `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, created_at, updated_at)
     VALUES ('m-final', 't-nord', 't-rav', 'bo3', $1, 0, 0, $2, $2)`,
    [JSON.stringify(vetos), now],
  );
});

after(async () => {
  await d?.quit();
  await account?.close();
});

const storedVeto = async (i) =>
  JSON.parse((await select(`SELECT vetos FROM matches WHERE id = 'm-final'`))[0].vetos)[i];

test('dashboard veto scores typed at 25 ms a key are stored whole, and held to 99', async () => {
  await waitFor(async () => (await text('.dash-team.a .dash-team-name')) === 'Nordlys Esports', {
    what: 'the active match',
  });
  const field = (side) => `[data-testid=veto-card]:nth-child(3) .dash-veto-scores input:nth-of-type(${side})`;
  await op.click(field(1));
  keys('ctrl+a');
  typeText('12');
  keys('Tab');
  await waitFor(async () => (await storedVeto(2)).scoreA === 12, { what: 'the score 12 stored' });

  await op.click(field(2));
  keys('ctrl+a');
  typeText('150');
  keys('Return');
  await waitFor(async () => (await storedVeto(2)).scoreB === 99, { what: 'the score 150 stored as 99' });
  await waitFor(() => d.exec(`return document.querySelector(arguments[0]).value === '99'`, [field(2)]), {
    what: '99 shown',
  });
  assert.deepEqual([(await storedVeto(2)).scoreA, (await storedVeto(2)).scoreB], [12, 99]);
  screenshot('dashboard-veto-scores');
});

// Switching to another program (Alt-Tab to OBS or the game) does not blur the field in the web
// view: the score is written when the window loses the focus to another X window.
test('a dashboard score typed and left for another program is stored within a second', async () => {
  const field = `[data-testid=veto-card]:nth-child(3) .dash-veto-scores input:nth-of-type(1)`;
  await op.click(field);
  keys('ctrl+a');
  typeText('9');
  await waitFor(() => d.exec(`return document.querySelector(arguments[0]).value === '9'`, [field]), {
    what: '9 typed',
  });
  assert.equal((await storedVeto(2)).scoreA, 12);
  const other = spawn('xmessage', ['-title', 'OBS', '-geometry', '+900+500', 'OBS Studio'], { stdio: 'ignore' });
  try {
    const [win] = await waitFor(
      () => {
        const w = windowsNamed('^OBS$');
        return w.length ? w : null;
      },
      { what: 'the other window' },
    );
    xdotool('windowfocus', '--sync', win);
    const left = Date.now();
    await waitFor(async () => (await storedVeto(2)).scoreA === 9, { what: 'the score 9 stored', timeout: 1000 });
    assert.ok(Date.now() - left <= 1000);
  } finally {
    other.kill();
  }
});

test('a panel number typed and closed by Escape is in _config.json', async () => {
  await installHud(
    d,
    env,
    zipFiles([
      ['manifest.json', JSON.stringify({ slug: 'nova', name: 'Nova', version: '1.0.0', entry: 'index.html' })],
      ['index.html', '<!doctype html><title>nova</title>'],
      [
        'mokrel-panel.json',
        JSON.stringify([
          {
            name: 'general',
            label: 'General',
            inputs: [{ name: 'rounds', label: 'Rounds', type: 'number', default: 24 }],
          },
        ]),
      ],
    ]),
  );
  await go('/huds');
  await clickOk('.hud-card[data-slug="nova"] [aria-label="Configure"]');
  await waitFor(() => exists('.hud-config-pane input[type=number]'), { what: 'the panel' });
  await op.click('.hud-config-pane input[type=number]');
  keys('ctrl+a');
  typeText('36');
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.hud-config-editor')`), { what: 'the editor closed' });
  await waitFor(() => readJson('nova', '_config.json')?.general?.rounds === 36, { what: 'rounds 36 in _config.json' });
});

test('Escape with a list open in the match editor closes the list and keeps the editor and its changes', async () => {
  await go('/matches');
  await waitFor(() => exists('.matches-row [aria-label="Edit"]'), { what: 'the match' });
  await op.click('.matches-row [aria-label="Edit"]');
  await waitFor(() => exists('.match-editor .veto-row'), { what: 'the editor' });
  // A change first: the decider becomes Train.
  const mapSelect = '.vetos > .veto-row:nth-child(8) > button.cs-select:nth-of-type(3)';
  await op.click(mapSelect);
  await waitFor(() => texts('.cs-pop .cs-row-label').then((t) => t.includes('Train')), { what: 'the map list' });
  await op.clickText('.cs-pop .cs-row', 'Train');
  await waitFor(async () => (await text(mapSelect)) === 'Train', { what: 'Train chosen' });

  // The list of the last row's map opened again, then Escape on the X keyboard.
  await op.click(mapSelect);
  await waitFor(() => exists('.cs-pop'), { what: 'the list open' });
  await new Promise((r) => setTimeout(r, 300));
  screenshot('match-editor-list-open');
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.cs-pop')`), { what: 'the list closed' });
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(await exists('.match-editor'), true);
  assert.equal(await text(mapSelect), 'Train');

  // Nothing open: Escape now closes the editor, and nothing was saved.
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.match-editor')`), { what: 'the editor closed' });
  assert.equal((await storedVeto(6)).map, 'de_dust2');
});

test("the Studio HUD's card opens HUD Studio on the layout saved in the HUD", async () => {
  await installHud(d, env, readFileSync(join(BUILD, 'huds', 'studio-1.0.0.zip')));
  const saved = await d.exec(`return JSON.parse(localStorage.getItem('mokrel.hudStudio.config') ?? 'null')`);
  assert.equal(saved, null);
  const layout = {
    theme: {
      ctColor: '#5b9bd5',
      tColor: '#d9a441',
      accent: '#ef4444',
      font: 'Inter',
      radius: 4,
      gap: 8,
      textColor: '#e7e7ea',
      panelBg: '#15151c',
      panelOpacity: 0.92,
      uppercase: true,
    },
    elements: [
      { type: 'matchbar', styleId: 'hydra', visible: true, x: 200, y: 600, scale: 1, opacity: 1 },
      { type: 'radar', styleId: 'lucid', visible: false, x: 32, y: 90, scale: 1, opacity: 1 },
      { type: 'players', styleId: 'lucid', visible: true, x: 32, y: 470, scale: 1, opacity: 1 },
      { type: 'observed', styleId: 'hydra', visible: true, x: 760, y: 940, scale: 1, opacity: 1 },
    ],
  };
  assert.deepEqual(await d.invoke('write_hud_config', { slug: 'studio', config: layout }), { ok: true, value: null });
  await go('/huds');
  await waitFor(() => exists('.hud-card[data-slug="studio"] a[aria-label="Edit in HUD Studio"]'), {
    what: 'the studio card',
  });
  await new Promise((r) => setTimeout(r, 800));
  screenshot('hud-library-studio-card');
  await clickOk('.hud-card[data-slug="studio"] a[aria-label="Edit in HUD Studio"]');
  await waitFor(async () => (await d.exec('return location.pathname')) === '/hud-studio', { what: 'HUD Studio' });
  await waitFor(
    async () => (await text('.studio-element-row[data-element="matchbar"] .studio-element-style')) === 'Hydra',
    { what: 'the saved match bar style' },
  );
  assert.deepEqual(await d.exec(`return [...document.querySelectorAll('.studio-row-2 input')].map((i) => i.value)`), [
    '200',
    '600',
  ]);
  assert.equal(await exists('.studio-canvas [data-element="radar"]'), false);
  assert.deepEqual(await d.exec(`return JSON.parse(localStorage.getItem('mokrel.hudStudio.config'))`), layout);
  screenshot('hud-studio-saved-layout');

  // Saving writes back what was shown, not the defaults.
  await clickOk('.mokpagehead-right .mokbtn.primary');
  await waitFor(
    () =>
      d.exec(
        `return [...document.querySelectorAll('.toast')].some((t) => t.textContent.startsWith('Saved to your HUD'))`,
      ),
    { what: 'the saved toast' },
  );
  assert.deepEqual(readJson('studio', '_config.json'), layout);
});
