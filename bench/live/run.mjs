// The game feed at full speed into the live player list of the real program: the synthetic
// match's posts (ten players each) go to the program's sidecar as fast as it takes them, and
// the page times, for every state its feed takes in, the main thread's work from the socket's
// message to the end of the redraw it causes (the feed's handler and the render React flushes
// right after it). Prints, asserts nothing.
// Usage (with a display, after scripts/build): node bench/live/run.mjs [seconds]
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { BUILD, Driver, freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';

const seconds = Number(process.argv[2] ?? 10);
const env = freshHome();
storeSignIn(env);
const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
const d = await Driver.start(env);
let feed;
try {
  await d.newSession();
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
  // Time each message handler of the page's sockets, with the microtasks React flushes after it.
  await d.exec(`
    window.__stateTimes = [];
    const desc = Object.getOwnPropertyDescriptor(WebSocket.prototype, 'onmessage');
    Object.defineProperty(WebSocket.prototype, 'onmessage', {
      configurable: true,
      get() { return desc.get.call(this); },
      set(fn) {
        desc.set.call(this, fn && function (ev) {
          const t0 = performance.now();
          fn.call(this, ev);
          Promise.resolve().then(() => Promise.resolve()).then(() => window.__stateTimes.push(performance.now() - t0));
        });
      },
    });
    return true;`);
  await d.exec(`document.querySelector('a.sidebar-link[href="/live"]').click(); return true;`);
  await waitFor(() => d.exec(`return !!document.querySelector('.live')`), { what: 'the live list' });
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--loop', '--speed', '0'], { stdio: 'ignore' });
  await waitFor(() => d.exec(`return document.querySelectorAll('.live-player').length === 10`), {
    what: 'ten players',
    timeout: 30000,
  });
  const posts0 = (await (await fetch('http://127.0.0.1:9940/status')).json()).posts;
  await d.exec(`window.__stateTimes.length = 0; return true;`);
  await new Promise((r) => setTimeout(r, seconds * 1000));
  const times = await d.exec(`return window.__stateTimes.slice()`);
  const posts1 = (await (await fetch('http://127.0.0.1:9940/status')).json()).posts;
  times.sort((a, b) => a - b);
  const q = (p) => times[Math.min(times.length - 1, Math.floor(p * times.length))];
  const mean = times.reduce((s, x) => s + x, 0) / times.length;
  console.log(
    `bench live: ${((posts1 - posts0) / seconds).toFixed(0)} posts/s into the sidecar, ${(times.length / seconds).toFixed(0)} states/s taken by the page`,
  );
  console.log(
    `bench live: main-thread time per state: median ${q(0.5).toFixed(2)} ms, p95 ${q(0.95).toFixed(2)} ms, mean ${mean.toFixed(2)} ms, max ${times[times.length - 1].toFixed(2)} ms (goal under 4 ms)`,
  );
} finally {
  feed?.kill();
  await d.quit();
  await account.close();
}
