// HUD install benchmark in the real program: a package of almost 100 MB installed by its path
// (the file dialog's route) and by its bytes (a drop: the web view gives dropped files no path),
// the native round trip the page sees while the drop runs, and the floor of the bytes route:
// the same file carried to the host with no import behind it.
// Usage (with a display): node bench/huds/drop.mjs [runs]   — prints figures, asserts nothing.
import { randomBytes } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';
import { zipFiles } from '../../web/scripts/zip.mjs';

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

  // The page holds a dropped file as a File backed by the file on disk; an input of the page
  // picks the same file, so the library's drop handler gets what a real drop hands it.
  await d.exec(
    `const i = document.createElement('input'); i.type = 'file'; i.id = 'bench-pick';
     document.body.appendChild(i); return true;`,
  );
  await d.type('#bench-pick', zipPath);
  const FILE = `document.getElementById('bench-pick').files[0]`;

  const byPath = [];
  const byBytes = [];
  const byDrop = [];
  const floor = [];
  const rtts = [];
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
    // The floor: the bridge carrying the file to a command that refuses it at once (the HUD
    // named is not installed), so no import runs.
    floor.push(
      await d.execAsync(
        `const done = arguments[arguments.length - 1];
         const t0 = performance.now();
         window.__mokrel.invoke('upload_hud_media', { slug: 'not-installed', bytes: ${FILE}, ext: 'bin' }).then(
           () => done('failed: the upload was taken'), () => done(performance.now() - t0));`,
      ),
    );
    // Where a drop's time goes: the bridge reading and sending the file, then the import;
    // beside it, the page reading the file whole first and sending its bytes.
    byBytes.push(
      await d.execAsync(
        `const done = arguments[arguments.length - 1];
         (async () => {
           const file = ${FILE};
           const t0 = performance.now();
           await window.__mokrel.invoke('import_hud_bytes', { bytes: file });
           const t1 = performance.now();
           const bytes = new Uint8Array(await file.arrayBuffer());
           const t2 = performance.now();
           await window.__mokrel.invoke('import_hud_bytes', { bytes });
           done([t1 - t0, t2 - t1, performance.now() - t2]);
         })().catch((e) => done('failed: ' + e));`,
      ),
    );
    // The package's bytes as the page holds a dropped file; the library's own drop handler
    // installs them, and the drop zone stays busy until the install has been listed.
    const r = await d.execAsync(
      `const done = arguments[arguments.length - 1];
       (async () => {
         const dt = new DataTransfer();
         dt.items.add(${FILE});
         const zone = document.querySelector('.huds-drop');
         const rtt = [];
         let running = true;
         (async () => {
           while (running) {
             const s = performance.now();
             await window.__mokrel.invoke('is_hud_overlay_open', { slug: 'big' });
             rtt.push(performance.now() - s);
             await new Promise((r) => setTimeout(r, 20));
           }
         })();
         const t0 = performance.now();
         zone.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
         await new Promise((r) => requestAnimationFrame(r));
         while (zone.classList.contains('is-busy')) await new Promise((r) => setTimeout(r, 5));
         const ms = performance.now() - t0;
         running = false;
         done({ ms, rtt });
       })().catch((e) => done('failed: ' + e));`,
    );
    if (typeof r === 'string') throw new Error(r);
    byDrop.push(r.ms);
    rtts.push(...r.rtt);
  }
  for (const xs of [byPath, floor]) if (xs.some((v) => typeof v === 'string')) throw new Error(String(xs.find((v) => typeof v === 'string')));
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const mb = (pkg.length / 1048576).toFixed(1);
  console.log(`bench huds: ${mb} MB package, ${runs} runs`);
  console.log(`  by path (import_hud):              median ${median(byPath).toFixed(0)} ms  [${byPath.map((v) => v.toFixed(0)).join(', ')}]`);
  console.log(`  by drop (bytes, library screen):   median ${median(byDrop).toFixed(0)} ms  [${byDrop.map((v) => v.toFixed(0)).join(', ')}]`);
  console.log(`  carrying the file alone (floor):   median ${median(floor).toFixed(0)} ms  [${floor.map((v) => v.toFixed(0)).join(', ')}]`);
  if (byBytes.some((v) => typeof v === 'string')) throw new Error(String(byBytes.find((v) => typeof v === 'string')));
  console.log(`  import_hud_bytes given the file:   ${byBytes.map((v) => v[0].toFixed(0)).join(', ')} ms`);
  console.log(`  read whole, then import_hud_bytes: ${byBytes.map((v) => `${v[1].toFixed(0)} + ${v[2].toFixed(0)}`).join(', ')} ms`);
  console.log(`  drop / path:                       ${(median(byDrop) / median(byPath)).toFixed(2)}x  (goal <= 1.5x); floor / path ${(median(floor) / median(byPath)).toFixed(2)}x`);
  console.log(`  native round trip during the drop: median ${median(rtts).toFixed(1)} ms, max ${Math.max(...rtts).toFixed(1)} ms over ${rtts.length}  (goal < 100 ms)`);
} finally {
  await d.quit();
  await account.close();
}
