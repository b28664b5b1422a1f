// Player cameras end to end: the operator creates a camera session for the active match on the
// cameras screen of the real binary (signed in to the real account stand-in, with the sidecar
// it starts). The players' camera pages, opened from the copied links in headless Chromium with
// a fake camera, publish to the relay; the program's tiles, whose web view has no peer
// connection, receive them through the host and show moving video on the X screen, and the
// same viewer module run in Chromium on that room shows them too. A player who leaves turns
// his tile back to waiting. Removing the cameras returns the screen to its empty view, lets
// the removed slots' pages and viewers go, and leaves the program no receiver's thread or
// socket.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, readlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, freshHome, waitFor } from './lib/webdriver.mjs';
import { findProcesses, geometry } from './lib/procs.mjs';
import { startAccount } from './lib/account.mjs';
import { appDataDir, startSignedIn, storeSignIn } from './lib/signedIn.mjs';
import { mainWindow, pageHelpers, screenshot } from './lib/page.mjs';
import { database } from './lib/database.mjs';
import { Chromium, viewerScript } from './lib/chromium.mjs';

const SHOTS = process.env.MOKREL_SCREENSHOTS;
const SIDECAR = 'http://127.0.0.1:9940';
let account;
let env;
let d;
let chrome;
let sidecar;
const pages = {}; // tab handles by Steam ID, and the viewer's
let links;

const { text, texts, clickOk, clickText } = pageHelpers(() => d);
const toastShown = (re) =>
  waitFor(
    () =>
      d.exec(
        `return [...document.querySelectorAll('.toast')].some((t) => new RegExp(arguments[0]).test(t.textContent))`,
        [re],
      ),
    { what: `a toast ${re}` },
  ).catch(async (e) => {
    throw new Error(`${e.message}; shown: ${JSON.stringify(await texts('.toast'))}`);
  });
const { execute: sql } = database(() => d);
const session = async () => (await fetch(`${SIDECAR}/cameras/session`)).json();

const PLAYERS = [
  ['p1', 'kestrel', '76561198047213650', 't-nord'],
  ['p2', 'Vantor Kid', '76561198047213651', 't-nord'],
  ['p3', 'brisk', '76561198047213652', 't-rav'],
  ['p4', 'ohmu', '76561198047213653', 't-rav'],
  ['p5', 'benched', '76561198047213654', 't-kite'],
];

// The namespace the test runs in has only a loopback interface, which the host's ICE agent
// (unlike Chromium with its loopback flag) does not gather on: a pair of virtual interfaces
// gives it a LAN address, as an operator's machine has.
function addLanAddress() {
  execFileSync('ip', ['link', 'add', 'lan0', 'type', 'veth', 'peer', 'name', 'lan1']);
  execFileSync('ip', ['addr', 'add', '10.255.0.1/24', 'dev', 'lan0']);
  execFileSync('ip', ['link', 'set', 'lan0', 'up']);
  execFileSync('ip', ['link', 'set', 'lan1', 'up']);
}

