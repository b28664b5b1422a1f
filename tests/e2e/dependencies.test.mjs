// What the program says about what it depends on, in the real binary: the sidecar stopped
// (SIGSTOP) and, apart, its port held by a listener that never answers, named on every sidecar
// screen and on the dashboard; the game-state port moved without a reinstall, the cfg out of
// date in Settings and the banner after the operator comes back; the open overlay and toolkit
// reopened on the new port; and a settings.json that is not JSON, or has members of the wrong
// type, said in Settings while the screens still work.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { findProcesses, windowsNamed, xdotool } from './lib/procs.mjs';
import { appDataDir, CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';

let run; // { env, d, account } of the program now running
let feed;
let holder;

const { text, exists, clickOk, go } = pageHelpers(() => run.d);
const notice = () => text('[data-testid=sidecar-notice]');
const SIDECAR_SCREENS = ['/stats', '/replays', '/cinematics', '/xray', '/auto-observer', '/cameras', '/live', '/'];

// Steam found through ~/.steam/registry.vdf and the game in its library, so CS2 is detected.
function fakeGame(env) {
  const steam = join(env.HOME, '.local/share/Steam');
  mkdirSync(join(env.HOME, '.steam'), { recursive: true });
  writeFileSync(
    join(env.HOME, '.steam/registry.vdf'),
    '"Registry"\n{\n\t"HKCU"\n\t{\n\t\t"Software"\n\t\t{\n\t\t\t"Valve"\n\t\t\t{\n' +
      `\t\t\t\t"Steam"\n\t\t\t\t{\n\t\t\t\t\t"SteamPath"\t\t"${steam}"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n`,
  );
  const game = join(steam, 'steamapps/common/Counter-Strike Global Offensive');
  mkdirSync(join(game, 'game/csgo/cfg'), { recursive: true });
  mkdirSync(join(game, 'game/bin/win64'), { recursive: true });
  writeFileSync(join(game, 'game/bin/win64/cs2.exe'), '');
  return join(game, 'game/csgo/cfg');
}

async function start(prepare) {
  run = await openSignedIn({ user: CASTER, prepare });
}
async function stop() {
  await run?.d?.quit();
  await run?.account?.close();
  run = null;
}

function children(mode) {
  return findProcesses('/mokrel_desktop', run.env.HOME).filter((p) =>
    readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0').includes(mode),
  );
}
const argsOf = (p) => readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1);

function startFeed(args) {
  feed?.kill();
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), args, { stdio: 'ignore' });
}

// Holds 127.0.0.1:port with a listener that takes each connection and never answers.
function hold(port) {
  const open = [];
  const server = createServer((s) => open.push(s));
  return new Promise((resolve) => {
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () =>
      resolve({
        close: () =>
          new Promise((r) => {
            for (const s of open) s.destroy();
            server.close(r);
          }),
      }),
    );
  });
}

// `selector` scrolled to the middle of the screen, after the sections' fade-in has ended.
async function settled(selector) {
  await run.d.exec(`document.querySelector(arguments[0])?.scrollIntoView({ block: 'center' }); return true;`, [
    selector,
  ]);
  await new Promise((r) => setTimeout(r, 1500));
}

// Every sidecar screen and the dashboard show the notice whose first line is `title`.
async function noticeEverywhere(title, detail, shot, chip) {
  for (const to of SIDECAR_SCREENS) {
    await go(to);
    await waitFor(async () => (await notice())?.startsWith(title), { what: `"${title}" on ${to}`, timeout: 10000 });
    assert.match(await notice(), detail, to);
    if (to === '/stats' || to === '/') screenshot(`${shot}-${to === '/' ? 'dashboard' : 'stats'}`);
  }
  // The dashboard's chip is worded as the notice beside it.
  assert.match((await text('[data-testid=health-sidecar]')) ?? '', chip);
}

before(async () => {
  await start((env) => fakeGame(env));
});

after(async () => {
  feed?.kill();
  await holder?.close();
  await stop();
});

