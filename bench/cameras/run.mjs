// Twelve camera tiles at once: the real program's cameras screen plays a session of twelve
// players, received by the host, beside the same twelve feeds played by the viewer module in
// Chromium (one page, twelve videos). The players' camera pages publish from a third browser
// (headless Chromium with a fake camera, 1280×720). Over the measured window it prints the CPU
// time of each side (its whole process tree: for the program its web view's processes too) as
// a share of one core, and the resident memory of each tree at the end. Prints, asserts nothing.
//
// The budget for the program with twelve tiles: under 150% of one core and under 700 MiB
// resident, its web view included.
//
// Usage (inside scripts/isolated, with a display, after scripts/build): node bench/cameras/run.mjs [seconds]
import { execFileSync } from 'node:child_process';
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startAccount } from '../../tests/e2e/lib/account.mjs';
import { appDataDir, startSignedIn, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';
import { database } from '../../tests/e2e/lib/database.mjs';
import { Chromium, viewerScript } from '../../tests/e2e/lib/chromium.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';

const seconds = Number(process.argv[2] ?? 20);
const TILES = 12;
const TICK = 100; // clock ticks per second of /proc's times

// The host's ICE agent gathers on no loopback address: give the namespace a LAN address.
for (const args of [
  ['link', 'add', 'lan0', 'type', 'veth', 'peer', 'name', 'lan1'],
  ['addr', 'add', '10.255.0.1/24', 'dev', 'lan0'],
  ['link', 'set', 'lan0', 'up'],
  ['link', 'set', 'lan1', 'up'],
])
  execFileSync('ip', args);

// A process and its descendants.
function tree(root) {
  const parent = new Map();
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      parent.set(Number(p), Number(readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]));
    } catch {
      /* gone */
    }
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, pp] of parent) if (pp === out[i]) out.push(pid);
  return out;
}
// CPU ticks (user + system) and resident KiB of a process tree.
function use(root) {
  let ticks = 0;
  let rss = 0;
  for (const pid of tree(root)) {
    try {
      const f = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(f[11]) + Number(f[12]);
      rss += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1] ?? 0);
    } catch {
      /* gone */
    }
  }
  return { ticks, rss };
}

