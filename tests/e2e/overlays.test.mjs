import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import http from 'node:http';
import { openApp, waitFor } from './lib/webdriver.mjs';
import { findProcesses, geometry, windowsNamed, xdotool } from './lib/procs.mjs';

let env;
let d;

// Child processes of the program in a mode ("--overlay" or "--toolkit").
function children(mode) {
  return findProcesses('/mokrel_desktop', env.HOME).filter((p) =>
    readFileSync(`/proc/${p.pid}/cmdline`, 'utf8').split('\0').includes(mode),
  );
}

// A stand-in for the desktop's default browser on PATH: it only writes down the address.
let opened;

before(async () => {
  ({ env, d } = await openApp({
    prepare: (e) => {
      const bin = join(e.HOME, 'bin');
      mkdirSync(bin, { recursive: true });
      opened = join(e.HOME, 'opened.txt');
      writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
      chmodSync(join(bin, 'xdg-open'), 0o755);
      e.PATH = `${bin}:${process.env.PATH}`;
    },
  }));
});

after(async () => {
  await d?.quit();
});

test('a slug has one overlay child at a time and the window covers the screen', async () => {
  assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'demo' }), { ok: true, value: null });
  const [first] = await waitFor(() => children('--overlay').length === 1 && children('--overlay'), {
    what: 'the overlay child',
  });
  const [id] = await waitFor(
    () => {
      const w = windowsNamed('^mokrel overlay · demo$');
      return w.length ? w : null;
    },
    { what: 'the overlay window' },
  );
  const g = geometry(id);
  const [w, h] = xdotool('getdisplaygeometry').split(' ').map(Number);
  assert.deepEqual([g.X, g.Y, g.WIDTH, g.HEIGHT], [0, 0, w, h]);
  const args = readFileSync(`/proc/${first.pid}/cmdline`, 'utf8').split('\0').filter(Boolean).slice(1);
  assert.deepEqual(args, ['--overlay', '--overlay-slug', 'demo', '--overlay-port', '9940']);

  assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'demo', port: 9940 }), { ok: true, value: null });
  await waitFor(
    () => {
      const now = children('--overlay');
      return now.length === 1 && now[0].pid !== first.pid;
    },
    { what: 'the old child to be replaced' },
  );
  assert.deepEqual(await d.invoke('is_hud_overlay_open', { slug: 'demo' }), { ok: true, value: true });

  assert.deepEqual(await d.invoke('close_hud_overlay', { slug: 'demo' }), { ok: true, value: null });
  assert.deepEqual(await d.invoke('is_hud_overlay_open', { slug: 'demo' }), { ok: true, value: false });
  await waitFor(() => children('--overlay').length === 0, { what: 'the overlay to end' });
});

// A stand-in for the sidecar's HUD page: it reports what the browser kept from an earlier
// run (IndexedDB, local storage), then stores a value of its own.
const STORAGE_PAGE = `<!doctype html><script>
const open = indexedDB.open('kept', 1);
open.onupgradeneeded = () => open.result.createObjectStore('kv');
open.onsuccess = () => {
  const tx = open.result.transaction('kv', 'readwrite');
  const get = tx.objectStore('kv').get('run');
  let idb = null;
  get.onsuccess = () => { idb = get.result ?? null; tx.objectStore('kv').put('earlier', 'run'); };
  tx.oncomplete = () => {
    const ls = localStorage.getItem('run');
    localStorage.setItem('run', 'earlier');
    fetch('/report', { method: 'POST', body: JSON.stringify({ idb, ls }) });
  };
};
</script>`;

test('overlay pages keep no storage from one overlay to the next', async () => {
  const reports = [];
  const server = http.createServer((req, res) => {
    if (req.method === 'POST' && req.url === '/report') {
      let body = '';
      req.on('data', (c) => (body += c));
      req.on('end', () => {
        reports.push(JSON.parse(body));
        res.end();
      });
      return;
    }
    res.writeHead(200, { 'content-type': 'text/html' });
    res.end(STORAGE_PAGE);
  });
  await new Promise((r) => server.listen(0, '127.0.0.1', r));
  const port = server.address().port;
  try {
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'kept', port }), { ok: true, value: null });
    await waitFor(() => reports.length === 1, { what: 'the first overlay page' });
    // Re-opening ends the first overlay process and starts a new one.
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'kept', port }), { ok: true, value: null });
    await waitFor(() => reports.length === 2, { what: 'the second overlay page' });
    assert.deepEqual(reports, [
      { idb: null, ls: null },
      { idb: null, ls: null },
    ]);
  } finally {
    await d.invoke('close_hud_overlay', { slug: 'kept' });
    server.close();
  }
});

// HUD pages that try to reach outside the overlay by script: sending the top window
// elsewhere (the lock keeps the page and opens nothing in the browser), and downloads, by a
// link's download attribute or an attachment reply, that would write into the operator's
// folders. Each page then goes to a page of its own origin, which the lock lets through: what
// it tried first was decided by then.
const HUD_PAGES = [
  { slug: 'nav', does: "top.location = 'https://example.com/from-a-hud';" },
  {
    slug: 'dl-link',
    does: `const a = document.createElement('a');
a.href = '/payload'; a.download = 'hud-download.txt';
document.body.appendChild(a); a.click();`,
  },
  { slug: 'dl-reply', does: "location.href = '/attachment';" },
];

// Every file under `dir` whose name holds `part`.
function filesNamed(dir, part) {
  return readdirSync(dir, { recursive: true }).filter((f) => String(f).includes(part));
}

for (const { slug, does } of HUD_PAGES) {
  test(`an overlay page (${slug}) opens nothing in the browser and downloads nothing`, async () => {
    let after = false;
    const server = http.createServer((req, res) => {
      if (req.url === '/after') after = true;
      if (req.url === '/payload' || req.url === '/attachment') {
        res.writeHead(200, {
          'content-type': 'application/octet-stream',
          'content-disposition': 'attachment; filename="hud-download.txt"',
        });
        return res.end('written by a HUD page');
      }
      res.writeHead(200, { 'content-type': 'text/html' });
      res.end(
        req.url === '/after'
          ? '<!doctype html>after'
          : `<!doctype html><body><script>${does}
setTimeout(() => { location.href = '/after'; }, 500);</script></body>`,
      );
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const port = server.address().port;
    try {
      assert.deepEqual(await d.invoke('open_hud_overlay', { slug, port }), { ok: true, value: null });
      await waitFor(() => after, { what: 'the overlay page to go on to its own page' });
      assert.equal(existsSync(opened) ? readFileSync(opened, 'utf8') : '', '');
      assert.deepEqual(filesNamed(env.HOME, 'hud-download'), []);
    } finally {
      await d.invoke('close_hud_overlay', { slug });
      server.close();
    }
  });
}

test('the toolkit opens once, and exiting leaves no child behind', async () => {
  await d.invoke('open_observer_toolkit', {});
  await waitFor(() => children('--toolkit').length === 1, { what: 'the toolkit' });
  await d.invoke('open_observer_toolkit', {});
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(children('--toolkit').length, 1);
  await d.invoke('open_hud_overlay', { slug: 'demo' });
  await waitFor(() => children('--overlay').length === 1, { what: 'an overlay' });

  await d.closeWindow();
  await waitFor(() => findProcesses('/mokrel_desktop', env.HOME).length === 0, { what: 'every process to end' });
  assert.equal(findProcesses('/tavrel', env.HOME).length, 0);
});