test('the sidecar stopped: every sidecar screen and the dashboard say it does not answer', async () => {
  const [sidecar] = await waitFor(() => findProcesses('/tavrel', run.env.HOME), { what: 'the sidecar' });
  await go('/');
  await waitFor(async () => /answers on 9940/.test((await text('[data-testid=health-sidecar]')) ?? ''), {
    what: 'the dashboard saying it answers',
  });
  process.kill(sidecar.pid, 'SIGSTOP');
  try {
    await noticeEverywhere(
      'The sidecar does not answer.',
      /It is running but gave no answer in time/,
      'stopped',
      /no answer on 9940/,
    );
  } finally {
    process.kill(sidecar.pid, 'SIGCONT');
  }
  await waitFor(async () => !(await exists('[data-testid=sidecar-notice]')), {
    what: 'the notice gone',
    timeout: 15000,
  });
});

test('its port held by a listener that never answers: every screen names the port', async () => {
  const [sidecar] = findProcesses('/tavrel', run.env.HOME);
  process.kill(sidecar.pid, 'SIGKILL');
  holder = await waitFor(() => hold(9940), { what: 'the port held', timeout: 900, interval: 20 });
  await noticeEverywhere(
    'Another program holds port 9940.',
    /The sidecar cannot listen there/,
    'held',
    /port 9940 held by another program/,
  );
  await holder.close();
  holder = null;
  await waitFor(async () => !(await exists('[data-testid=sidecar-notice]')), {
    what: 'the notice gone once the sidecar is back',
    timeout: 45000,
  });
});

test('a port change left without Reinstall: Settings and the banner say the files are out of date, the overlay and toolkit follow the port', async () => {
  await go('/settings');
  await clickOk('[data-action=install-gsi]');
  await clickOk('[data-action=install-bridge]');
  await waitFor(async () => (await text('.settings-badge.ok')) !== null, { what: 'installed files' });
  // The overlay and the toolkit are open on the old port.
  assert.deepEqual(await run.d.invoke('open_observer_toolkit', {}), { ok: true, value: null });
  assert.deepEqual(await run.d.invoke('open_hud_overlay', { slug: 'demo', port: 9940 }), { ok: true, value: null });
  await waitFor(() => children('--toolkit').length === 1 && children('--overlay').length === 1, { what: 'both open' });

  const field = 'input[aria-label="Port"]';
  const [win] = windowsNamed('^mokrel$');
  xdotool('windowactivate', '--sync', win);
  await run.d.exec(
    `const el = document.querySelector(arguments[0]); el.scrollIntoView({ block: 'center' }); el.focus(); el.select(); return true;`,
    [field],
  );
  xdotool('type', '--delay', '30', '9942');
  xdotool('key', 'Return');
  await waitFor(async () => (await text('.settings-notice'))?.includes('still use port 9940'), { what: 'the offer' });

  // Both children follow the sidecar to the new port.
  await waitFor(
    () =>
      children('--toolkit').some((p) => argsOf(p).join(' ').includes('--toolkit-port 9942')) &&
      children('--overlay').some((p) => argsOf(p).join(' ').includes('--overlay-port 9942')),
    { what: 'the overlay and toolkit on 9942', timeout: 20000 },
  );

  // Away without Reinstall, and back.
  await go('/');
  await waitFor(async () => /out of date/.test((await text('[data-testid=health-files]')) ?? ''), {
    what: 'the dashboard saying the files are out of date',
  });
  await go('/settings');
  await waitFor(
    async () => (await text('[data-testid=stale-offer]'))?.includes('still use port 9940, the settings say 9942'),
    {
      what: 'the out-of-date offer after coming back',
    },
  );
  assert.match(
    await text('[data-testid=health-text]'),
    /^Out of date: GSI config, mirv script still send the game to port 9940, the settings say 9942\./,
  );
  assert.ok((await text('.settings-screen'))?.includes('Out of date (port 9940)'));
  await settled('[data-testid=stale-offer]');
  // The main window raised over the overlay and the toolkit.
  xdotool('windowraise', win);
  await new Promise((r) => setTimeout(r, 500));
  screenshot('settings-out-of-date');

  // The game on the new port: the toolkit shows it.
  startFeed(['--match', '--loop', '--speed', '4', '--port', '9942']);
  const sidecarState = () =>
    fetch('http://127.0.0.1:9942/status').then(
      (r) => r.json(),
      () => null,
    );
  await waitFor(
    async () => (await sidecarState())?.game?.map === 'de_mirage' && (await sidecarState()).subscribers >= 1,
    {
      what: 'the game arriving on 9942 with the toolkit subscribed',
      timeout: 20000,
    },
  );
  const [toolkitWin] = windowsNamed('^mokrel — Observer Toolkit$');
  assert.ok(toolkitWin, 'the toolkit window');
  xdotool('windowraise', toolkitWin);
  await new Promise((r) => setTimeout(r, 3000)); // a few posts drawn
  screenshot('toolkit-on-9942');
  xdotool('windowraise', win);
  feed.kill();
  feed = null;

  // Reinstall: the files say the new port, and the notice goes.
  await clickOk('[data-testid=stale-offer] button');
  await waitFor(async () => !(await exists('[data-testid=stale-offer]')), { what: 'the offer gone' });
  await run.d.invoke('close_hud_overlay', { slug: 'demo' });
});

