// The program's watch over its sidecar and what the live screens say of the game, in the real
// binary with the game feed: the feed stopped, the menu and halftime on the live list and the
// statistics; the sidecar killed and held off its port, every sidecar screen saying so while
// the program starts it again with a back-off; the sidecar started again on a settings file a
// crash cut short, the shell saying it kept the file aside, in the operator's language; the
// game-state port moved from Settings, the sidecar answering there and the feed arriving there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { findProcesses, windowsNamed, xdotool } from './lib/procs.mjs';
import { CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';

const FIXTURES = process.env.MOKREL_FIXTURES ?? new URL('../../../shared/fixtures', import.meta.url).pathname;

let env;
let d;
let account;
let feed;
let holder;

const { text, texts, exists, go } = pageHelpers(() => d);
const bodies = mkdtempSync(join(tmpdir(), 'mokrel-bodies-'));

// A recorded body (or one of ours built from it) with the token the sidecar takes.
function body(name, fixture, change = (b) => b) {
  const b = change(JSON.parse(readFileSync(join(FIXTURES, 'gsi', fixture), 'utf8')));
  b.auth = { token: 'vintor' };
  const file = join(bodies, name);
  writeFileSync(file, JSON.stringify(b, null, '\t'));
  return file;
}

function startFeed(args) {
  stopFeed();
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), args, { stdio: 'ignore' });
}
function stopFeed() {
  feed?.kill();
  feed = null;
}
const sidecarAnswers = (port = 9940) =>
  fetch(`http://127.0.0.1:${port}/status`).then(
    (r) => (r.ok ? r.json() : null),
    () => null,
  );
const notice = () => text('[data-testid=sidecar-notice]');
const pill = async () => (await text('[data-testid=live-pill]'))?.trim();

before(async () => {
  ({ env, d, account } = await openSignedIn({ user: CASTER }));
});

after(async () => {
  stopFeed();
  holder?.close();
  await d?.quit();
  await account?.close();
});

test('the feed stopped: the live list and the statistics say no game is live within 5 s', async () => {
  startFeed(['--match', '--loop', '--speed', '4']);
  await go('/live');
  await waitFor(async () => (await texts('[data-side=CT] .live-player')).length === 5, {
    what: 'five CT players',
    timeout: 20000,
  });
  await waitFor(async () => (await pill())?.startsWith('RECEIVING · de_mirage'), { what: 'the receiving pill' });
  assert.equal(await exists('[data-testid=live-notes]'), false);

  // The page's own clock times it: from the stop to the line on the list.
  const stopped = await d.exec(`window.__noGameAt = null;
    new MutationObserver(() => { if (!window.__noGameAt && document.querySelector('[data-note=noGame]')) window.__noGameAt = Date.now(); })
      .observe(document.body, { subtree: true, childList: true });
    return Date.now();`);
  stopFeed();
  await waitFor(async () => (await text('[data-note=noGame]'))?.includes('No game is live'), {
    what: 'no game on the list',
    timeout: 10000,
  });
  const after = (await d.exec('return window.__noGameAt')) - stopped;
  // Four seconds of silence after the last body the page took in, which may have come a few
  // milliseconds before the stop was timed; on a busy machine the page still works through
  // bodies that were on their way when the feed stopped.
  assert.ok(after >= 3900 && after <= 7000, `said ${after} ms after the feed stopped`);
  console.log(`# no game said ${after} ms after the feed stopped`);
  assert.equal(await pill(), 'WAITING FOR GSI');
  // The last players stay.
  assert.equal((await texts('[data-side=CT] .live-player')).length, 5);

  await go('/stats');
  await waitFor(async () => (await text('.st-chip.sel'))?.includes('no game live'), {
    what: 'the chip',
    timeout: 10000,
  });
  assert.match(await text('[data-testid=stats-note]'), /^no game is live · nothing has arrived from CS2 for 4 seconds/);
});

