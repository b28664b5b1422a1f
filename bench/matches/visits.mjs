// Matches-screen memory in the real program: 1,000 matches (BENCH_MATCHES) between 16 teams, the
// screen visited ten times (BENCH_VISITS) from the sidebar with the Coaches screen between, then
// the resident memory of the program's own web process, beside it before the first visit; also
// how many rows each visit put in the document and the time from the click to them drawn.
// BENCH_SHOT=<file.png> leaves the program open on Matches at the end, scrolled with the X
// pointer's wheel (BENCH_WHEEL clicks, then BENCH_WHEEL_BACK back up), and takes a screenshot of
// the display.
// Usage (with a display of its own): DISPLAY=:N scripts/isolated node bench/matches/visits.mjs
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly } from '../../tests/e2e/lib/signedIn.mjs';
import { Operator } from '../../tests/e2e/lib/operator.mjs';
import { startSeeded } from '../../tests/e2e/lib/rosterSeed.mjs';
import { findProcesses, xdotool } from '../../tests/e2e/lib/procs.mjs';
import { screenPoint } from '../../tests/e2e/lib/drag.mjs';

const MATCHES = Number(process.env.BENCH_MATCHES ?? 1000);
const VISITS = Number(process.env.BENCH_VISITS ?? 10);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

const parentOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
};
const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
// The web process that this program started (another program's on the machine is not counted).
function webRss(env) {
  const [program] = findProcesses('/mokrel_desktop', env.HOME);
  const web = findProcesses('WebKitWebProcess', env.HOME).filter((p) => parentOf(p.pid) === program.pid);
  return web.reduce((sum, p) => sum + rssMb(p.pid), 0);
}

const FRAME_AFTER = `
  const settle = (ready, t0, done) => {
    const check = () => (ready() ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0)) : requestAnimationFrame(check));
    check();
  };`;

const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
const env = freshHome();
let d;
try {
  d = await startSeeded(env, { teams: 16, players: 80, coaches: 4, matches: MATCHES });
  const op = new Operator(d);
  await op.go('/coaches');
  await waitFor(() => d.exec(`return !!document.querySelector('.coaches-row')`), { what: 'the coaches screen' });
  await pause(2000);
  const before = webRss(env);
  const visits = [];
  for (let i = 0; i < VISITS; i++) {
    const ms = await d.execAsync(`${FRAME_AFTER}
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      document.querySelector('.sidebar a[href="/matches"]').click();
      settle(() => document.querySelectorAll('.matches-row').length > 0, t0, done);`);
    const rows = await d.exec(`return document.querySelectorAll('.matches-row').length`);
    const elements = await d.exec(`return document.querySelector('.matches').querySelectorAll('*').length`);
    visits.push({ ms, rows, elements });
    await pause(1000);
    if (i < VISITS - 1 || !process.env.BENCH_SHOT) {
      await op.go('/coaches');
      await waitFor(() => d.exec(`return !!document.querySelector('.coaches-row')`), { what: 'the coaches screen' });
    }
  }
  await pause(3000);
  const after = webRss(env);
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  console.log(
    `matches screen, ${MATCHES} matches: web process ${before.toFixed(1)} MB before, ${after.toFixed(1)} MB after ` +
      `${VISITS} visits (+${(after - before).toFixed(1)} MB); ${visits[0].rows} rows and ${visits[0].elements} elements ` +
      `in the screen; click to rows drawn ${visits[0].ms.toFixed(1)} ms first, median ` +
      `${median(visits.slice(1).map((v) => v.ms)).toFixed(1)} ms later; load ${readFileSync('/proc/loadavg', 'utf8').trim()}`,
  );
  if (process.env.BENCH_SHOT) {
    const body = await screenPoint(d, '.matches-body');
    xdotool('mousemove', '--sync', String(body.x), String(body.y));
    for (let i = 0; i < Number(process.env.BENCH_WHEEL ?? 15); i++) {
      xdotool('click', '5');
      await pause(60);
    }
    await pause(1500);
    // Where the list stands, and the largest gap or overlap between two drawn rows (0 when the
    // rows' places agree with their measured heights).
    const seen = () =>
      d.exec(`const b = document.querySelector('.matches-body');
        const r = [...document.querySelectorAll('.matches-row')].map((e) => e.getBoundingClientRect());
        const seams = r.slice(1).map((x, i) => Math.abs(x.top - r[i].bottom));
        return { scrollTop: b.scrollTop, drawn: r.length, first: document.querySelector('.matches-row')?.dataset.index,
          worstSeam: Math.max(0, ...seams) };`);
    console.log(`scrolled down: ${JSON.stringify(await seen())}`);
    if (process.env.BENCH_WHEEL_BACK) {
      for (let i = 0; i < Number(process.env.BENCH_WHEEL_BACK); i++) {
        xdotool('click', '4');
        await pause(60);
      }
      await pause(1500);
      console.log(`scrolled back: ${JSON.stringify(await seen())}`);
    }
    execFileSync('import', ['-window', 'root', process.env.BENCH_SHOT]);
  }
} finally {
  await d?.quit();
  await account.close();
}