before(async () => {
  addLanAddress();
  account = await startAccount();
  const reg = await fetch(`${account.url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email: 'cams@example.org', password: 'broadcast night', handle: 'cam_op', device: 'app' }),
  });
  assert.equal(reg.status, 201, await reg.clone().text());
  const { accessToken, refreshToken } = await reg.json();
  env = freshHome();
  storeSignIn(env, { accessToken, refreshToken });
  mkdirSync(appDataDir(env), { recursive: true });
  writeFileSync(join(appDataDir(env), 'settings.json'), JSON.stringify({ activeMatchId: 'm-final' }));
  d = await startSignedIn(env);
  const now = Date.now();
  await sql(
    `INSERT INTO teams (id, name, tag, country, color, created_at, updated_at) VALUES
     ('t-nord', 'Nordlys Esports', 'NRD', 'NO', '#3b82f6', $1, $1), ('t-rav', 'Ravenhold', 'RVN', 'PL', '#f97316', $1, $1),
     ('t-kite', 'Kite Union', 'KTE', 'DE', '#10b981', $1, $1)`,
    [now],
  );
  for (const [id, nick, steam, team] of PLAYERS)
    await sql(
      `INSERT INTO players (id, nickname, steam_id, team_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5)`,
      [id, nick, steam, team, now],
    );
  await sql(
    `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, created_at, updated_at)
             VALUES ('m-final', 't-nord', 't-rav', 'bo3', '[]', 0, 0, $1, $1)`,
    [now],
  );
  chrome = await Chromium.start();
});

after(async () => {
  sidecar?.kill();
  await chrome?.quit();
  await d?.quit();
  await account?.stop();
});

// The program's own threads (by name) and its open sockets, from /proc.
function programUse() {
  const [program] = findProcesses('/mokrel_desktop', env.HOME);
  assert.ok(program, 'the program');
  const dir = `/proc/${program.pid}`;
  const threads = readdirSync(`${dir}/task`).map((t) => {
    try {
      return readFileSync(`${dir}/task/${t}/comm`, 'utf8').trim();
    } catch {
      return '';
    }
  });
  let sockets = 0;
  for (const fd of readdirSync(`${dir}/fd`)) {
    try {
      if (readlinkSync(`${dir}/fd/${fd}`).startsWith('socket:')) sockets++;
    } catch {
      /* closed meanwhile */
    }
  }
  return { threads, sockets };
}
let idleUse; // what the program used before any camera played

// One tile of the program's window as the X screen shows it: its pixels, as PPM bytes.
async function tilePixels(steamid) {
  const r = await d.exec(
    `const b = document.querySelector('.cam-tile[data-steamid="' + arguments[0] + '"]').getBoundingClientRect();
     return [b.left, b.top, b.width, b.height - 34].map(Math.round);`,
    [steamid],
  );
  const g = geometry(mainWindow());
  const crop = `${r[2]}x${r[3]}+${g.X + r[0]}+${g.Y + r[1]}`;
  return execFileSync('import', ['-window', 'root', '-crop', crop, '-depth', '8', 'ppm:-']);
}
const tileLive = (steamid) =>
  d.exec(
    `const t = document.querySelector('.cam-tile[data-steamid="' + arguments[0] + '"]');
     return !!t && t.classList.contains('live') && !!t.querySelector('img.cam-video[src^="blob:"]');`,
    [steamid],
  );
const tileWaiting = (steamid) =>
  d.exec(
    `const t = document.querySelector('.cam-tile[data-steamid="' + arguments[0] + '"]');
     return !!t && !t.classList.contains('live') && t.querySelector('.cam-placeholder span')?.textContent === 'Waiting for player…';`,
    [steamid],
  );

test("the operator creates cameras for the active match; the program's tiles wait for their players", async () => {
  await clickOk('a.sidebar-link[href="/cameras"]');
  await waitFor(async () => (await text('.cams-empty h2')) === 'No camera session', { what: 'the empty view' });
  // No game in the server: only the match button, as the primary one.
  assert.deepEqual(await texts('.cams-empty-actions .mokbtn'), ['Create cameras for the active match']);
  assert.equal(
    await d.exec(`return document.querySelector('.cams-empty-actions .mokbtn').classList.contains('primary')`),
    true,
  );
  screenshot('cameras-empty');
  await clickText('.cams-empty-actions .mokbtn', 'Create cameras for the active match');
  await toastShown('Session ready — 4 camera links created');
  await waitFor(async () => (await texts('.cam-tile')).length === 4, { what: 'four tiles' });
  // Slots in nickname order, the two teams mixed; groups in the order of their first slot.
  assert.deepEqual(await texts('.cams-group-name'), ['Ravenhold', 'Nordlys Esports']);
  assert.deepEqual(await texts('.cam-label'), ['brisk', 'ohmu', 'kestrel', 'Vantor Kid']);
  // The picker still offers the benched player under "Database".
  assert.deepEqual(await d.exec(`return [...document.querySelectorAll('.cams-select optgroup')].map((g) => g.label)`), [
    'Database',
  ]);
  // This web view has no peer connection of its own: the host receives the cameras.
  assert.equal(await d.exec('return typeof RTCPeerConnection'), 'undefined');
  assert.deepEqual(await texts('.cam-placeholder span'), Array(4).fill('Waiting for player…'));
  idleUse = programUse();

  const s = await session();
  assert.equal(s.room.server, 'http://127.0.0.1:9950');
  assert.match(s.room.roomId, /^[0-9a-f]{24}$/);
  assert.deepEqual(
    s.assignments.map((a) => a.label),
    ['brisk', 'kestrel', 'ohmu', 'Vantor Kid'],
  );
  for (const a of s.assignments) assert.match(a.slotId, /^[0-9a-f]{12}$/);
  assert.equal(s.delayMs, 0);

  // The delay: 2.4 typed gives 2 s, pushed to the sidecar.
  await d.type('.cams-delay-num', '2.4');
  await waitFor(async () => (await session()).delayMs === 2000, { what: 'the delay pushed' });
  assert.equal((await session()).room.token, s.room.token);

  // "Copy all links" puts one line per player on the clipboard, as the chat gets them.
  // A real click: the web view writes to the clipboard only on the operator's own gesture.
  await d.click(`//div[contains(@class, 'mokpagehead-right')]//button[normalize-space(.)='Copy all links']`);
  await toastShown('4 links copied — paste them in your chat');
  const pasted = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
  const lines = pasted.split('\n');
  assert.equal(lines.length, 4);
  assert.match(
    lines[3],
    /^Vantor Kid: http:\/\/127\.0\.0\.1:9950\/cam\/join\?room=[0-9a-f]+&token=[^&]+&slot=[0-9a-f]{12}&label=Vantor\+Kid$/,
  );
  links = Object.fromEntries(lines.map((l, i) => [s.assignments[i].steamid, l.slice(l.indexOf(': ') + 2)]));
});

