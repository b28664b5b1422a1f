// The automatic observers, cinematics and x-ray in the real binary, with the account stand-in,
// the sidecar the program starts and a replay of the game feed's synthetic match. The test's
// own socket plays the mirv script inside the game, so every command the sidecar sends
// the game is seen. One program start: sign in; the classic engine switches on duels and sends
// spectate commands; the engine is changed to observer 2 in the settings, whose model comes from
// the account stand-in and whose cards and cuts follow the memory reader's lines; a cinematics
// pack is installed from the catalogue; x-ray colours reach the game as console commands.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { startAccount } from './lib/account.mjs';
import { appDataDir } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { openGameScript } from './lib/gameScript.mjs';

const SIDECAR = 'http://127.0.0.1:9940';
const EMAIL = 'observer@example.org';
const PASSWORD = 'cam-op-pass-1';
let env;
let d;
let account;
let feed;
let feedDir;
let cs2Dir;

const sidecar = async (path) => (await fetch(`${SIDECAR}${path}`)).json();
// The test's mirv script, and what the sidecar has sent the game on it (kept across scripts).
let script;
let scriptTimer;
const mirvSeen = [];
const mirvIn = async () => [...mirvSeen, ...(script?.received ?? [])];
function closeScript() {
  clearInterval(scriptTimer);
  if (!script) return;
  script.close();
  mirvSeen.push(...script.received);
  script = undefined;
}
let text, texts, clickOk, clickText, go;

function startFeed() {
  feed = spawn(
    join(BUILD, 'bin', 'gamefeed'),
    ['--gsi', join(feedDir, 'gsi'), '--harvester', join(feedDir, 'harvester.jsonl'), '--interval-ms', '15', '--loop'],
    { stdio: 'ignore' },
  );
}

