// Bracket-dialog benchmark in the real program: a 64-team double elimination (126 linked
// matches, the largest the format editor allows) beside an 8-team one (14 matches). For each:
//  - the dialog's two-second reload tick, with nothing changed and after a score written from
//    outside (which the tick must pick up and draw);
//  - a score raised from a card's stepper to the repainted card, and the click that finishes a
//    match to its winner drawn in the next round's card.
// The dialog leaves User Timing marks at every reload (its start, the reads arrived, the next
// view decided) and at every new view drawn (a layout effect). A tick's main-thread work runs from
// its reads' arrival to the view decided, when nothing changed, or drawn, when something did: the
// records compared, the standings, React's render. The frame after a drawing (style, layout,
// paint) is timed on its own; waiting for the host's SQL worker is not main-thread work and is
// left out. Prints, asserts nothing.
// Usage (with a display, after scripts/build): node bench/bracket_dialog/run.mjs
import { waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { openSignedIn } from '../../tests/e2e/lib/signedIn.mjs';
import { Operator } from '../../tests/e2e/lib/operator.mjs';
import { database } from '../../tests/e2e/lib/database.mjs';
import { insertTeams } from '../../tests/e2e/lib/rosterSeed.mjs';

const TICKS = 8;
const FINISHES = 8;

// Collects the dialog's marks in the page, and the end of the frame after each drawing.
const MARKS = `
  if (!window.__marks) {
    const marks = [];
    window.__marks = marks;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) {
        if (!e.name.startsWith('bracket-')) continue;
        marks.push([e.name, e.startTime]);
        if (e.name === 'bracket-drawn') requestAnimationFrame(() => setTimeout(() => marks.push(['bracket-painted', performance.now()]), 0));
      }
    }).observe({ entryTypes: ['mark'] });
  }
  window.__marks.length = 0;
  return true;`;

/** Per reload: its main-thread work, whether it drew, and the frame after its drawing. */
function reloads(marks) {
  const out = [];
  marks.forEach(([name], i) => {
    if (name !== 'bracket-reload') return;
    const end = marks.findIndex(([n], j) => j > i && n === 'bracket-reload');
    const span = marks.slice(i, end < 0 ? marks.length : end);
    const read = span.find(([n]) => n === 'bracket-read')?.[1];
    const view = span.find(([n]) => n === 'bracket-view')?.[1];
    if (read === undefined || view === undefined) return;
    const drawn = span.find(([n, t]) => n === 'bracket-drawn' && t >= view)?.[1];
    const painted = drawn === undefined ? undefined : span.find(([n, t]) => n === 'bracket-painted' && t >= drawn)?.[1];
    out.push({
      work: (drawn ?? view) - read,
      drawn: drawn !== undefined,
      frame: painted === undefined ? null : painted - drawn,
    });
  });
  return out;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const st = (list, key) =>
  list.length ? `median ${ms(median(list.map((x) => x[key])))}, max ${ms(Math.max(...list.map((x) => x[key])))}` : '—';

const { d, account } = await openSignedIn({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
try {
  const op = new Operator(d);
  const { execute: sql, select: rows } = database(d);

  // 64 teams, most with logos.
  const now = Date.now();
  const teams = Array.from({ length: 64 }, (_, i) => ({
    id: `01c00000-0000-7000-8000-${String(i).padStart(12, '0')}`,
    name: `Bench Team ${String(i + 1).padStart(2, '0')}`,
    tag: `B${String(i + 1).padStart(2, '0')}`,
    country: 'DE',
    color: `#${(0x3b82f6 + i * 0x010203).toString(16).slice(-6)}`,
    logo: i % 5 !== 4 && [(i * 37) % 255, (i * 91) % 255, (i * 53) % 255],
  }));
  const ids = teams.map((t) => t.id);
  await insertTeams(d, teams, now);

  async function measure(size) {
    const tid = `01d00000-0000-7000-8000-0000000000${String(size).padStart(2, '0')}`;
    const name = `Bench double elimination ${size}`;
    await sql(
      `INSERT INTO tournaments (id, name, short_code, color, secondary_color, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, created_at, updated_at)
      VALUES ($1, $2, '', '#7c3aed', '#7c3aed', '', '', '', '', '', '', $3, '', $4, $5, $5)`,
      [
        tid,
        name,
        JSON.stringify({ preset: 'custom', stages: [{ kind: 'double_elim', teams: size, bo: 3, finalBo: 5 }] }),
        JSON.stringify(ids.slice(0, size)),
        now,
      ],
    );
    await op.go('/matches');
    await op.go('/tournaments');
    await waitFor(
      () =>
        d.exec(`return [...document.querySelectorAll('.trn-card h3')].some((h) => h.textContent === arguments[0])`, [
          name,
        ]),
      { what: 'the card' },
    );
    await d.exec(
      `[...document.querySelectorAll('.trn-card')].find((c) => c.querySelector('h3').textContent === arguments[0]).querySelector('[aria-label="Bracket"]').click(); return true`,
      [name],
    );
    await waitFor(() => d.exec(`return !!document.querySelector('.bracket-panel')`), { what: 'the dialog' });
    await waitFor(
      () =>
        d.exec(
          `return [...document.querySelectorAll('.bracket-panel button')].some((b) => b.textContent === 'Initialize bracket' && !b.disabled)`,
        ),
      { what: 'the stage panel' },
    );
    await d.exec(
      `[...document.querySelectorAll('.bracket-panel button')].find((b) => b.textContent === 'Initialize bracket').click(); return true`,
    );
    const slots = 2 * size - 2;
    await waitFor(
      async () => (await rows('SELECT COUNT(*) AS n FROM matches WHERE tournament_id = $1', [tid]))[0].n === slots,
      { what: `${slots} slots`, timeout: 60000 },
    );
    // The opening round placed by seed (1 v n, 2 v n-1, …) as the pairing form would.
    const opening = await rows(
      'SELECT id FROM matches WHERE tournament_id = $1 AND group_id = 0 AND round_id = 0 ORDER BY match_number',
      [tid],
    );
    for (const [k, { id }] of opening.entries())
      await sql('UPDATE matches SET team_a_id = $1, team_b_id = $2 WHERE id = $3', [ids[k], ids[size - 1 - k], id]);
    await waitFor(
      () =>
        d.exec(
          `return document.querySelectorAll('.bracket-panel .match-row .score-stepper').length === arguments[0] * 2`,
          [size / 2],
        ),
      { what: 'the placed opening round', timeout: 10000 },
    );
    await new Promise((r) => setTimeout(r, 2500));

    const reloadCount = () => d.exec(`return __marks.filter(([n]) => n === 'bracket-reload').length`);
    // Ticks with nothing changed, then ticks that each follow a score written from outside.
    const ticks = async (outside) => {
      await d.exec(MARKS);
      for (let i = 0; i < TICKS; i++) {
        const seen = await reloadCount();
        await waitFor(async () => (await reloadCount()) > seen, { what: 'a tick', interval: 20, timeout: 5000 });
        if (outside)
          await sql('UPDATE matches SET score_b = $1 WHERE id = $2', [(i + 1) % 2, opening[opening.length - 1].id]);
      }
      await new Promise((r) => setTimeout(r, 2300));
      const all = reloads(await d.exec(`return __marks.slice()`));
      return outside ? all.slice(1) : all;
    };
    const idle = await ticks(false);
    const outside = await ticks(true);
    await sql('UPDATE matches SET score_b = 0 WHERE id = $1', [opening[opening.length - 1].id]);
    await new Promise((r) => setTimeout(r, 2500));

    // Score changes from the cards: the first click raises a score, the second finishes the match
    // and draws its winner into the next round's card.
    const raises = [];
    const finishes = [];
    await d.exec(MARKS);
    for (let k = 0; k < Math.min(FINISHES, size / 2); k++) {
      for (const finishing of [false, true]) {
        const r = await d.execAsync(
          `
          const [k, finishing, winner, done] = arguments;
          const card = () => document.querySelectorAll('.bracket-panel .match-row')[k];
          const shown = () => finishing
            ? [...document.querySelectorAll('.bracket-panel .match-side-name')].filter((e) => e.textContent === winner).length >= 2
            : card().querySelector('.score-stepper-num').textContent === '1';
          const t0 = performance.now();
          card().querySelector('.score-stepper-up').click();
          const check = () => {
            if (!shown()) return requestAnimationFrame(check);
            requestAnimationFrame(() => setTimeout(() => done({ wall: performance.now() - t0, marks: __marks.filter(([, t]) => t >= t0) }), 0));
          };
          check();`,
          [k, finishing, `Bench Team ${String(k + 1).padStart(2, '0')}`],
        );
        const drew = reloads(r.marks).filter((x) => x.drawn);
        (finishing ? finishes : raises).push({ wall: r.wall, work: drew.length ? drew[drew.length - 1].work : 0 });
        await new Promise((res) => setTimeout(res, 150));
      }
    }
    const cards = await d.exec(`return document.querySelectorAll('.bracket-panel .match-row').length`);
    await d.exec(`document.querySelector('.bracket-panel .editor-close').click(); return true`);
    await waitFor(() => d.exec(`return !document.querySelector('.bracket-panel')`), { what: 'the dialog closed' });
    return { idle, outside, raises, finishes, cards };
  }

  for (const size of [64, 8]) {
    const r = await measure(size);
    const drew = r.outside.filter((x) => x.drawn && x.frame !== null);
    console.log(
      `bench bracket dialog, double elimination of ${size} (${r.cards} cards): reload tick with nothing changed: main-thread work ` +
        `${st(r.idle, 'work')} over ${r.idle.length} ticks (${r.idle.filter((x) => x.drawn).length} drew); tick after an outside score: ` +
        `${st(r.outside, 'work')} over ${r.outside.length} ticks, the frame after it ${st(drew, 'frame')} (goal: a tick under 50 ms)`,
    );
    console.log(
      `bench bracket dialog, double elimination of ${size}: a score raised on a card to the card repainted ${st(r.raises, 'wall')} ` +
        `(its reload's main-thread work ${st(r.raises, 'work')}); the finishing score to its winner drawn in the next round ` +
        `${st(r.finishes, 'wall')} (main-thread work ${st(r.finishes, 'work')}) over ${r.finishes.length} matches`,
    );
  }
} finally {
  await d.quit();
  await account.close();
}