test('two players publish from their links, and the viewer module shows their cameras moving', async () => {
  const [first, second] = ['76561198047213650', '76561198047213652'];
  pages.first = await chrome.tab(links[first]);
  await waitFor(() => chrome.exec(`return document.getElementById('status').dataset.state === 'waiting'`), {
    what: 'the first camera page ready',
  });
  assert.equal(await chrome.exec(`return document.querySelector('h1').textContent`), 'kestrel');
  pages.second = await chrome.tab(links[second]);
  await waitFor(() => chrome.exec(`return document.getElementById('status').dataset.state === 'waiting'`), {
    what: 'the second camera page ready',
  });

  // A page of the stand-in's own origin runs the viewer module on the session the sidecar holds.
  pages.viewer = await chrome.tab(`${account.url}/e2e-viewer`);
  assert.equal(await chrome.exec(await viewerScript()), true);
  const s = await session();
  // Tile 0 shows the first player, tile 1 the second.
  const feeds = [first, second]
    .map((steamid) => s.assignments.find((a) => a.steamid === steamid))
    .map((a) => ({ server: s.room.server, room: s.room.roomId, token: s.room.token, slot: a.slotId, label: a.label }));
  await chrome.exec(
    `const feeds = arguments[0];
     document.body.innerHTML = '';
     document.body.style.cssText = 'margin:0;background:#100e15;display:flex;gap:16px;padding:16px;font:14px sans-serif;color:#f3f1f7';
     const { startViewer, browserEnv } = window.__cameraViewer;
     window.__tiles = feeds.map((f) => {
       const box = document.createElement('figure');
       box.style.margin = '0';
       const v = document.createElement('video');
       v.muted = true; v.autoplay = true; v.playsInline = true; v.width = 560; v.height = 315; v.style.background = '#000';
       const cap = document.createElement('figcaption');
       cap.textContent = f.label;
       box.append(v, cap);
       document.body.append(box);
       const tile = { video: v, reports: [], frames: 0 };
       const count = () => { tile.frames++; v.requestVideoFrameCallback(count); };
       v.requestVideoFrameCallback(count);
       tile.viewer = startViewer(f, (stream) => {
         tile.reports.push(stream ? 'stream' : 'lost');
         v.srcObject = stream;
       }, browserEnv([]));
       return tile;
     });
     return true;`,
    [feeds],
  );
  const frames = () => chrome.exec(`return window.__tiles.map((t) => t.frames)`);
  await waitFor(async () => (await frames()).every((n) => n > 5), { what: 'frames on both tiles', timeout: 20000 });
  const before = await frames();
  await new Promise((r) => setTimeout(r, 1000));
  const later = await frames();
  for (const i of [0, 1]) assert.ok(later[i] > before[i] + 5, `tile ${i}: ${before[i]} → ${later[i]} frames`);
  assert.deepEqual(await chrome.exec(`return window.__tiles.map((t) => [t.video.videoWidth > 0, t.reports])`), [
    [true, ['stream']],
    [true, ['stream']],
  ]);

  if (SHOTS) writeFileSync(join(SHOTS, 'cameras-viewer-chromium.png'), await chrome.screenshot());
  for (const page of [pages.first, pages.second]) {
    await chrome.use(page);
    await waitFor(() => chrome.exec(`return document.getElementById('status').dataset.state === 'live'`), {
      what: 'the camera page on air',
    });
  }
  if (SHOTS) writeFileSync(join(SHOTS, 'cameras-publisher-chromium.png'), await chrome.screenshot());
  await chrome.use(pages.viewer);

  // The program's own tiles play both cameras, received by the host: live within 30 s, and
  // the picture on the X screen moves.
  for (const steamid of [first, second])
    await waitFor(() => tileLive(steamid), { what: `the program's tile of ${steamid} live`, timeout: 30000 });
  for (const steamid of [first, second]) {
    const a = await tilePixels(steamid);
    await new Promise((r) => setTimeout(r, 1000));
    const b = await tilePixels(steamid);
    assert.ok(a.length > 1000 && a.length === b.length, 'the same tile twice');
    assert.notDeepEqual(a, b, `the tile of ${steamid} moves`);
  }
  // The other two players have not come: their tiles wait.
  for (const steamid of ['76561198047213651', '76561198047213653']) assert.equal(await tileWaiting(steamid), true);
  screenshot('cameras');
});