before(async () => {
  account = await startAccount();
  const reg = await fetch(`${account.url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Mokrel-Device': 'app', 'X-Mokrel-Device-Id': 'e'.repeat(64) },
    body: JSON.stringify({ email: EMAIL, handle: 'cam_op', password: PASSWORD, device: 'app' }),
  });
  assert.equal(reg.status, 201, await reg.text());
  // The build's sample models and pack, as the account service publishes them.
  account.putModel('aware');
  account.putModel('ao2');
  account.putCinematicsPack('mirage', { version: '3', spawns: ['CT spawn', 'CT long', 'T spawn', 'T mid'] });
  account.putCinematicsPack('nuke', { version: '1', spawns: ['CT main', 'T outside'] });

  // The synthetic match written out once, then replayed without its mirv channel: the page's
  // socket below is the mirv script.
  feedDir = mkdtempSync(join(tmpdir(), 'mokrel-observers-feed-'));
  execFileSync(join(BUILD, 'bin', 'gamefeed'), ['--match', '--out', feedDir], { stdio: 'ignore' });

  env = freshHome();
  // The game's folder as an operator may type it, with a trailing separator.
  cs2Dir = join(env.HOME, 'Steam', 'steamapps', 'common', 'Counter-Strike Global Offensive');
  for (const sub of ['maps', 'cfg']) mkdirSync(join(cs2Dir, 'game', 'csgo', sub), { recursive: true });
  mkdirSync(join(cs2Dir, 'game', 'bin', 'win64'), { recursive: true });
  writeFileSync(join(cs2Dir, 'game', 'bin', 'win64', 'cs2.exe'), '');
  mkdirSync(appDataDir(env), { recursive: true });
  writeFileSync(
    join(appDataDir(env), 'settings.json'),
    JSON.stringify({ observerEngine: 'classic', cs2InstallDir: `${cs2Dir}/` }),
  );
  d = await Driver.start(env);
  await d.newSession();
  ({ text, texts, clickOk, clickText, go } = pageHelpers(d));
  await waitFor(async () => (await d.exec('return location.pathname')) === '/login', {
    what: 'the sign-in screen',
    timeout: 30000,
  });
  await d.type('input[name="email"]', EMAIL);
  await d.type('input[name="password"]', PASSWORD);
  await clickText('button', 'Sign in');
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
  // The shell offers to install the game's files into the new game folder; the operator agrees.
  await clickText('button', 'Fix now');

  await connectScript();
  startFeed();
});

// The game's mirv script: it connects to the sidecar, writes down every message it gets and
// forwards the match's game events one by one, as the game raises them.
async function connectScript() {
  const events = readFileSync(join(feedDir, 'mirv.jsonl'), 'utf8').split('\n').filter(Boolean);
  closeScript();
  script = await openGameScript(9940, '/mirv?name=mokrel');
  let i = 0;
  scriptTimer = setInterval(() => script.send(events[i++ % events.length]), 700);
  await waitFor(async () => (await sidecar('/status')).mirv?.connected === true, { what: 'the mirv script connected' });
}

after(async () => {
  closeScript();
  feed?.kill();
  await d?.quit();
  await account?.stop();
});

test('classic: enabling downloads the model, the engine switches on duels and the game gets spectate commands', async () => {
  await go('/auto-observer');
  await waitFor(async () => (await text('.feature-state-pill')) === 'OFF', { what: 'the classic panel' });
  assert.equal(await text('.mokpagehead-title'), 'Auto Observer');
  assert.equal(await text('.feature-conn-pill'), 'Connected');
  assert.equal((await sidecar('/aware/status')).modelLoaded, false);

  await clickOk('.feature-hero-btn.start');
  await waitFor(async () => (await text('.feature-state-pill')) === 'ACTIVE', { what: 'the engine on' });
  assert.equal((await sidecar('/aware/status')).modelLoaded, true);
  // The camera switches: the count grows, the panel names the player, the game is told.
  const count = async () => Number(await text('[data-testid=stat-switches] .feature-stat-value'));
  await waitFor(async () => (await count()) > 0, { what: 'a first switch', timeout: 30000 });
  const first = await count();
  await waitFor(async () => (await count()) > first, { what: 'more switches', timeout: 30000 });
  const status = await sidecar('/aware/status');
  assert.ok(status.switchesSent >= first + 1);
  assert.notEqual(await text('[data-testid=stat-watching] .feature-stat-value'), '—');
  const spectate = (await mirvIn()).filter((m) => /spec/i.test(m));
  assert.ok(spectate.length >= first, `spectate commands: ${JSON.stringify((await mirvIn()).slice(-5))}`);

  // A slider drag: a few changes, sent at most every 150 ms; the last one is in force.
  await d.exec(`
    const input = document.querySelector('input[data-member="minHoldMs"]');
    const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    for (const v of [1600, 1700, 1800, 1900, 2000]) { set.call(input, String(v)); input.dispatchEvent(new Event('input', { bubbles: true })); }
    return true;`);
  await waitFor(async () => (await sidecar('/aware/settings')).autospec.minHoldMs === 2000, {
    what: 'the dragged tuning',
  });
  await waitFor(async () => (await text('input[data-member="minHoldMs"] + .feature-slider-value')) === '2000 ms', {
    what: 'the shown tuning',
  });
  screenshot('auto-observer-classic');
});

test('classic: the game follows the engine, so the posts watch whom it cut to', async () => {
  // The game feed plays the whole game now, its own mirv script included: the page's script
  // gives way, and the feed's game obeys the spectate commands the engine sends.
  feed.kill();
  closeScript();
  const live = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--speed', '1', '--loop'], { stdio: 'ignore' });
  try {
    // Sampled side by side: once a cut is 1.5 s old, the posts watch its player, every time.
    const settled = new Map(); // cut time -> samples that agreed
    const mismatches = [];
    const startTs = (await sidecar('/aware/status')).lastSwitchTs;
    await waitFor(
      async () => {
        const [engine, status] = await Promise.all([sidecar('/aware/status'), sidecar('/status')]);
        if (engine.lastSwitchTs && engine.lastSwitchTs !== startTs && Date.now() - engine.lastSwitchTs > 1500) {
          const watched = status.game?.spectated?.name;
          if (watched === engine.lastSwitchTarget)
            settled.set(engine.lastSwitchTs, (settled.get(engine.lastSwitchTs) ?? 0) + 1);
          else mismatches.push(`${engine.lastSwitchTarget} cut to, the posts watch ${watched}`);
        }
        return [...settled.values()].filter((n) => n >= 3).length >= 3;
      },
      { what: 'three cuts the posts followed', timeout: 90000, interval: 200 },
    );
    assert.deepEqual(mismatches, []);
  } finally {
    live.kill();
    await connectScript();
    startFeed();
  }
});

test('observer 2: chosen in the settings (classic goes off), model from the account, live cards and cuts', async () => {
  await go('/settings');
  await clickText('.cs-trigger, button', 'Classic (GSI)');
  await clickText('.cs-row', 'Vuve Vedirovi 2 (recommended)');
  await waitFor(async () => (await sidecar('/aware/settings')).enabled === false, { what: 'classic off' });

  await go('/auto-observer');
  await waitFor(async () => (await text('.mokpagehead-title')) === 'Vuve Vedirovi 2', { what: 'the observer-2 panel' });
  // The opening settings carry the maps folder, without a doubled separator.
  await waitFor(async () => (await sidecar('/ao2/settings')).mapsDir === `${cs2Dir}/game/csgo/maps`, {
    what: 'the maps folder',
  });
  await waitFor(async () => (await text('.feature-state-pill')) === 'OFF', { what: 'observer 2 off' });
  await clickOk('.feature-hero-btn.start');
  await waitFor(async () => (await text('.feature-state-pill')) === 'ACTIVE', {
    what: 'observer 2 on',
    timeout: 20000,
  });
  assert.equal((await sidecar('/ao2/status')).modelLoaded, true);

  await waitFor(async () => (await texts('[data-testid=ao2-card]')).length === 5, {
    what: 'five live cards',
    timeout: 30000,
  });
  await waitFor(async () => (await texts('[data-testid=ao2-cut]')).length > 0, { what: 'cut chips', timeout: 30000 });
  const s = await sidecar('/ao2/status');
  assert.ok(s.probs.length >= 5 && s.cuts.length > 0, JSON.stringify({ probs: s.probs.length, cuts: s.cuts.length }));
  const chips = await texts('[data-testid=ao2-cut]');
  assert.ok(chips.length <= 8);
  assert.match(chips[0], /^\S.* \d+% (just now|\d+s ago|\d+m ago)$/);
  assert.match(await text('[data-testid=ao2-map]'), /mirage/);
  // Rules: a toggle goes through the sidecar and is kept in this web view.
  const before = (await sidecar('/ao2/settings')).avoidKiller;
  await clickOk('[data-testid=rule-avoidKiller]');
  await waitFor(async () => (await sidecar('/ao2/settings')).avoidKiller === !before, { what: 'the rule changed' });
  await waitFor(
    async () => JSON.parse(await d.exec(`return localStorage.getItem('mokrel.ao2.rules')`)).avoidKiller === !before,
    { what: 'the rule kept' },
  );
  assert.ok(
    await d.exec(`const el = document.querySelector('.ao2-live'); el?.scrollIntoView({ block: 'end' }); return !!el;`),
  );
  await new Promise((r) => setTimeout(r, 600)); // the web view draws the scrolled page
  screenshot('auto-observer-2');
});

test('cinematics: the catalogue lists the packs, one installs, the engine turns on', async () => {
  await go('/cinematics');
  await waitFor(async () => (await texts('.cine-pack .feature-label')).length === 2, { what: 'the pack rows' });
  assert.deepEqual(await texts('.cine-pack .feature-label'), ['Miragecurrent map', 'Nuke']);
  assert.deepEqual(await texts('.cine-pack .feature-hint'), ['2 T · 2 CT', '1 T · 1 CT']);
  await clickOk('.cine-pack .mokbtn[data-map=mirage]');
  await waitFor(async () => (await text('.cine-pack .cine-ok')) === 'Installed', { what: 'mirage installed' });
  const status = await sidecar('/cinematics/status');
  assert.deepEqual(
    status.packs.map((p) => [p.map, p.version]),
    [['mirage', '3']],
  );
  assert.equal((await texts('.cine-pack .feature-hint'))[0], '2 T · 2 CT · version 3');

  await clickOk('.feature-hero-btn.start');
  await waitFor(async () => (await text('.feature-state-pill')) === 'ON', { what: 'cinematics on' });
  await waitFor(async () => /^(Next: |Playing )/.test((await text('[data-testid=cine-now]')) ?? ''), {
    what: 'the now line',
  });
  // Both modes on: each row tells what it does now, from the status.
  await clickOk('[data-testid=cine-early]');
  await clickOk('[data-testid=cine-inround]');
  await waitFor(
    async () => {
      const s = (await sidecar('/cinematics/status')).settings;
      return s.early === true && s.inRound === true;
    },
    { what: 'both modes on' },
  );
  await waitFor(
    async () => (await texts('[data-testid=cine-early], [data-testid=cine-inround]')).every((t) => t.trim() === 'ON'),
    { what: 'both toggles on' },
  );
  const hints = await texts('.feature-section:not(.cine-packs) .feature-row .feature-hint');
  assert.ok(!hints.some((h) => h.startsWith('Off —')), JSON.stringify(hints));
  screenshot('cinematics');
});

test('x-ray: colours and smokes reach the game as console commands', async () => {
  await go('/xray');
  await waitFor(async () => (await text('.feature.xray .feature-state-pill')) !== null, { what: 'the x-ray screen' });
  if ((await text('.feature-state-pill')) === 'OFF') await clickOk('.feature-hero-btn.start');
  await waitFor(async () => (await text('.feature-state-pill')) === 'ACTIVE', { what: 'x-ray on' });
  // No bridge note: the game is connected.
  await waitFor(async () => (await text('.xray-bridge-note')) === null, { what: 'the bridge seen' });

  const seen = (await mirvIn()).length;
  await clickOk('[data-side=ct] .cpick-trigger');
  await clickOk('.color-pop .cpick-chip[aria-label="#ef4444"]');
  await waitFor(async () => (await text('[data-testid=xray-ct-hex]')) === '#EF4444', { what: 'the CT colour' });
  await clickOk('[data-side=ct] .cpick-trigger'); // closes its colour panel
  await waitFor(async () => (await texts('.color-pop')).length === 0, { what: 'the colour panel closed' });
  await clickOk('[data-side=t] .cpick-trigger');
  await clickOk('.color-pop .cpick-chip[aria-label="#22c55e"]');
  await waitFor(async () => (await text('[data-testid=xray-t-hex]')) === '#22C55E', { what: 'the T colour' });
  await clickOk('[data-side=t] .cpick-trigger');
  await clickOk('[data-testid=xray-smokes]');
  await waitFor(async () => (await sidecar('/xray/settings')).smokes === true, { what: 'smokes on' });
  const after = (await mirvIn()).slice(seen).join('\n');
  await waitFor(
    async () => {
      const all = (await mirvIn()).slice(seen).join('\n');
      return (
        all.includes('xray_color_ct 239 68 68') &&
        all.includes('xray_color_t 34 197 94') &&
        all.includes('xray_smokes 1')
      );
    },
    { what: `the x-ray commands (so far: ${after.slice(0, 300)})` },
  );
  const kept = JSON.parse(await d.exec(`return localStorage.getItem('mokrel.xray.settings')`));
  assert.equal(kept.ctColor.toUpperCase(), '#EF4444');
  assert.equal('enabled' in kept, false);
  screenshot('xray');
});
