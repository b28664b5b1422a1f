import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openApp, waitFor } from './lib/webdriver.mjs';
import { findProcesses } from './lib/procs.mjs';

let env;
let d;

// What an import cut short by a crash leaves in the HUD staging area: the old copy moved
// aside (its HUD folder gone), the operator's media on its way, the half-built new copy and a
// byte import's package. The start-up puts the first two back and removes the rest.
const id = '0190a8e4-7d2b-7c3e-9f00-1234567890ab';
const hudRoot = (e) => join(e.XDG_CONFIG_HOME, 'mokrel', 'huds');
function leaveCrashedImport(e) {
  const tmp = join(hudRoot(e), '_tmp');
  const put = (rel, text) => {
    mkdirSync(join(tmp, rel, '..'), { recursive: true });
    writeFileSync(join(tmp, rel), text);
  };
  put(`demo.${id}.old/index.html`, 'v1');
  put(`demo.${id}.media/clip.png`, 'operator media');
  put(`demo.${id}.new/index.html`, 'v2, unfinished');
  put(`${id}.zip`, 'PK');
}

before(async () => {
  ({ env, d } = await openApp({ prepare: leaveCrashedImport }));
});

test('start-up puts back what a crashed HUD import left and clears the staging area', () => {
  assert.equal(readFileSync(join(hudRoot(env), 'demo', 'index.html'), 'utf8'), 'v1');
  assert.equal(readFileSync(join(hudRoot(env), 'demo', '_media', 'clip.png'), 'utf8'), 'operator media');
  assert.deepEqual(readdirSync(join(hudRoot(env), '_tmp')), []);
});

after(async () => {
  await d?.quit();
});

test('the main window has the embedded front end at its configured size', async () => {
  // The embedded front end; a signed-out start may already have gone on to /login.
  assert.match(await d.url(), /^app:\/\/localhost\/(login)?$/);
  const size = await d.exec('return [window.innerWidth, window.innerHeight]');
  assert.deepEqual(size, [1400, 880]);
});

test('the embedded front end boots into the sign-in frame when nobody is signed in', async () => {
  await waitFor(
    () => d.exec(`return location.pathname === '/login' && !!document.querySelector('.auth-shell .winctl')`),
    {
      what: 'the sign-in frame',
    },
  );
});

test('gsi_port answers 9940 whatever it is given', async () => {
  assert.deepEqual(await d.invoke('gsi_port'), { ok: true, value: 9940 });
  assert.deepEqual(await d.invoke('gsi_port', { anything: [1, 2] }), { ok: true, value: 9940 });
});

test('dispatcher errors reach the page with their exact texts', async () => {
  const cases = [
    ['gsi_Port', {}, 'Command gsi_Port not found'],
    ['install_gsi_cfg', { cs2CfgDir: '/nowhere' }, 'command install_gsi_cfg missing required key port'],
    ['import_hud_bytes', { Bytes: [1] }, 'command import_hud_bytes missing required key bytes'],
    [
      'import_hud_bytes',
      { bytes: [80, 75, 256] },
      'invalid args `bytes` for command `import_hud_bytes`: invalid value: integer `256`, expected u8',
    ],
    [
      'open_hud_overlay',
      { slug: 'x', port: 70000 },
      'invalid args `port` for command `open_hud_overlay`: invalid value: integer `70000`, expected u16',
    ],
  ];
  for (const [cmd, args, text] of cases) {
    assert.deepEqual(await d.invoke(cmd, args), { ok: false, value: text }, cmd);
  }
  const raw = await d.execAsync(
    `const done = arguments[0];
     window.__mokrel.invoke('import_hud_bytes', new Uint8Array([1, 2])).then(
       (v) => done({ ok: true, value: v }), (e) => done({ ok: false, value: e }));`,
  );
  assert.deepEqual(raw, {
    ok: false,
    value: 'command import_hud_bytes expected a value for key bytes but the IPC call used a bytes payload',
  });
});

test('large byte arrays decode like small ones', async () => {
  const big = await d.execAsync(
    `const done = arguments[0];
     const bytes = Array.from({ length: 300000 }, (_, i) => i % 256);
     const bad = bytes.slice(); bad[250000] = 256;
     const run = (b) => window.__mokrel.invoke('import_hud_bytes', { bytes: b })
       .then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, value: e }));
     Promise.all([run(bytes), run(bad), run(new Uint8Array(bytes))]).then(done);`,
  );
  // Well-formed bytes reach the import (which refuses them as no zip, with its code); a bad
  // element is refused by the argument decoding in its usual words.
  assert.equal(big[0].ok, false);
  assert.equal(big[0].value.code, 'hud.invalid_zip');
  assert.doesNotMatch(big[0].value.error, /invalid args/);
  assert.deepEqual(big[2].value, big[0].value);
  assert.equal(
    big[1].value,
    'invalid args `bytes` for command `import_hud_bytes`: invalid value: integer `256`, expected u8',
  );
});

