// Start-up benchmark of the real program beside its floor, a bare WebKitGTK window showing a
// static page (floor_window.c), in the same run. Every figure of the program is a ratio to the
// floor taken in pairs: each program start follows a floor start of its own (floor, program,
// floor, program, ...), so that both starts of a pair meet the same load, and what is quoted is
// the median of the pairs' ratios:
// - first paint as the X server sees it (paint_watch.c), of both windows;
// - a signed-out start to its sign-in screen drawn, a signed-in start to its shell drawn and to
//   its boot line (the shell rendered and heard back from the program), each from the page's
//   lines in the app log, their times on the process's clock, beside the floor's first paint;
// - under WebDriver (no floor): the page's first contentful paint and the resident memory of
//   the program with its web processes once started.
// Every start of the program is traced (MOKREL_TRACE_START): each step of the program and of the
// page, whose median over the starts of each kind is printed as the start trace.
// Usage (with a display): node bench/startup/run.mjs [pairs]   — at least 5 pairs (7 unless
// given); prints figures, asserts nothing.
import { execFile, spawn } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { BINARY, BUILD, Driver, freshHome, removeHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';

const pairs = Math.max(5, Number(process.argv[2] ?? 7));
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

// The middle value (the mean of the two middle ones for an even count).
const median = (xs) => {
  const o = [...xs].sort((a, b) => a - b),
    h = Math.floor(o.length / 2);
  return o.length % 2 ? o[h] : (o[h - 1] + o[h]) / 2;
};
const loadavg = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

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
const floorPaint = async () => (await watchPaint('mokrel floor', floorWindow))?.paint ?? null;

// The steps of a traced start, each at its first time in milliseconds since the process
// started: the program's (its stderr) and the page's (its start line in the app log).
function traceOf(stderr, log, start) {
  const steps = new Map();
  const note = (step, ms) => steps.has(step) || steps.set(step, ms);
  for (const m of stderr.matchAll(/^\[start\]\s+([\d.]+) (.*)$/gm)) note(`program: ${m[2]}`, Number(m[1]));
  const page = /\[start\] .* page began (\S+); (.*)$/m.exec(log);
  if (page) {
    const origin = Date.parse(page[1]) - start;
    note('page: navigation began', origin);
    for (const step of page[2].split(', ')) {
      const m = /^(.*) (\d+)$/.exec(step);
      if (m) note(`page: ${m[1]}`, origin + Number(m[2]));
    }
  }
  return steps;
}

// Without WebDriver (whose session set-up delays the first load): a traced start, signed in or
// not, up to the app-log lines matching each of `lines` (name to pattern). Gives each line's time
// on the process's clock and the start's trace.
async function startToLines(signedIn, lines) {
  const env = freshHome();
  if (signedIn) storeSignIn(env);
  const p = spawn(BINARY, [], {
    env: { ...process.env, ...env, MOKREL_TRACE_START: '1' },
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  p.stderr.on('data', (b) => (stderr += b));
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  try {
    let text = '';
    const found = await waitFor(
      () => {
        if (!existsSync(log)) return null;
        text = readFileSync(log, 'utf8');
        const hits = Object.entries(lines).map(([name, pattern]) => [
          name,
          new RegExp(`^(\\S+) ${pattern}.*$`, 'm').exec(text),
        ]);
        return hits.every(([, m]) => m) && hits;
      },
      { what: Object.values(lines).join(' and ') },
    );
    const start = startEpochMs(p.pid);
    return {
      ms: Object.fromEntries(found.map(([name, m]) => [name, Math.round(Date.parse(m[1]) - start)])),
      trace: traceOf(stderr, text, start),
    };
  } finally {
    p.kill();
    await new Promise((r) => p.on('exit', r));
    await removeHome(env);
  }
}

// `pairs` pairs of a floor start and a program start, one after the other; `program` gives
// the program's figures by name (milliseconds since its start) and its trace, or null.
async function paired(program) {
  const rows = [];
  for (let i = 0; i < pairs; i++) {
    const floor = await floorPaint();
    const run = await program();
    if (floor && run) rows.push({ floor, ...run });
    else console.log(`(pair ${i + 1} left out: ${floor ? 'the program' : 'the floor'} did not draw)`);
  }
  return rows;
}

function report(title, rows, figures) {
  console.log(`${title}, ${rows.length} pairs (floor's first paint, then the program):`);
  for (const r of rows)
    console.log(
      `  floor ${r.floor} ms; ` +
        Object.keys(figures)
          .map((f) => `${f} ${r.ms[f]} ms (${(r.ms[f] / r.floor).toFixed(2)}x)`)
          .join('; '),
    );
  if (!rows.length) return;
  for (const [f, goal] of Object.entries(figures))
    console.log(
      `  ${f}: median of the pairs' ratios ${median(rows.map((r) => r.ms[f] / r.floor)).toFixed(2)}x ` +
        `the floor (goal <= ${goal}x); medians ${median(rows.map((r) => r.ms[f]))} ms and floor ` +
        `${median(rows.map((r) => r.floor))} ms`,
    );
}

// Each step at its median time over the starts that had it, in the order of those medians.
function traceTable(title, rows) {
  console.log(`${title}, median of ${rows.length} starts (ms since the process started):`);
  const all = new Map();
  for (const r of rows) for (const [step, ms] of r.trace) (all.get(step) ?? all.set(step, []).get(step)).push(ms);
  const table = [...all].map(([step, xs]) => [step, median(xs), xs.length]).sort((a, b) => a[1] - b[1]);
  for (const [step, ms, n] of table)
    console.log(`  ${ms.toFixed(0).padStart(6)}  ${step}${n < rows.length ? ` (${n} of ${rows.length})` : ''}`);
}

console.log(`load average at the start: ${loadavg()}`);
const painted = await paired(async () => {
  const r = await watchPaint('mokrel', BINARY);
  return r && { ms: { 'first paint': r.paint }, trace: new Map() };
});
const signedOut = await paired(() => startToLines(false, { 'sign-in screen': '\\[start\\] sign-in first' }));
const signedIn = await paired(() =>
  startToLines(true, { 'shell drawn': '\\[start\\] shell first', 'boot line': '\\[boot\\]' }),
);
console.log(`load average after the paired starts: ${loadavg()}`);

const results = [];
for (let i = 0; i < pairs; i++) {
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

await account.close();

report('first paint on the X server', painted, { 'first paint': 1.2 });
report('signed-out start', signedOut, { 'sign-in screen': 1.3 });
report('signed-in start', signedIn, { 'shell drawn': 1.3, 'boot line': 1.5 });
for (const r of results)
  console.log(`first paint ${r.firstPaintMs} ms, resident ${r.pssMb} MB PSS / ${r.rssMb} MB RSS (${r.processes})`);
console.log(
  `median of ${results.length} under WebDriver: first contentful paint ${median(results.map((r) => r.firstPaintMs))} ms, ` +
    `resident ${median(results.map((r) => r.pssMb))} MB PSS, ${median(results.map((r) => r.rssMb))} MB RSS ` +
    `(goal < 250)`,
);
traceTable('start trace, signed out', signedOut);
traceTable('start trace, signed in', signedIn);
