// Start-up benchmark of the real program beside its floor, a bare WebKitGTK window showing a
// static page (floor_window.c), in the same run:
// - first paint as the X server sees it (paint_watch.c), the floor and the program taking
//   turns so that both meet the same load;
// - under WebDriver: the page's first contentful paint and the resident memory of the program
//   with its web processes once started;
// - without WebDriver: the page's boot line in the app log (rendered and answered).
// Usage (with a display): node bench/startup/run.mjs [runs]   — prints figures, asserts nothing.
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { BINARY, BUILD, Driver, freshHome, removeHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';

const runs = Number(process.argv[2] ?? 5);
const ticks = 100; // USER_HZ on Linux
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))[1]);

function startEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return (bootTime + Number(stat[19]) / ticks) * 1000;
}

function rssKb(pid) {
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

// Proportional set size: shared pages (the WebKit libraries) split among their users, so the
// sum over the processes counts each page once.
function pssKb(pid) {
  const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
  return m ? Number(m[1]) : 0;
}

function children(pid) {
  const out = [];
  for (const p of readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const ppid = Number(readFileSync(`/proc/${p}/stat`, 'utf8').split(') ')[1].split(' ')[1]);
      if (ppid === pid) out.push(Number(p), ...children(Number(p)));
    } catch {
      /* gone */
    }
  }
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// An operator's usual start: a stored sign-in that a minimal account service on loopback
// accepts.
const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });

// Milliseconds from start to the window's map and first paint, or null.
function watchPaint(title, program) {
  const env = freshHome();
  storeSignIn(env);
  const watcher = join(BUILD, 'bench', 'startup', 'paint_watch');
  return new Promise((resolve) => {
    execFile(watcher, [title, '30000', program], { env: { ...process.env, ...env } }, (err, stdout) => {
      const m = /map (\d+) paint (\d+)/.exec(stdout);
      removeHome(env).then(() => resolve(m ? { map: Number(m[1]), paint: Number(m[2]) } : null));
    });
  });
}

const floorWindow = join(BUILD, 'bench', 'startup', 'floor_window');
const painted = { floor: [], program: [] };
for (let i = 0; i < runs; i++) {
  for (const [which, title, program] of [['floor', 'mokrel floor', floorWindow], ['program', 'mokrel', BINARY]]) {
    const r = await watchPaint(title, program);
    if (r) painted[which].push(r);
    else console.log(`(${which}: no paint)`);
  }
}
for (const which of ['floor', 'program'])
  console.log(`first paint on the X server, ${which}: ` +
    painted[which].map((r) => `${r.paint} (map ${r.map})`).join(', ') + ' ms');
if (painted.floor.length && painted.program.length) {
  const f = median(painted.floor.map((r) => r.paint)), p = median(painted.program.map((r) => r.paint));
  console.log(`median of ${runs}: program ${p} ms, floor ${f} ms: ${(p / f).toFixed(2)}x the floor (goal <= 1.2x)`);
}

const results = [];
for (let i = 0; i < runs; i++) {
  const env = freshHome();
  const d = await Driver.start(env);
  try {
    await d.newSession();
    const paint = await waitFor(
      () => d.exec(`const p = performance.getEntriesByName('first-contentful-paint')[0];
                    return p ? performance.timeOrigin + p.startTime : null;`),
      { what: 'first paint' },
    );
    const [app] = findProcesses('/mokrel_desktop', env.HOME);
    await new Promise((r) => setTimeout(r, 1500)); // let the page settle
    const tree = [app.pid, ...children(app.pid)];
    const names = tree.map((p) => readFileSync(`/proc/${p}/comm`, 'utf8').trim());
    const web = tree.filter((p, k) => names[k] !== 'tavrel');
    results.push({
      firstPaintMs: Math.round(paint - startEpochMs(app.pid)),
      rssMb: Math.round(web.reduce((s, p) => s + rssKb(p), 0) / 1024),
      pssMb: Math.round(web.reduce((s, p) => s + pssKb(p), 0) / 1024),
      processes: names.filter((n) => n !== 'tavrel').join(','),
    });
  } finally {
    await d.quit();
  }
}
// Without WebDriver (whose session set-up delays the first load): process start to the
// page's boot line in the app log, which the signed-in shell writes once it has rendered and
// heard back from the program, signed in as above.
const plain = [];
for (let i = 0; i < runs; i++) {
  const env = freshHome();
  storeSignIn(env);
  const p = spawn(BINARY, [], { env: { ...process.env, ...env }, stdio: 'ignore' });
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  try {
    const line = await waitFor(() => {
      if (!existsSync(log)) return null;
      return /^(\S+) \[boot\]/m.exec(readFileSync(log, 'utf8'));
    }, { what: 'the boot line' });
    plain.push(Math.round(Date.parse(line[1]) - startEpochMs(p.pid)));
  } finally {
    p.kill();
    await new Promise((r) => p.on('exit', r));
    await removeHome(env);
  }
}

await account.close();

for (const r of results)
  console.log(`first paint ${r.firstPaintMs} ms, resident ${r.pssMb} MB PSS / ${r.rssMb} MB RSS (${r.processes})`);
console.log(
  `median of ${runs} under WebDriver: first contentful paint ${median(results.map((r) => r.firstPaintMs))} ms, ` +
    `resident ${median(results.map((r) => r.pssMb))} MB PSS, ${median(results.map((r) => r.rssMb))} MB RSS ` +
    `(goal < 250)`,
);
console.log(`without WebDriver: boot line ${plain.join(', ')} ms, median ${median(plain)} ms`);
