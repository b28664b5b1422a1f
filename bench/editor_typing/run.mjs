// Typing benchmark in the real program: what one keystroke costs in the event-data editors with a
// realistic event (64 teams, most with logos; a tournament of all 64 with a Swiss-to-playoff
// format; a bo3 match with its seven veto rows), beside the team editor, which has little on it.
// Keys come from the X server (xdotool, 30 ms apart, as a fast typist's burst). For each field:
//  - a key's main-thread work: from its keydown to the end of its input event's handlers (React
//    draws the editor again inside that event), and the frame after it (style, layout, paint) up to
//    the next task;
//  - how many of the burst's keys had not reached the field when the last key was sent.
// Then the burst-then-click of an operator: ten digits typed into City and Organizer clicked at
// once, and a word typed into Organizer and a click beside the editor.
// Prints, asserts nothing.
// Usage (with a display, after scripts/build): node bench/editor_typing/run.mjs
import { execFileSync } from 'node:child_process';
import { waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { openSignedIn } from '../../tests/e2e/lib/signedIn.mjs';
import { Operator } from '../../tests/e2e/lib/operator.mjs';
import { database } from '../../tests/e2e/lib/database.mjs';
import { insertTeams } from '../../tests/e2e/lib/rosterSeed.mjs';
import { screenPoint } from '../../tests/e2e/lib/drag.mjs';
import { focusMain } from '../../tests/e2e/lib/keyboard.mjs';
import { vetoRow } from '../../tests/e2e/lib/vetoRow.mjs';

const BURST = 'abcdefghijklmnopqrst';
const DELAY = 30;

// Per key: its work (keydown to the end of the input event) and the frame after it.
const KEYS = `
  if (!window.__keys) {
    const keys = [];
    window.__keys = keys;
    let down = null;
    document.addEventListener('keydown', () => { down = performance.now(); }, true);
    window.addEventListener('input', () => {
      const end = performance.now();
      const k = { work: down === null ? 0 : end - down, frame: null };
      down = null;
      keys.push(k);
      requestAnimationFrame(() => setTimeout(() => { k.frame = performance.now() - end; }, 0));
    });
  }
  window.__keys.length = 0;
  return true;`;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;
const st = (xs) => (xs.length ? `median ${ms(median(xs))}, max ${ms(Math.max(...xs))}` : '—');
const sleep = (t) => new Promise((r) => setTimeout(r, t));

const xdo = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' });
async function clickAt(d, css) {
  const p = await screenPoint(d, css);
  xdo('mousemove', '--sync', String(p.x), String(p.y), 'click', '1');
}

const { d, account } = await openSignedIn({ user: { handle: 'bench', email: 'bench@example.org', role: 'observer' } });
try {
  const op = new Operator(d);
  const { execute: sql } = database(d);
  const value = (css) => d.exec(`return document.querySelector(arguments[0])?.value ?? null`, [css]);

  const now = Date.now();
  const teams = Array.from({ length: 64 }, (_, i) => ({
    id: `01e00000-0000-7000-8000-${String(i).padStart(12, '0')}`,
    name: `Bench Team ${String(i + 1).padStart(2, '0')}`,
    tag: `B${String(i + 1).padStart(2, '0')}`,
    country: ['DE', 'BR', 'PL', 'FI'][i % 4],
    color: `#${(0x3b82f6 + i * 0x010203).toString(16).slice(-6)}`,
    logo: i % 5 !== 4 && [(i * 37) % 255, (i * 91) % 255, (i * 53) % 255],
  }));
  await insertTeams(d, teams, now);
  const ids = teams.map((t) => t.id);
  const format = {
    preset: 'swiss_8_to_playoff',
    stages: [
      { kind: 'swiss', teams: 16, bo: 3, rounds: 5, winsToQualify: 3, lossesToEliminate: 3, advance: 8 },
      { kind: 'single_elim', teams: 8, bo: 3, finalBo: 5, seedFrom: 'stage:0:standings' },
    ],
  };
  await sql(
    `INSERT INTO tournaments (id, name, short_code, color, secondary_color, prize_pool, organizer, country, city, venue, extra, format, bracket, team_ids, start_date, end_date, created_at, updated_at)
     VALUES ('01f00000-0000-7000-8000-000000000001', 'Velmora Spring Masters', 'VSM26', '#7c3aed', '#7c3aed', '$250,000', 'North Signal', 'DE', 'Cologne', 'Lanxess Arena', '', $1, '', $2, $4, $5, $3, $3)`,
    [JSON.stringify(format), JSON.stringify(ids), now, Date.UTC(2026, 4, 2), Date.UTC(2026, 4, 10)],
  );
  const vetos = [
    vetoRow('de_nuke', 'ban', ids[0]),
    vetoRow('de_ancient', 'ban', ids[1]),
    vetoRow('de_mirage', 'pick', ids[0]),
    vetoRow('de_inferno', 'pick', ids[1]),
    vetoRow('de_anubis', 'ban', ids[0]),
    vetoRow('de_vertigo', 'ban', ids[1]),
    vetoRow('de_dust2', 'decider', null),
  ];
  await sql(
    `INSERT INTO matches (id, tournament_id, team_a_id, team_b_id, format, vetos, score_a, score_b, scheduled_at, extra, created_at, updated_at)
     VALUES ('01f10000-0000-7000-8000-000000000001', '01f00000-0000-7000-8000-000000000001', $1, $2, 'bo3', $3, 0, 0, $4, '', $4, $4)`,
    [ids[0], ids[1], JSON.stringify(vetos), now],
  );

  /** Types the burst into `css` with the X keyboard and reads what each key cost. */
  async function burst(css, text = BURST) {
    await clickAt(d, css);
    await waitFor(() => d.exec(`return document.activeElement === document.querySelector(arguments[0])`, [css]), {
      what: `${css} focused`,
    });
    await d.exec(`document.querySelector(arguments[0]).select(); return true`, [css]);
    xdo('key', 'BackSpace');
    await waitFor(async () => (await value(css)) === '', { what: `${css} emptied` });
    await sleep(300);
    await d.exec(KEYS);
    focusMain();
    xdo('type', '--delay', String(DELAY), text);
    const arrived = (await value(css)).length;
    await waitFor(async () => (await value(css)) === text, { what: `the burst in ${css}`, timeout: 20000 });
    await sleep(500);
    const keys = await d.exec(`return window.__keys.slice()`);
    return {
      count: text.length,
      behind: text.length - arrived,
      work: keys.map((k) => k.work),
      frame: keys.filter((k) => k.frame !== null).map((k) => k.frame),
    };
  }
  const say = (what, r) =>
    console.log(
      `bench typing, ${what}: ${r.count} keys ${DELAY} ms apart, ${r.behind} behind when the last was sent; ` +
        `a key's work ${st(r.work)}; the frame after it ${st(r.frame)}`,
    );

  // The team editor, the peer with little on it.
  await op.go('/teams');
  await op.clickText('.teams button', 'New team');
  await waitFor(() => d.exec(`return document.activeElement?.id === 'team-name'`), { what: 'the team editor' });
  say('team editor, Name', await burst('#team-name'));
  xdo('key', 'Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.team-editor')`), { what: 'the team editor closed' });

  const openTournament = async () => {
    await op.go('/tournaments');
    await waitFor(() => d.exec(`return !!document.querySelector('.trn-card .trn-card-icon-btn[aria-label="Edit"]')`), {
      what: 'the card',
    });
    await op.click('.trn-card .trn-card-icon-btn[aria-label="Edit"]');
    await waitFor(() => d.exec(`return document.querySelectorAll('.trn-team-tile img').length > 40`), {
      what: 'the editor with its logos',
    });
    await sleep(500);
  };
  await openTournament();
  say('tournament editor (64 teams), Notes', await burst('#trn-extra'));
  say('tournament editor (64 teams), City', await burst('#trn-city'));
  say('tournament editor (64 teams), Name', await burst('#trn-name'));
  say('tournament editor (64 teams), City again', await burst('#trn-city'));
  say('tournament editor (64 teams), Notes again', await burst('#trn-extra'));

  // Ten digits into City, Organizer clicked the moment the last is sent; then a word into
  // Organizer and a click beside the editor. Five times each, with the fields emptied between.
  const point = (css) => screenPoint(d, css);
  const [city, org, card] = [await point('#trn-city'), await point('#trn-org'), await point('.tournament-editor')];
  const half = await d.exec(`return document.querySelector('.tournament-editor').getBoundingClientRect().width / 2`);
  const empty = async (css) => {
    await clickAt(d, css);
    await d.exec(`document.querySelector(arguments[0]).select(); return true`, [css]);
    xdo('key', 'BackSpace');
    await waitFor(async () => (await value(css)) === '', { what: `${css} emptied` });
  };
  const splits = [];
  const besides = [];
  for (let round = 0; round < 5; round++) {
    await empty('#trn-org');
    await empty('#trn-city');
    await sleep(300);
    focusMain();
    xdo('type', '--delay', String(DELAY), '0123456789');
    xdo('mousemove', '--sync', String(org.x), String(org.y), 'click', '1');
    await sleep(1500);
    splits.push(`${await value('#trn-city')}|${await value('#trn-org')}`);
    focusMain();
    xdo('type', '--delay', String(DELAY), 'Lanxess');
    xdo('mousemove', '--sync', String(Math.round(card.x - half - 60)), String(card.y), 'click', '1');
    await sleep(1500);
    besides.push(await value('#trn-org'));
  }
  console.log(
    `bench typing, burst then click: City|Organizer after ten digits and a click on Organizer: ${splits.join(', ')}; ` +
      `Organizer after "Lanxess" and a click beside the editor: ${besides.join(', ')}`,
  );
  xdo('key', 'Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.tournament-editor')`), { what: 'the editor closed' });

  await op.go('/matches');
  await waitFor(() => d.exec(`return !!document.querySelector('.matches-icon-btn[aria-label="Edit"]')`), {
    what: 'the match row',
  });
  await op.click('.matches-icon-btn[aria-label="Edit"]');
  await waitFor(() => d.exec(`return document.querySelectorAll('.match-editor .veto-row').length === 7`), {
    what: 'the match editor',
  });
  await sleep(500);
  say('match editor (bo3, seven veto rows), Extra', await burst('#match-extra'));
  say(
    'match editor, a veto score',
    await burst('.match-editor .veto-row:nth-of-type(4) .veto-score-input', '1234567890'),
  );
  xdo('key', 'Escape');
} finally {
  await d.quit();
  await account.close();
}
