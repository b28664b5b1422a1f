// Start-up benchmark of the real program beside its floor, a bare WebKitGTK window showing a
// static page (floor_window.c), in the same run:
// - first paint as the X server sees it (paint_watch.c), the floor and the program taking
//   turns so that both meet the same load;
// - under WebDriver: the page's first contentful paint and the resident memory of the program
//   with its web processes once started;
// - without WebDriver: the page's boot line in the app log (the signed-in shell rendered and
//   answered) and, for a signed-out start, its sign-in screen drawn, each beside the floor's
//   first paint;
// - one traced start (MOKREL_TRACE_START): each step of the program and of the page on the
//   process's clock.
// Usage (with a display): node bench/startup/run.mjs [runs]   — prints figures, asserts nothing.
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { BINARY, BUILD, Driver, freshHome, removeHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';

const runs = Number(process.argv[2] ?? 5);
const ticks = 100; // USER_HZ on Linux
// The boot's wall-clock time to the uptime's 10 ms (btime in /proc/stat has whole seconds only,
// which would put up to a second into every figure taken from a log line's time).
const bootTime = Date.now() / 1000 - Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);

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
  for (const [which, title, program] of [
    ['floor', 'mokrel floor', floorWindow],
    ['program', 'mokrel', BINARY],
  ]) {
    const r = await watchPaint(title, program);
    if (r) painted[which].push(r);
    else console.log(`(${which}: no paint)`);
  }
}
for (const which of ['floor', 'program'])
  console.log(
    `first paint on the X server, ${which}: ` +
      painted[which].map((r) => `${r.paint} (map ${r.map})`).join(', ') +
      ' ms',
  );
if (painted.floor.length && painted.program.length) {
  const f = median(painted.floor.map((r) => r.paint)),
    p = median(painted.program.map((r) => r.paint));
  console.log(`median of ${runs}: program ${p} ms, floor ${f} ms: ${(p / f).toFixed(2)}x the floor (goal <= 1.2x)`);
}

const results = [];
for (let i = 0; i < runs; i++) {
  const env = freshHome();
  const d = await Driver.start(env);
  try {
    await d.newSession();
    const paint = await waitFor(
      () =>
        d.exec(`const p = performance.getEntriesByName('first-contentful-paint')[0];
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
// Without WebDriver (whose session set-up delays the first load): process start to an app-log
// line of the page, its time on the process's clock, with the program's stderr. The boot line
// is written by the signed-in shell once it has rendered and heard back from the program; the
// start line by the first screen, the shell or the sign-in screen, once drawn.
async function startToLine(signedIn, pattern, extraEnv = {}) {
  const env = freshHome();
  if (signedIn) storeSignIn(env);
  const p = spawn(BINARY, [], { env: { ...process.env, ...env, ...extraEnv }, stdio: ['ignore', 'ignore', 'pipe'] });
  let stderr = '';
  p.stderr.on('data', (b) => (stderr += b));
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  try {
    let text = '';
    const line = await waitFor(
      () => {
        if (!existsSync(log)) return null;
        text = readFileSync(log, 'utf8');
        return new RegExp(`^(\\S+) ${pattern}.*$`, 'm').exec(text);
      },
      { what: pattern },
    );
    const start = startEpochMs(p.pid);
    return { ms: Math.round(Date.parse(line[1]) - start), log: text, start, stderr };
  } finally {
    p.kill();
    await new Promise((r) => p.on('exit', r));
    await removeHome(env);
  }
}

const boot = [],
  signIn = [];
for (let i = 0; i < runs; i++) {
  boot.push((await startToLine(true, '\\[boot\\]')).ms);
  signIn.push((await startToLine(false, '\\[start\\] sign-in first')).ms);
}

// One traced start, signed in, to its boot line: the program's steps (stderr) and the page's
// (its start line).
const traced = await startToLine(true, '\\[boot\\]', { MOKREL_TRACE_START: '1' });

await account.close();

for (const r of results)
  console.log(`first paint ${r.firstPaintMs} ms, resident ${r.pssMb} MB PSS / ${r.rssMb} MB RSS (${r.processes})`);
console.log(
  `median of ${runs} under WebDriver: first contentful paint ${median(results.map((r) => r.firstPaintMs))} ms, ` +
    `resident ${median(results.map((r) => r.pssMb))} MB PSS, ${median(results.map((r) => r.rssMb))} MB RSS ` +
    `(goal < 250)`,
);
console.log(`without WebDriver: boot line ${boot.join(', ')} ms; sign-in screen (signed out) ${signIn.join(', ')} ms`);

console.log('start trace (ms since the process started):');
for (const m of traced.stderr.matchAll(/^\[start\]\s+([\d.]+) (.*)$/gm))
  console.log(`  ${m[1].padStart(7)}  program: ${m[2]}`);
const page = /\[start\] .* page began (\S+); (.*)$/m.exec(traced.log);
if (page) {
  const origin = Date.parse(page[1]) - traced.start;
  console.log(`  ${origin.toFixed(1).padStart(7)}  page: navigation began`);
  for (const step of page[2].split(', ')) {
    const m = /^(.*) (\d+)$/.exec(step);
    if (m) console.log(`  ${(origin + Number(m[2])).toFixed(1).padStart(7)}  page: ${m[1]}`);
  }
}

if (painted.floor.length) {
  const f = median(painted.floor.map((r) => r.paint));
  const beside = (what, xs, goal) =>
    console.log(
      `${what}: median of ${xs.length} ${median(xs)} ms, floor's first paint ${f} ms: ` +
        `${(median(xs) / f).toFixed(2)}x the floor (goal <= ${goal}x)`,
    );
  beside('boot line (signed-in shell rendered)', boot, 2);
  beside('sign-in screen (signed-out start)', signIn, 1.5);
}
