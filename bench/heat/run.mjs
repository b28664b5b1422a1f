// The heat view of the statistics screen in the real program, on a finished map of 30 rounds
// with 10 players sampled at 2 Hz (about 40,000 positions), 8 kills and 12 grenades a round.
// The page's requests for that map are answered in the page itself, so only the view's own work
// is timed: building the drawing data (`heat.build`) and the presence density (`heat.presence`),
// read from the user-timing measures the view keeps of its latest run. Each pass switches a
// grenade kind, which builds the data again from every position and redraws.
// Prints, asserts nothing.
// Usage (with a display, after scripts/build): node bench/heat/run.mjs [passes] [shot.png]
import { execFileSync } from 'node:child_process';
import { Driver, freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly, storeSignIn } from '../../tests/e2e/lib/signedIn.mjs';

const passes = Number(process.argv[2] ?? 20);
const shot = process.argv[3];
const env = freshHome();
storeSignIn(env);
const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
const d = await Driver.start(env);

// Runs in the page: a deterministic match on mirage and a fetch that answers the statistics.
const FAKE_SIDECAR = `
  const ROUNDS = 30, SAMPLES = 133;
  let seed = 7;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
  const sids = Array.from({ length: 10 }, (_, i) => String(76561198000000000n + BigInt(i)));
  const spots = [[1296, -96], [-1656, -1864], [-360, -2096], [-2096, 464], [-392, -640], [-880, -1136], [-1180, 690], [96, -2208]];
  const rounds = [];
  for (let n = 1; n <= ROUNDS; n++) {
    const swap = n > 15;
    const sides = {}, pos = {}, kills = [], nades = [];
    sids.forEach((sid, i) => {
      sides[sid] = (i < 5) !== swap ? 2 : 3;
      let [x, y] = spots[(i + n) % spots.length];
      const s = [];
      for (let k = 0; k < SAMPLES; k++) {
        x += (rnd() - 0.5) * 160; y += (rnd() - 0.5) * 160;
        s.push(k * 5, Math.round(x), Math.round(y), -160);
      }
      pos[sid] = s;
    });
    for (let k = 0; k < 8; k++) {
      const a = sids[Math.floor(rnd() * 5)], v = sids[5 + Math.floor(rnd() * 5)];
      kills.push([a, v, 100 + k * 60, pos[a].slice(4 * 40 + 1, 4 * 40 + 4), pos[v].slice(4 * 41 + 1, 4 * 41 + 4), 'ak47', rnd() < 0.4]);
    }
    for (let k = 0; k < 12; k++) {
      const who = sids[Math.floor(rnd() * 10)], p = pos[who].slice(4 * 20 + 1, 4 * 20 + 4);
      const path = [];
      for (let j = 0; j <= 10; j++) path.push(p[0] + j * 60, p[1] - j * 40, p[2] + Math.sin(j / 3) * 80);
      nades.push([who, ['smoke', 'flash', 'he', 'molly'][k % 4], 50 + k * 40, path]);
    }
    rounds.push({ n, live: false, winner: n % 3 ? 2 : 3, sides, heat: { pos, kills, nades } });
  }
  window.__benchPositions = rounds.reduce((s, r) => s + Object.values(r.heat.pos).reduce((t, p) => t + p.length / 4, 0), 0);
  const players = sids.map((sid, i) => ({ sid, team: i < 5 ? 'nrd' : 'rvn', nick: 'player' + (i + 1), avatar: null, registered: true, adr: 100 - i, k: 20 - i, d: 10 + i }));
  const teams = [
    { key: 'nrd', name: 'Nordlys Esports', tag: 'NRD', color: '#3b82f6', logo: null, score: 16 },
    { key: 'rvn', name: 'Ravenhold', tag: 'RVN', color: '#f97316', logo: null, score: 14 },
  ];
  const replies = {
    '/stats/maps': [{ id: 'bench-1', matchId: null, match: null, map: 'mirage', live: false, status: 'final', round: null, rounds: ROUNDS,
      score: [16, 14], teams: [{ key: 'nrd', name: 'Nordlys Esports', logo: null }, { key: 'rvn', name: 'Ravenhold', logo: null }] }],
    '/stats/maps/bench-1': { players, teams, round: ROUNDS, rounds: ROUNDS, dll: true, leaders: [] },
    '/stats/maps/bench-1/heat': { rounds },
  };
  const real = window.fetch.bind(window);
  window.fetch = (url, init) => {
    const path = String(url).replace('http://127.0.0.1:9940', '');
    if (path in replies) return Promise.resolve(new Response(JSON.stringify(replies[path]), { status: 200, headers: { 'Content-Type': 'application/json' } }));
    return real(url, init);
  };
  return true;`;

const measure = (name) => d.exec(`return performance.getEntriesByName(arguments[0]).at(-1)?.duration ?? null`, [name]);
const stats = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const q = (p) => s[Math.min(s.length - 1, Math.floor(p * s.length))];
  return `median ${q(0.5).toFixed(1)} ms, p95 ${q(0.95).toFixed(1)} ms, max ${s[s.length - 1].toFixed(1)} ms`;
};

try {
  await d.newSession();
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
  await d.exec(FAKE_SIDECAR);
  await d.exec(`document.querySelector('a.sidebar-link[href="/stats"]').click(); return true;`);
  await waitFor(() => d.exec(`return document.querySelectorAll('.st-row').length === 10`), {
    what: 'the table',
    timeout: 20000,
  });
  await d.exec(
    `[...document.querySelectorAll('.st-matchbar .moktab')].find((b) => b.textContent === 'Map').click(); return true;`,
  );
  await waitFor(async () => (await measure('heat.presence')) !== null, { what: 'the first drawing', timeout: 20000 });
  const positions = await d.exec(`return window.__benchPositions`);
  const builds = [],
    presences = [],
    sums = [];
  for (let i = 0; i < passes; i++) {
    await d.exec(
      `performance.clearMeasures(); document.querySelector('.heat-chip[data-kind="smoke"]').click(); return true;`,
    );
    await waitFor(async () => (await measure('heat.presence')) !== null, { what: 'the drawing' });
    const b = await measure('heat.build'),
      p = await measure('heat.presence');
    builds.push(b);
    presences.push(p);
    sums.push(b + p);
  }
  console.log(`bench heat: ${positions} positions over 30 rounds × 10 players, ${passes} passes`);
  console.log(`bench heat: buildHeatLayers ${stats(builds)}`);
  console.log(`bench heat: drawPresence ${stats(presences)}`);
  console.log(`bench heat: both together ${stats(sums)} (goal under 50 ms)`);
  if (shot) {
    await d.exec(
      `for (const b of document.querySelectorAll('.heat-layer.off, .heat-chip.off')) b.click(); return true;`,
    );
    await new Promise((r) => setTimeout(r, 800));
    execFileSync('import', ['-window', 'root', shot]);
  }
} finally {
  await d.quit();
  await account.close();
}