test('a menu body reads "in the menu"; halftime reads as halftime, the players kept', async () => {
  const menu = body('menu.json', '01-menu.json');
  startFeed(['--gsi', menu, '--loop', '--interval-ms', '200']);
  if ((await d.exec('return location.pathname')) !== '/stats') await go('/stats');
  await waitFor(async () => (await text('.st-chip.sel'))?.includes('in the menu'), {
    what: 'the menu chip',
    timeout: 10000,
  });
  assert.match(await text('[data-testid=stats-note]'), /^CS2 is in the menu · no game is live/);
  screenshot('stats-menu');
  await go('/live');
  await waitFor(async () => (await pill()) === 'IN THE MENU', { what: 'the menu pill' });
  assert.match(await text('[data-note=menu]'), /CS2 is in the menu: no game is live\./);
  assert.match(await text('[data-note=kept]'), /Last known players on de_mirage/);
  assert.equal((await texts('[data-side=T] .live-player')).length, 5);
  screenshot('live-menu');

  // Halftime of the same map, a body without a player list.
  const half = body('halftime.json', '06-round-over-ct-win-defused.json', (b) => {
    b.map.name = 'de_mirage';
    b.map.phase = 'intermission';
    b.map.round = 12;
    delete b.player;
    return b;
  });
  startFeed(['--gsi', half, '--loop', '--interval-ms', '200']);
  await waitFor(async () => (await pill()) === 'HALFTIME · de_mirage', { what: 'the halftime pill' });
  assert.equal((await texts('[data-side=CT] .live-player')).length, 5);
  assert.match(await text('[data-note=kept]'), /Last known players on de_mirage/);
  screenshot('live-halftime');
  await go('/stats');
  await waitFor(async () => /halftime · r\d+/.test((await text('.st-chip.sel')) ?? ''), {
    what: 'the halftime chip',
    timeout: 10000,
  });
  screenshot('stats-halftime');
  stopFeed();
});

test('the sidecar killed and its port held: every sidecar screen says so, and the program brings it back', async () => {
  const [first] = findProcesses('/tavrel', env.HOME);
  assert.ok(first, 'the sidecar');
  process.kill(first.pid, 'SIGKILL');
  // Its port held by something that answers nothing, so each start of the program fails and the
  // wait before the next one grows. The port is free once the killed one is gone (well before
  // the program's first start again, a second later).
  holder = createServer((s) => s.destroy());
  await waitFor(
    () =>
      new Promise((resolve) => {
        holder.once('error', () => resolve(false));
        holder.listen(9940, '127.0.0.1', () => resolve(true));
      }),
    { what: 'the sidecar port held', timeout: 900, interval: 20 },
  );

  const screens = ['/stats', '/replays', '/cinematics', '/xray', '/auto-observer', '/cameras', '/live'];
  for (const to of screens) {
    await go(to);
    // The program finds its port taken while its own sidecar cannot start there. Between two
    // starts the notice says for a moment that it started the sidecar again and waits: the
    // port's sentence is read whole in one look.
    await waitFor(
      async () => {
        const said = await notice();
        return said?.startsWith('Another program holds port 9940.') && /The sidecar cannot listen there\./.test(said);
      },
      { what: `the notice on ${to}`, timeout: 10000 },
    );
    if (to === '/stats') {
      assert.equal(await exists('[data-testid=stats-empty]'), false, 'no "No stats yet" while it is silent');
      screenshot('stats-sidecar-down');
    }
  }
  screenshot('live-sidecar-down');
  assert.match(d.output.text, /^\[sidecar\] ended unexpectedly: code none, signal 9$/m);
  assert.match(d.output.text, /^\[sidecar\] starting it again in \d+ s \(attempt [2-9]\)$/m);

  await new Promise((r) => holder.close(r));
  holder = null;
  await waitFor(() => sidecarAnswers(), { what: 'the sidecar back', timeout: 40000 });
  const [again] = findProcesses('/tavrel', env.HOME);
  assert.ok(again && again.pid !== first.pid, 'a new sidecar');
  await waitFor(async () => !(await exists('[data-testid=sidecar-notice]')), {
    what: 'the notice gone',
    timeout: 10000,
  });
  startFeed(['--match', '--loop', '--speed', '4']);
  await waitFor(async () => (await pill())?.startsWith('RECEIVING · de_mirage'), {
    what: 'receiving again',
    timeout: 20000,
  });
  stopFeed();
});