test('a player who leaves turns his tile back to waiting, and plays again when he comes back, also after a reload', async () => {
  const first = '76561198047213650';
  await chrome.use(pages.first);
  await chrome.request('DELETE', `/session/${chrome.session}/window`);
  await waitFor(() => tileWaiting(first), { what: "the first player's tile waiting again", timeout: 30000 });
  await chrome.use(pages.viewer);
  await waitFor(() => chrome.exec(`return window.__tiles[0].reports.at(-1) === 'lost'`), {
    what: 'the Chromium viewer losing the first stream',
  });
  // The second camera plays on in the program.
  assert.equal(await tileLive('76561198047213652'), true);
  screenshot('cameras-player-left');

  pages.first = await chrome.tab(links[first]);
  await waitFor(() => tileLive(first), { what: "the first player's tile live again", timeout: 30000 });
  await chrome.use(pages.viewer);
  await waitFor(() => chrome.exec(`return window.__tiles[0].reports.at(-1) === 'stream'`), {
    what: 'the Chromium viewer playing the first stream again',
  });

  // The page loads anew: what the old page received is let go (the check after the removals
  // finds no receiver left), and the new page's tiles play again.
  await d.exec('location.reload(); return true;');
  for (const steamid of [first, '76561198047213652'])
    await waitFor(() => tileLive(steamid).catch(() => false), {
      what: `the tile of ${steamid} live after a reload`,
      timeout: 30000,
    });
});