test('a settings.json that is not JSON: Settings says so, Auto Observer works, and defaults can be started from', async () => {
  await stop();
  await start((env) => {
    fakeGame(env);
    writeFileSync(join(appDataDir(env), 'settings.json'), '{"gsiPort": 9940, "launchWidth": 1920,');
  });
  await go('/auto-observer');
  await waitFor(async () => (await text('.feature-hero')) !== null, { what: 'the observer screen' });
  screenshot('autoobserver-unreadable-settings');
  await go('/settings');
  await waitFor(
    async () => (await text('[data-testid=settings-unreadable]'))?.includes('settings.json could not be read'),
    {
      what: 'the unreadable notice',
    },
  );
  assert.equal(await exists('.settings-body'), true);
  await settled('[data-testid=settings-unreadable]');
  screenshot('settings-unreadable');
  await clickOk('[data-testid=settings-unreadable] button');
  await waitFor(async () => !(await exists('[data-testid=settings-unreadable]')), { what: 'the notice gone' });
  const kept = readFileSync(join(appDataDir(run.env), 'settings.json.unreadable-1'), 'utf8');
  assert.equal(kept, '{"gsiPort": 9940, "launchWidth": 1920,');
});

test('wrong-typed members: Settings names them and keeps working', async () => {
  await stop();
  await start((env) => {
    fakeGame(env);
    writeFileSync(
      join(appDataDir(env), 'settings.json'),
      JSON.stringify({ gsiPort: '9940', launchWindowed: 'yes', activeMaps: 'de_nuke', observerEngine: 'classic' }),
    );
  });
  await go('/auto-observer');
  await waitFor(async () => (await text('.feature-hero')) !== null, { what: 'the observer screen' });
  await go('/settings');
  await waitFor(
    async () => (await text('[data-testid=settings-wrong-typed]'))?.includes('gsiPort, launchWindowed, activeMaps'),
    { what: 'the wrong-typed notice' },
  );
  assert.equal(await exists('.settings-body'), true);
  await settled('[data-testid=settings-wrong-typed]');
  screenshot('settings-wrong-typed');
});

test("the game-state port set by hand to the memory reader's: Settings says the sidecar cannot listen, with the next try", async () => {
  await stop();
  await start((env) => {
    fakeGame(env);
    writeFileSync(join(appDataDir(env), 'settings.json'), JSON.stringify({ gsiPort: 9941 }));
  });
  await go('/settings');
  await waitFor(
    async () => (await notice())?.startsWith("The sidecar cannot listen on port 9941 or on the memory reader's port."),
    { what: 'the cannot-listen notice in Settings', timeout: 20000 },
  );
  assert.match(await notice(), /the game-state port is the memory reader's own/);
  await waitFor(async () => /Next try in \d+ s\./.test((await notice()) ?? ''), {
    what: 'the wait before the next try',
    timeout: 20000,
  });
  await settled('[data-testid=sidecar-notice]');
  screenshot('settings-cannot-listen');
});