test("the sidecar started on a settings file cut short: the shell says it kept the file aside, in the operator's language, until dismissed", async () => {
  // Picks a language in the top bar's menu with the pointer, as the operator does.
  const chooseLanguage = async (name) => {
    await d.click('.topbar-lang');
    await d.click(`//button[contains(@class,'topbar-lang-item')][normalize-space()='${name}']`);
  };
  const banner = () => text('[data-testid=sidecar-kept-aside]');
  const store = join(env.XDG_CONFIG_HOME, 'mokrel', 'tavrel');
  assert.ok(existsSync(store), 'the sidecar store folder');
  const [first] = findProcesses('/tavrel', env.HOME);
  assert.ok(first, 'the sidecar');
  // A crash cut the settings file short; an earlier one is already kept aside.
  mkdirSync(store, { recursive: true });
  writeFileSync(join(store, 'settings.json.broken'), '{"xray":');
  writeFileSync(join(store, 'settings.json'), '{"cinematics": {"enabled": true, "inRo');
  process.kill(first.pid, 'SIGKILL');
  await waitFor(async () => (await banner()) !== null, { what: 'the kept-aside notice', timeout: 30000 });
  assert.equal(
    (await banner()).trim(),
    'The sidecar could not read settings.json and kept it as settings.json.broken-2; it started with the defaults, ' +
      'so the auto-observer, cinematics, x-ray and replay settings are as on a first start.',
  );
  assert.equal(readFileSync(join(store, 'settings.json.broken-2'), 'utf8'), '{"cinematics": {"enabled": true, "inRo');
  assert.match(d.output.text, /^\[sidecar\] ended unexpectedly: code none, signal 9$/m);
  await go('/cinematics');
  await waitFor(async () => !(await text('main.shell-content'))?.includes('Loading'), {
    what: 'the cinematics screen',
  });
  screenshot('kept-aside-en');
  for (const [name, want] of [
    [
      'Deutsch',
      'Der Sidecar konnte settings.json nicht lesen und hat die Datei als settings.json.broken-2 beiseitegelegt',
    ],
    ['Русский', 'Sidecar не смог прочитать settings.json и отложил его как settings.json.broken-2'],
  ]) {
    await chooseLanguage(name);
    await waitFor(async () => (await banner())?.includes(want), { what: `the notice in ${name}` });
    screenshot(`kept-aside-${name === 'Deutsch' ? 'de' : 'ru'}`);
  }
  await chooseLanguage('English');
  await waitFor(async () => (await banner())?.startsWith('The sidecar could not read'), {
    what: 'the notice in English',
  });
  // Dismissed, it stays away while this start's status is polled again, and after a reload.
  await d.click('[data-testid=sidecar-kept-aside] .banner-dismiss');
  await waitFor(async () => (await banner()) === null, { what: 'the notice dismissed' });
  await new Promise((r) => setTimeout(r, 6000));
  assert.equal(await banner(), null);
  await d.exec('location.reload()');
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the shell again' });
  await new Promise((r) => setTimeout(r, 6000));
  assert.equal(await banner(), null);
});

test('a new game-state port from Settings: the sidecar answers there and the feed arrives there', async () => {
  await go('/settings');
  const field = 'input[aria-label="Port"]';
  await waitFor(async () => (await d.exec(`return document.querySelector(arguments[0])?.value`, [field])) === '9940', {
    what: 'the port field',
  });
  const [win] = windowsNamed('^mokrel$');
  assert.ok(win, 'the main window');
  xdotool('windowactivate', '--sync', win);
  await d.exec(
    `const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: 'center' }); el.focus(); el.select(); return true;`,
    [field],
  );
  xdotool('type', '--delay', '30', '9942');
  xdotool('key', 'Return');

  const status = await waitFor(() => sidecarAnswers(9942), { what: 'the sidecar on 9942', timeout: 20000 });
  assert.equal(status.port, 9942);
  assert.equal(await sidecarAnswers(9940), null, 'nothing left on 9940');
  const [moved] = findProcesses('/tavrel', env.HOME);
  assert.equal(moved.env.TAVREL_PORT, '9942');
  assert.equal(JSON.parse(readFileSync(join(moved.env.MOKREL_SETTINGS_PATH), 'utf8')).gsiPort, 9942);
  assert.match(d.output.text, /^\[sidecar\] moving to port 9942$/m);

  startFeed(['--match', '--loop', '--speed', '4', '--port', '9942']);
  await go('/live');
  await waitFor(async () => (await texts('[data-side=CT] .live-player')).length === 5, {
    what: 'players from the new port',
    timeout: 20000,
  });
  await waitFor(async () => (await pill())?.startsWith('RECEIVING · de_mirage'), { what: 'receiving on 9942' });
  assert.equal(await exists('[data-testid=sidecar-notice]'), false);
  stopFeed();
});
