// HUD install benchmark in the real program: a package of almost 100 MB installed on the
// library screen by its path (the file dialog) and by a real drop (dragged with the X pointer
// from another program's window; the host hands the page the dropped file's path), the native
// import alone beside them, and the native round trip the page sees while a drop runs.
// Usage (with a display): node bench/huds/drop.mjs [runs]   — prints figures, asserts nothing.
import { execFileSync } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';
import { zipFiles } from '../../web/scripts/zip.mjs';
import { dragTo, openDragSource, screenPoint } from '../../tests/e2e/lib/drag.mjs';
import { windowsNamed, xdotool } from '../../tests/e2e/lib/procs.mjs';

const runs = Number(process.argv[2] ?? 3);
const CAP = 104857600;

const env = freshHome();
storeSignIn(env);
const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
const d = await Driver.start(env);
try {
  await d.newSession();
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
  await d.exec(`document.querySelector('a.sidebar-link[href="/huds"]').click(); return true;`);
  await waitFor(() => d.exec(`return !!document.querySelector('.huds-drop')`), { what: 'the HUD library' });

  // Stored, incompressible: the package is as large on the wire as on disk.
  const manifest = JSON.stringify({ slug: 'big', name: 'Big', version: '1.0.0' });
  const head = zipFiles(
    [
      ['manifest.json', manifest],
      ['index.html', '<!doctype html>'],
      ['media.bin', Buffer.alloc(0)],
    ],
    { store: true },
  ).length;
  const pkg = zipFiles(
    [
      ['manifest.json', manifest],
      ['index.html', '<!doctype html>'],
      ['media.bin', randomBytes(CAP - head - 64)],
    ],
    { store: true },
  );
  const zipPath = join(env.HOME, 'big.zip');
  writeFileSync(zipPath, pkg);

  // Both routes through the library screen, timed alike: from the drop zone turning busy (the
  // install starts) until it is idle again (the HUD installed and listed). By path: the file
  // dialog, the path typed and Return pressed; by drop: dragged with the X pointer from our
  // drag source onto the drop zone. Native round trips are timed while each drop runs.
  await d.exec(
    `const zone = document.querySelector('.huds-drop');
     const b = (window.__bench = { spans: [], since: null, rtt: [], running: true });
     new MutationObserver(() => {
       const busy = zone.classList.contains('is-busy');
       if (busy && b.since === null) b.since = performance.now();
       else if (!busy && b.since !== null) { b.spans.push(performance.now() - b.since); b.since = null; }
     }).observe(zone, { attributes: true, attributeFilter: ['class'] });
     (async () => {
       while (b.running) {
         const s = performance.now();
         await window.__mokrel.invoke('is_hud_overlay_open', { slug: 'big' });
         if (b.timing) b.rtt.push(performance.now() - s);
         await new Promise((r) => setTimeout(r, 20));
       }
     })();
     return true;`,
  );
  const spans = () => d.exec('return window.__bench.spans.length');
  // The last busy span, once its install's toast says the package was imported.
  const lastSpan = async () => {
    const toast = await waitFor(
      () => d.exec(`return [...document.querySelectorAll('.toast')].pop()?.textContent ?? null`),
      { what: 'the toast' },
    );
    if (!toast.startsWith('Imported Big')) throw new Error(`the install failed: ${toast}`);
    return d.exec('return window.__bench.spans[window.__bench.spans.length - 1]');
  };
  const timing = (on) => d.exec(`window.__bench.timing = arguments[0]; return true;`, [on]);

  // Each install starts with the last one's writes on disk, so it does not pay for their flush.
  const settle = async () => {
    execFileSync('sync');
    await new Promise((r) => setTimeout(r, 1000));
  };

  async function byDialog() {
    await settle();
    const before = await spans();
    await d.exec(`document.querySelector('.mokpagehead-right .mokbtn.primary').click(); return true;`);
    const [dialog] = await waitFor(
      () => {
        const w = windowsNamed('^Choose HUD \\.zip$');
        return w.length ? w : null;
      },
      { what: 'the file dialog' },
    );
    xdotool('windowactivate', '--sync', dialog);
    xdotool('key', '--clearmodifiers', 'ctrl+l', 'ctrl+a');
    // Pasted whole: typed key by key, the location field's completion can run into the keys.
    execFileSync('xclip', ['-selection', 'clipboard'], { input: zipPath, stdio: ['pipe', 'ignore', 'ignore'] });
    xdotool('key', '--clearmodifiers', 'ctrl+v');
    await new Promise((r) => setTimeout(r, 300));
    xdotool('key', 'Return');
    await waitFor(async () => (await spans()) > before, { what: 'the install by path', timeout: 60000 });
    return lastSpan();
  }

  async function byDrop(source) {
    await settle();
    const before = await spans();
    await timing(true);
    await dragTo(source, await screenPoint(d, '.huds-drop'));
    await waitFor(async () => (await spans()) > before, { what: 'the install by drop', timeout: 60000 });
    await timing(false);
    return lastSpan();
  }

  const source = await openDragSource([zipPath]);
  const path = [];
  const drop = [];
  const bare = [];
  try {
    for (let i = 0; i < runs; i++) {
      path.push(await byDialog());
      drop.push(await byDrop(source));
      // The native import alone, called straight from the page.
      await settle();
      bare.push(
        await d.execAsync(
          `const done = arguments[arguments.length - 1];
           const t0 = performance.now();
           window.__mokrel.invoke('import_hud', { zipPath: arguments[0] }).then(
             () => done(performance.now() - t0), (e) => done('failed: ' + e));`,
          [zipPath],
        ),
      );
    }
  } finally {
    source.close();
  }
  if (bare.some((v) => typeof v === 'string')) throw new Error(String(bare.find((v) => typeof v === 'string')));
  const rtts = await d.exec('window.__bench.running = false; return window.__bench.rtt');
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const list = (xs) => xs.map((v) => v.toFixed(0)).join(', ');
  const mb = (pkg.length / 1048576).toFixed(1);
  console.log(`bench huds: ${mb} MB package, ${runs} runs, through the library screen (busy until listed)`);
  console.log(`  by path (file dialog):             median ${median(path).toFixed(0)} ms  [${list(path)}]`);
  console.log(`  by drop (X pointer, drag source):  median ${median(drop).toFixed(0)} ms  [${list(drop)}]`);
  console.log(`  drop / path:                       ${(median(drop) / median(path)).toFixed(2)}x  (goal <= 1.2x)`);
  console.log(`  import_hud alone:                  median ${median(bare).toFixed(0)} ms  [${list(bare)}]`);
  const p95 = [...rtts].sort((a, b) => a - b)[Math.floor(rtts.length * 0.95)];
  console.log(
    `  native round trip during the drop: median ${median(rtts).toFixed(1)} ms, 95th ${p95.toFixed(1)} ms, max ${Math.max(...rtts).toFixed(1)} ms over ${rtts.length}  (goal < 100 ms)`,
  );
} finally {
  await d.quit();
  await account.close();
}