test("removing the cameras returns to the empty view and lets the players' pages go", async () => {
  const first = '76561198047213650';
  await clickOk(`.cam-tile[data-steamid="${first}"] .cam-remove`);
  await waitFor(async () => (await texts('.cam-tile')).length === 3, { what: 'three tiles' });
  // The removed slot's viewer reports the loss; the other camera plays on.
  await waitFor(() => chrome.exec(`return window.__tiles[0].reports.at(-1) === 'lost'`), {
    what: 'the first viewer losing its stream',
  });
  const before = await chrome.exec(`return window.__tiles[1].frames`);
  await waitFor(async () => (await chrome.exec(`return window.__tiles[1].frames`)) > before + 2, {
    what: 'the second camera playing on',
  });
  await chrome.use(pages.first);
  await waitFor(() => chrome.exec(`return document.getElementById('status').dataset.state === 'refused'`), {
    what: 'the first page refused',
  });

  for (let n = 3; n > 0; n--) {
    await clickOk('.cam-tile .cam-remove');
    await waitFor(async () => (await texts('.cam-tile')).length === n - 1, { what: `${n - 1} tiles` });
  }
  await waitFor(async () => (await text('.cams-empty h2')) === 'No camera session', { what: 'the empty view again' });
  assert.equal(await d.exec(`return [...document.querySelectorAll('.mokpagehead-right .mokbtn')].length`), 0);
  const s = await session();
  assert.deepEqual(s.assignments, []);
  assert.ok(s.room, 'the room stays for a later camera');
  await chrome.use(pages.second);
  await waitFor(() => chrome.exec(`return document.getElementById('status').dataset.state === 'refused'`), {
    what: 'the second page refused',
  });
  // No receiver is left in the program: no thread beyond those it had before a camera played
  // (besides the one clock thread GStreamer keeps once started), no socket more. Idle pool
  // threads end a while after their last job.
  const left = () => {
    const now = programUse();
    const threads = now.threads.filter((t) => t !== 'GstSystemClock');
    return { ok: threads.length <= idleUse.threads.length && now.sockets <= idleUse.sockets, now };
  };
  await waitFor(() => left().ok, { what: 'the receivers gone', timeout: 60000 }).catch((e) => {
    const { now } = left();
    throw new Error(`${e.message}: ${JSON.stringify({ before: idleUse, now })}`);
  });
});

// The sidecar killed and started again on the same data folder, as a crash and a restart do;
// `before(folder)` may change its files first.
async function restartSidecar(before) {
  const [running] = findProcesses('/tavrel', env.HOME);
  assert.ok(running, 'the sidecar');
  process.kill(running.pid, 'SIGKILL');
  await waitFor(
    () =>
      fetch(`${SIDECAR}/status`).then(
        () => false,
        () => true,
      ),
    { what: 'the sidecar gone' },
  );
  before?.(join(running.env.MOKREL_MEDIA_DIR, 'tavrel'));
  sidecar = spawn(join(BUILD, 'bin', 'tavrel'), [], { env: { ...process.env, ...running.env }, stdio: 'ignore' });
  await waitFor(
    () =>
      fetch(`${SIDECAR}/status`).then(
        (r) => r.ok,
        () => false,
      ),
    { what: 'the new sidecar' },
  );
}

test('a restarted sidecar keeps the room; one that cannot read the session says to start again', async () => {
  const kept = await session();
  await restartSidecar();
  const back = await session();
  assert.deepEqual(back.room, kept.room);
  assert.equal(back.restore, 'kept');

  await restartSidecar((folder) => writeFileSync(join(folder, 'cameras.json'), '{"roomId": "r'));
  assert.equal((await session()).restore, 'lost');
  await clickOk('a.sidebar-link[href="/live"]');
  await clickOk('a.sidebar-link[href="/cameras"]');
  await waitFor(
    async () =>
      (await text('[data-testid=cams-restore-lost]'))?.trim() ===
      'The sidecar restarted and could not read the camera session: create a new one and send every player their new link.',
    { what: 'the lost session said' },
  );
  assert.equal(await text('.cams-empty h2'), 'No camera session');
  screenshot('cameras-restore-lost');
  // A new session is what the note asked for: it goes.
  await clickText('.cams-empty-actions .mokbtn', 'Create cameras for the active match');
  await waitFor(async () => (await texts('.cam-tile')).length === 4, { what: 'four new tiles' });
  assert.equal((await session()).restore, null);
  await clickOk('a.sidebar-link[href="/live"]');
  await clickOk('a.sidebar-link[href="/cameras"]');
  await waitFor(async () => (await texts('.cam-tile')).length === 4, { what: 'the tiles again' });
  assert.equal(await text('[data-testid=cams-restore-lost]'), null);
});
