// Players-screen benchmark in the real program: from a click on the sidebar link to the first
// rows on screen, and from a keystroke in the search box to the filtered rows on screen, with
// 5,000 players and 500 teams (most with avatars and logos), beside the same screen with 50
// players and 10 teams. Times are taken in the page (performance.now), up to the frame after
// the rows are in the document. Usage (with a display): node bench/rosters/run.mjs
// (BENCH_SIZES=5000 or =50 for one of the two).
import { freshHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { startMeOnly } from '../../tests/e2e/lib/signedIn.mjs';
import { Operator } from '../../tests/e2e/lib/operator.mjs';
import { startSeeded } from '../../tests/e2e/lib/rosterSeed.mjs';

const VISITS = 5;
const QUERIES = [
  'q',
  'qr',
  'qrt',
  'qrtz',
  'qrt',
  'qr',
  'q',
  '',
  'k',
  'ke',
  'kes',
  '',
  '7656',
  '76561198',
  '',
  'de',
  '',
];

// Resolves, inside the page, once `ready()` holds and a frame has been drawn after it.
const FRAME_AFTER = `
  const settle = (ready, t0, done) => {
    const check = () => (ready() ? requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0)) : requestAnimationFrame(check));
    check();
  };`;

async function measure({ teams, players }) {
  const env = freshHome();
  const d = await startSeeded(env, { teams, players, coaches: 4, images: process.env.BENCH_IMAGES !== '0' });
  const op = new Operator(d);
  await op.go('/coaches');
  await waitFor(() => d.exec(`return !!document.querySelector('.coaches-row')`), { what: 'the coaches screen' });
  const visits = [];
  for (let i = 0; i < VISITS; i++) {
    visits.push(
      await d.execAsync(`${FRAME_AFTER}
      const done = arguments[arguments.length - 1];
      const t0 = performance.now();
      document.querySelector('.sidebar a[href="/players"]').click();
      settle(() => document.querySelectorAll('.players-row').length > 0, t0, done);`),
    );
    // Let the avatars resolve before the next step, as an operator would see them.
    await new Promise((r) => setTimeout(r, 1500));
    if (i < VISITS - 1) {
      await op.go('/coaches');
      await waitFor(() => d.exec(`return !!document.querySelector('.coaches-row')`), { what: 'the coaches screen' });
    }
  }
  const keys = [];
  for (const q of QUERIES) {
    keys.push(
      await d.execAsync(
        `${FRAME_AFTER}
      const [q, done] = arguments;
      const input = document.querySelector('.players .searchbox-input');
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      const t0 = performance.now();
      set.call(input, q);
      input.dispatchEvent(new Event('input', { bubbles: true }));
      // React renders a typed character before the event returns; the frame after it shows the rows.
      settle(() => true, t0, done);`,
        [q],
      ),
    );
  }
  const rows = await d.exec(`return document.querySelectorAll('.players-row').length`);
  // The floor: the same wait with nothing changed on the page.
  const idle = [];
  for (let i = 0; i < 9; i++)
    idle.push(
      await d.execAsync(`${FRAME_AFTER}
      const done = arguments[arguments.length - 1];
      settle(() => true, performance.now(), done);`),
    );
  await d.quit();
  return { visits, keys, rows, idle };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const account = await startMeOnly({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
try {
  // BENCH_SIZES=5000 measures the large roster only.
  const sizes = [
    { teams: 500, players: 5000 },
    { teams: 10, players: 50 },
  ].filter((s) => !process.env.BENCH_SIZES || process.env.BENCH_SIZES.split(',').includes(String(s.players)));
  for (const size of sizes) {
    const r = await measure(size);
    const [first, ...again] = r.visits;
    console.log(
      `players screen, ${size.players} players / ${size.teams} teams: navigation to rows ${ms(first)} first visit, ` +
        `${ms(median(again))} median of ${again.length} later visits (goal < 300 ms); search keystroke to rows ` +
        `median ${ms(median(r.keys))}, max ${ms(Math.max(...r.keys))} over ${r.keys.length} keystrokes (goal < 50 ms); ` +
        `${r.rows} rows in the document; an idle frame takes ${ms(median(r.idle))}`,
    );
  }
} finally {
  await account.close();
}