const account = await startAccount();
const reg = await fetch(`${account.url}/auth/register`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ email: 'bench@example.org', password: 'broadcast night', handle: 'bench', device: 'app' }),
});
const { accessToken, refreshToken } = await reg.json();
const env = freshHome();
storeSignIn(env, { accessToken, refreshToken });
mkdirSync(appDataDir(env), { recursive: true });
writeFileSync(join(appDataDir(env), 'settings.json'), JSON.stringify({ activeMatchId: 'm-bench' }));
const d = await startSignedIn(env);
let publishers;
let viewers;
try {
  const { execute: sql } = database(() => d);
  const now = Date.now();
  await sql(
    `INSERT INTO teams (id, name, tag, country, color, created_at, updated_at) VALUES
     ('t-a', 'Nordlys Esports', 'NRD', 'NO', '#3b82f6', $1, $1), ('t-b', 'Ravenhold', 'RVN', 'PL', '#f97316', $1, $1)`,
    [now],
  );
  for (let i = 0; i < TILES; i++)
    await sql(
      `INSERT INTO players (id, nickname, steam_id, team_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5)`,
      [
        `p${i}`,
        `player ${String(i).padStart(2, '0')}`,
        String(76561198047213600n + BigInt(i)),
        i % 2 ? 't-b' : 't-a',
        now,
      ],
    );
  await sql(
    `INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, score_a, score_b, created_at, updated_at)
     VALUES ('m-bench', 't-a', 't-b', 'bo3', '[]', 0, 0, $1, $1)`,
    [now],
  );
  await d.exec(`document.querySelector('a.sidebar-link[href="/cameras"]').click(); return true;`);
  await waitFor(() => d.exec(`return !!document.querySelector('.cams-empty-actions .mokbtn')`), {
    what: 'the empty view',
  });
  await d.exec(`document.querySelector('.cams-empty-actions .mokbtn').click(); return true;`);
  await waitFor(async () => (await d.exec(`return document.querySelectorAll('.cam-tile').length`)) === TILES, {
    what: `${TILES} tiles`,
  });
  const s = await (await fetch('http://127.0.0.1:9940/cameras/session')).json();
  const link = (a) =>
    `${s.room.server}/cam/join?${new URLSearchParams({ room: s.room.roomId, token: s.room.token, slot: a.slotId, label: a.label })}`;

  publishers = await Chromium.start();
  for (const a of s.assignments) await publishers.tab(link(a));
  viewers = await Chromium.start();
  await viewers.go(`${account.url}/e2e-viewer`);
  await viewers.exec(await viewerScript());
  await viewers.exec(
    `const { startViewer, browserEnv } = window.__cameraViewer;
     document.body.innerHTML = '';
     document.body.style.cssText = 'margin:0;display:grid;grid-template-columns:repeat(4,300px);gap:8px';
     window.__tiles = arguments[0].map((f) => {
       const v = document.createElement('video');
       v.muted = true; v.autoplay = true; v.playsInline = true; v.width = 300; v.height = 169;
       document.body.append(v);
       const tile = { frames: 0 };
       const count = () => { tile.frames++; v.requestVideoFrameCallback(count); };
       v.requestVideoFrameCallback(count);
       startViewer(f, (stream) => { v.srcObject = stream; }, browserEnv([]));
       return tile;
     });
     return true;`,
    [s.assignments.map((a) => ({ server: s.room.server, room: s.room.roomId, token: s.room.token, slot: a.slotId }))],
  );
  await waitFor(
    async () => (await d.exec(`return document.querySelectorAll('.cam-tile.live img.cam-video').length`)) === TILES,
    { what: `${TILES} live tiles in the program`, timeout: 120000 },
  );
  await waitFor(
    async () => (await viewers.exec(`return window.__tiles.filter((t) => t.frames > 10).length`)) === TILES,
    {
      what: `${TILES} playing videos in Chromium`,
      timeout: 120000,
    },
  );

  const [program] = findProcesses('/mokrel_desktop', env.HOME);
  const chromiumRoot = viewers.proc.pid; // chromedriver, and the browser under it
  // Pictures the program's tiles show, counted by their image loads.
  // Pictures the program's tiles receive from the host, and those they show (an image
  // replaced before it loaded never shows).
  await d.exec(
    `window.__shown = 0;
     window.__received = 0;
     for (const img of document.querySelectorAll('.cam-tile img.cam-video')) img.addEventListener('load', () => window.__shown++);
     const fetchOf = window.fetch;
     window.fetch = (...args) => {
       const p = fetchOf(...args);
       if (String(args[0]).startsWith('/__camera/')) p.then((r) => r.ok && window.__received++, () => {});
       return p;
     };
     return true;`,
  );
  const framesBefore = await viewers.exec(`return window.__tiles.reduce((n, t) => n + t.frames, 0)`);
  const p0 = use(program.pid);
  const c0 = use(chromiumRoot);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const p1 = use(program.pid);
  const c1 = use(chromiumRoot);
  const [shown, received] = await d.exec(`return [window.__shown, window.__received]`);
  const framesAfter = await viewers.exec(`return window.__tiles.reduce((n, t) => n + t.frames, 0)`);
  const core = (a, b) => `${((100 * (b.ticks - a.ticks)) / TICK / seconds).toFixed(0)}% of one core`;
  const mib = (u) => `${(u.rss / 1024).toFixed(0)} MiB resident`;
  console.log(
    `bench cameras: program, ${TILES} tiles: ${core(p0, p1)}, ${mib(p1)}, ${(received / seconds / TILES).toFixed(1)} pictures/s received and ${(shown / seconds / TILES).toFixed(1)} shown per tile`,
  );
  console.log(
    `bench cameras: Chromium, ${TILES} viewers: ${core(c0, c1)}, ${mib(c1)}, ${((framesAfter - framesBefore) / seconds / TILES).toFixed(1)} frames/s per video`,
  );
  console.log('bench cameras: budget for the program: under 150% of one core, under 700 MiB resident');
} finally {
  await viewers?.quit();
  await publishers?.quit();
  await d.quit();
  await account.stop();
}
