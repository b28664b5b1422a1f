// Leaving the Teams screen right after opening it, in the real program: the Teams link clicked
// with the X pointer, then after BENCH_STAY ms (200 by default) the Players link, and the time
// from that second click to the first player rows drawn; beside it the same click from the
// Coaches screen, without Teams in between. Also the longest the page's thread went without
// running a timer while Teams was shown. 300 teams (most with logos) and 1,500 players.
// Usage (with a display): node bench/rosters/leave_teams.mjs; BENCH_TRIES sets the number of
// tries (7), BENCH_TEAMS the number of teams; BENCH_CSS adds a style sheet to the page (to weigh
// a change of look without a build).
import { freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly } from '../../tests/e2e/lib/signedIn.mjs';
import { Operator } from '../../tests/e2e/lib/operator.mjs';
import { startSeeded } from '../../tests/e2e/lib/rosterSeed.mjs';
import { screenPoint } from '../../tests/e2e/lib/drag.mjs';
import { xdotool } from '../../tests/e2e/lib/procs.mjs';

const TRIES = Number(process.env.BENCH_TRIES ?? 7);
const STAY = Number(process.env.BENCH_STAY ?? 200);
const TEAMS = Number(process.env.BENCH_TEAMS ?? 300);
const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// In the page: notes the wall-clock time of the frame after the first player row is in the
// document, and the longest gap between two runs of a 10 ms timer until then.
const WATCH = `
  const w = (window.__leave = { rows: 0, maxGap: 0 });
  let last = performance.now();
  const tick = setInterval(() => {
    const now = performance.now();
    w.maxGap = Math.max(w.maxGap, now - last);
    last = now;
  }, 10);
  const seen = () => {
    if (w.rows || !document.querySelector('.players-row')) return;
    w.rows = -1;
    mo.disconnect();
    requestAnimationFrame(() => {
      w.rows = Date.now();
      clearInterval(tick);
    });
  };
  const mo = new MutationObserver(seen);
  mo.observe(document.body, { childList: true, subtree: true });
  return true;`;

const click = ({ x, y }) => xdotool('mousemove', '--sync', String(x), String(y), 'click', '1');

async function players(d, from) {
  // Off the links first: a move to where the pointer already is would wait for nothing.
  xdotool('mousemove', '--sync', '5', '5');
  await d.exec(WATCH);
  const start = Date.now();
  if (from) {
    click(from);
    await pause(Math.max(0, STAY - (Date.now() - start)));
  }
  const t0 = Date.now();
  click(await d.points.players);
  await waitFor(() => d.exec('return window.__leave.rows > 0'), { interval: 20, what: 'the player rows' });
  const { rows, maxGap } = await d.exec('return window.__leave');
  return { ms: rows - t0, maxGap };
}

async function measure() {
  const env = freshHome();
  const d = await startSeeded(env, { teams: TEAMS, players: TEAMS * 5, coaches: 4 });
  const op = new Operator(d);
  if (process.env.BENCH_CSS)
    await d.exec(
      `const s = document.createElement('style'); s.textContent = arguments[0]; document.head.append(s); return true;`,
      [process.env.BENCH_CSS],
    );
  d.points = {
    teams: await screenPoint(d, '.sidebar a[href="/teams"]'),
    players: screenPoint(d, '.sidebar a[href="/players"]'),
  };
  const coaches = async () => {
    await op.go('/coaches');
    await waitFor(() => d.exec(`return !!document.querySelector('.coaches-row')`), { what: 'the coaches screen' });
    await pause(1500);
  };
  // Each screen once, so its code and the images are loaded before anything is timed.
  await op.go('/teams');
  await waitFor(() => d.exec(`return !!document.querySelector('.team-card')`), { what: 'the team cards' });
  await pause(2000);
  await coaches();
  const viaTeams = [];
  const direct = [];
  for (let i = 0; i < TRIES; i++) {
    viaTeams.push(await players(d, d.points.teams));
    await coaches();
    direct.push(await players(d, null));
    await coaches();
  }
  await d.quit();
  return { viaTeams, direct };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${Math.round(x)} ms`;
const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
try {
  const { viaTeams, direct } = await measure();
  const t = viaTeams.map((r) => r.ms);
  console.log(
    `Players after ${STAY} ms on Teams (${TEAMS} teams): median ${ms(median(t))}, max ${ms(Math.max(...t))} ` +
      `[${t.map(ms).join(', ')}]; longest stall of the page ${ms(median(viaTeams.map((r) => r.maxGap)))} median; ` +
      `Players from Coaches: median ${ms(median(direct.map((r) => r.ms)))} [${direct.map((r) => ms(r.ms)).join(', ')}]`,
  );
} finally {
  await account.close();
}
