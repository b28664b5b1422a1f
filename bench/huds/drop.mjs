// HUD install benchmark in the real program: a package of almost 100 MB installed by its path
// (the file dialog's route) and by a real drop on the library (dragged with the X pointer from
// another program's window; the host hands the page the dropped file's path), and the native
// round trip the page sees while the drop runs.
// Usage (with a display): node bench/huds/drop.mjs [runs]   — prints figures, asserts nothing.
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';
import { zipFiles } from '../../web/scripts/zip.mjs';
import { dragTo, openDragSource, screenPoint } from '../../tests/e2e/lib/drag.mjs';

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
  const head = zipFiles([['manifest.json', manifest], ['index.html', '<!doctype html>'], ['media.bin', Buffer.alloc(0)]], { store: true }).length;
  const pkg = zipFiles([['manifest.json', manifest], ['index.html', '<!doctype html>'], ['media.bin', randomBytes(CAP - head - 64)]], { store: true });
  const zipPath = join(env.HOME, 'big.zip');
  writeFileSync(zipPath, pkg);

  // The drop, dragged with the X pointer from our drag source onto the library's drop zone.
  // The page notes when the drop reaches the zone and when the zone stops being busy (the
  // install has been listed), and meanwhile times native round trips.
  const source = await openDragSource([zipPath]);
  const byPath = [];
  const byDrop = [];
  const rtts = [];
  try {
    for (let i = 0; i < runs; i++) {
      byPath.push(
        await d.execAsync(
          `const done = arguments[arguments.length - 1];
           const t0 = performance.now();
           window.__mokrel.invoke('import_hud', { zipPath: arguments[0] }).then(
             () => done(performance.now() - t0), (e) => done('failed: ' + e));`,
          [zipPath],
        ),
      );
      await d.exec(
        `const zone = document.querySelector('.huds-drop');
         const run = (window.__benchDrop = { rtt: [], running: true, dropped: null, ms: null });
         zone.addEventListener('drop', () => {
           run.dropped = performance.now();
           const watch = () => {
             if (zone.classList.contains('is-busy') || performance.now() - run.dropped < 20) return requestAnimationFrame(watch);
             run.ms = performance.now() - run.dropped;
             run.running = false;
           };
           requestAnimationFrame(watch);
         }, { capture: true, once: true });
         (async () => {
           while (run.running) {
             const s = performance.now();
             await window.__mokrel.invoke('is_hud_overlay_open', { slug: 'big' });
             if (run.dropped !== null) run.rtt.push(performance.now() - s);
             await new Promise((r) => setTimeout(r, 20));
           }
         })();
         return true;`,
      );
      await dragTo(source, await screenPoint(d, '.huds-drop'));
      const r = await waitFor(() => d.exec(`const r = window.__benchDrop; return r.ms === null ? null : r;`), { what: 'the dropped package installed', timeout: 60000 });
      byDrop.push(r.ms);
      rtts.push(...r.rtt);
    }
  } finally {
    source.close();
  }
  if (byPath.some((v) => typeof v === 'string')) throw new Error(String(byPath.find((v) => typeof v === 'string')));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const mb = (pkg.length / 1048576).toFixed(1);
  console.log(`bench huds: ${mb} MB package, ${runs} runs, dropped with the X pointer from another window`);
  console.log(`  by path (import_hud):              median ${median(byPath).toFixed(0)} ms  [${byPath.map((v) => v.toFixed(0)).join(', ')}]`);
  console.log(`  by drop (library screen, to listed): median ${median(byDrop).toFixed(0)} ms  [${byDrop.map((v) => v.toFixed(0)).join(', ')}]`);
  console.log(`  drop / path:                       ${(median(byDrop) / median(byPath)).toFixed(2)}x  (goal <= 1.2x)`);
  console.log(`  native round trip during the drop: median ${median(rtts).toFixed(1)} ms, max ${Math.max(...rtts).toFixed(1)} ms over ${rtts.length}  (goal < 100 ms)`);
} finally {
  await d.quit();
  await account.close();
}