// Byte arguments as the page holds them: a blob, a file from disk (what a drop gives), a typed
// array; large ones travel in pieces side by side. Each reaches the command whole: the media
// file written from it holds exactly its bytes.
test('blobs, files and typed arrays reach a command whole, in pieces when large', async () => {
  const pattern = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + (i >> 13)) & 255);
  const big = 20 * 1024 * 1024 - 3; // under the media cap, two and a half pieces
  const onDisk = join(env.HOME, 'dropped.bin');
  writeFileSync(onDisk, pattern(big));
  await d.exec(
    `const i = document.createElement('input'); i.type = 'file'; i.id = 'pick'; document.body.appendChild(i); return 1;`,
  );
  await d.type('#pick', onDisk);
  const sent = await d.execAsync(
    `const [big, done] = arguments;
     const pattern = (n) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + (i >> 13)) & 255);
     const cases = {
       blob: new Blob([pattern(big)]),
       file: document.getElementById('pick').files[0],
       typed: pattern(big),
       small: new Blob([pattern(5)]),
       empty: new Blob([]),
     };
     const up = (bytes) => window.__mokrel.invoke('upload_hud_media', { slug: 'demo', bytes, ext: 'bin' })
       .then((v) => ({ ok: true, value: v }), (e) => ({ ok: false, value: e }));
     Promise.all(Object.entries(cases).map(([k, v]) => up(v).then((r) => [k, r]))).then((rs) => {
       document.getElementById('pick').remove();
       done(Object.fromEntries(rs));
     });`,
    [big],
  );
  const sizes = { blob: big, file: big, typed: big, small: 5, empty: 0 };
  for (const [what, size] of Object.entries(sizes)) {
    assert.equal(sent[what].ok, true, `${what}: ${sent[what].value}`);
    const file = join(hudRoot(env), 'demo', '_media', sent[what].value.split('/').pop());
    assert.ok(Buffer.from(pattern(size)).equals(readFileSync(file)), `${what}: the file holds the bytes sent`);
  }
});

test('the sidecar runs with the three paths and its output is prefixed', async () => {
  const [sidecar] = await waitFor(
    () => {
      const p = findProcesses('/tavrel', env.HOME);
      return p.length ? p : null;
    },
    { what: 'the sidecar' },
  );
  const appData = join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop');
  assert.equal(sidecar.env.MOKREL_DB_PATH, join(appData, 'mokrel.db'));
  assert.equal(sidecar.env.MOKREL_SETTINGS_PATH, join(appData, 'settings.json'));
  assert.equal(sidecar.env.MOKREL_MEDIA_DIR, join(env.XDG_CONFIG_HOME, 'mokrel'));
  assert.equal(sidecar.env.MOKREL_GSI_TOKEN, 'vintor');
  await waitFor(() => /^\[sidecar\] ready$/m.test(d.output.text), { what: 'the sidecar line' });
});

test('the sidecar takes game posts with the token the cfg carries, and only those', async () => {
  const post = (token) =>
    fetch('http://127.0.0.1:9940/gsi', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ provider: { name: 'Counter-Strike 2', appid: 730 }, auth: { token } }),
    }).then((r) => r.status);
  assert.equal(await post('vintor'), 200);
  assert.notEqual(await post('guess'), 200);
});

test('a message without the session key is refused without effect', async () => {
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  await d.exec(
    `window.webkit.messageHandlers.mokrel.postMessage(JSON.stringify(
       { key: 'guess', id: 424242, cmd: 'append_app_log', args: { line: 'forged' } }));`,
  );
  await new Promise((r) => setTimeout(r, 500));
  assert.ok(!existsSync(log) || !readFileSync(log, 'utf8').includes('forged'));
});

test('asset:// serves the data folder and nothing outside it', async () => {
  const data = join(env.XDG_CONFIG_HOME, 'mokrel');
  mkdirSync(join(data, 'avatars'), { recursive: true });
  writeFileSync(
    join(data, 'avatars', 'a.png'),
    Buffer.from(
      'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=',
      'base64',
    ),
  );
  writeFileSync(join(env.HOME, 'secret.txt'), 'secret');
  symlinkSync(join(env.HOME, 'secret.txt'), join(data, 'avatars', 'link.png'));
  // The page shows stored images through the scheme, so load them as images do.
  const status = (path) =>
    d.execAsync(
      `const done = arguments[1];
       const img = new Image();
       img.onload = () => done(200);
       img.onerror = () => done(-1);
       img.src = 'asset://localhost' + arguments[0];`,
      [path],
    );
  const enc = (p) => p.split('/').map(encodeURIComponent).join('/');
  assert.equal(await status(enc(join(data, 'avatars', 'a.png'))), 200);
  for (const bad of [
    enc(join(data, 'avatars')) + '/%2e%2e/%2e%2e/secret.txt',
    enc(join(data, 'avatars', 'link.png')),
    enc(join(data, 'avatars')) + '/a%00.png',
    enc(join(env.HOME, 'secret.txt')),
  ]) {
    assert.notEqual(await status(bad), 200, bad);
  }
});

test('the front end is served with a content-security policy', async () => {
  const csp = await d.execAsync(
    `const done = arguments[0];
     fetch('app://localhost/index.html').then((r) => done(r.headers.get('content-security-policy')));`,
  );
  assert.match(csp, /default-src 'self'/);
  // The sidecar on whatever loopback port the operator gives it, no other host.
  assert.match(csp, /connect-src[^;]*http:\/\/127\.0\.0\.1:\* ws:\/\/127\.0\.0\.1:\*/);
});

test('closing the window stops the sidecar plainly', async () => {
  const before = findProcesses('/tavrel', env.HOME);
  assert.equal(before.length, 1);
  await d.closeWindow();
  await waitFor(() => findProcesses('/tavrel', env.HOME).length === 0, { what: 'the sidecar to end' });
  await waitFor(() => findProcesses('/mokrel_desktop', env.HOME).length === 0, { what: 'the program to end' });
  // Asked to stop, it stops: no kill, nothing that reads as a crash.
  await waitFor(() => /^\[sidecar\] stopped$/m.test(d.output.text), { what: 'the plain stop line' });
  assert.doesNotMatch(d.output.text, /signal 9|killed|unexpectedly/);
});
