// The statistics screen in the real binary with the sidecar it starts and the game feed's
// synthetic match: the table fills and follows the feed, the side tabs change the figures, and
// the heat view draws one player's presence, kills and grenades on the radar; a player's own
// game keeps its map, score and rounds across a sidecar killed in the middle of it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { findProcesses } from './lib/procs.mjs';
import { Operator } from './lib/operator.mjs';

const FIXTURES = process.env.MOKREL_FIXTURES ?? new URL('../../../shared/fixtures', import.meta.url).pathname;
let env;
let d;
let account;
let feed;

const { text, click, clickOk, clickText } = pageHelpers(() => d);
/** The table's rows as {sid: {column: text}} of the shown group. */
const table = () =>
  d.exec(`const out = {};
    for (const tr of document.querySelectorAll('.st-row')) {
      const row = {};
      for (const td of tr.querySelectorAll('td[data-col]')) row[td.dataset.col] = td.textContent;
      out[tr.dataset.sid] = row;
    }
    return out;`);
const kills = async () => Object.values(await table()).reduce((s, r) => s + (Number(r.k) || 0), 0);
const count = (layer) => text(`[data-testid=heat-count-${layer}]`);

before(async () => {
  ({ env, d, account } = await openSignedIn({ user: CASTER }));
});

after(async () => {
  feed?.kill();
  await d?.quit();
  await account?.close();
});

test('the table fills from the feed and follows it; the side tabs change the figures', async () => {
  await clickOk('a.sidebar-link[href="/stats"]');
  await waitFor(async () => (await text('[data-testid=stats-empty]'))?.includes('No stats yet'), {
    what: 'the empty state',
  });

  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--loop', '--speed', '4'], { stdio: 'ignore' });
  await waitFor(() => d.exec(`return document.querySelectorAll('.st-row').length === 10`), {
    what: 'ten players',
    timeout: 30000,
  });
  assert.match(await text('.st-chip.sel'), /^Mirage.*live · r\d+/i);
  assert.match(await text('[data-testid=stats-note]'), /^updates every second · round \d+/);
  assert.equal(await d.exec(`return [...document.querySelectorAll('.st-team-row')].length`), 2);

  // The figures move with the match: kills go up as the rounds are played.
  const before = await kills();
  await waitFor(async () => (await kills()) > before, { what: 'more kills', timeout: 40000 });
  // A fuller picture for the screenshot: the third round, or the map once the feed starts over.
  await waitFor(
    async () => {
      const note = await text('[data-testid=stats-note]');
      return /round [3-9]|rounds/.test(note);
    },
    { what: 'the third round', timeout: 60000 },
  );
  screenshot('stats-table');

  // Frozen, the figures of each side differ from the whole map's.
  feed.kill();
  feed = null;
  await new Promise((r) => setTimeout(r, 2500));
  await clickOk('.st-matchbar .moktab:nth-child(2)');
  await clickOk('.st-matchbar .moktab:nth-child(1)');
  const all = JSON.stringify(await table());
  assert.ok(await clickText('.st-toolbar .moktab', 'CT'));
  await waitFor(async () => JSON.stringify(await table()) !== all, { what: 'the CT figures' });
  const ct = JSON.stringify(await table());
  assert.ok(await clickText('.st-toolbar .moktab', 'T'));
  await waitFor(
    async () => {
      const t = JSON.stringify(await table());
      return t !== all && t !== ct;
    },
    { what: 'the T figures' },
  );
  assert.ok(await clickText('.st-toolbar .moktab', 'All'));
  await waitFor(async () => JSON.stringify(await table()) === all, { what: 'the whole map again' });

  // Another group shows its own columns.
  assert.ok(await clickText('.st-toolbar .moktab', 'Utility'));
  await waitFor(async () => (await text('.st-table thead')).includes('Nade dmg'), { what: 'the utility columns' });
});

test("the heat view draws one player's presence, kills and grenades", async () => {
  assert.ok(await clickText('.st-matchbar .moktab', 'Map'));
  await waitFor(async () => (await count('presence')) !== '0 s', { what: 'presence on the map', timeout: 20000 });
  assert.equal(await d.exec(`return document.querySelector('[data-testid=heat-canvas]').width > 0`), true);
  // Every layer on.
  await d.exec(`for (const b of document.querySelectorAll('.heat-layer.off')) b.click(); return true;`);
  await waitFor(() => d.exec(`return document.querySelectorAll('.heat-layer.on').length === 5`), {
    what: 'every layer on',
  });
  assert.ok(Number(await count('kills')) > 0 && Number(await count('nades')) > 0);
  await new Promise((r) => setTimeout(r, 500));
  screenshot('stats-heat');

  // The first player who both killed and threw a grenade, alone.
  const sids = await d.exec(`return [...document.querySelectorAll('.heat-player')].map((e) => e.dataset.sid)`);
  assert.equal(sids.length, 10);
  let chosen = null;
  for (const sid of sids) {
    await clickOk(`.heat-player[data-sid="${sid}"]`);
    await waitFor(() => d.exec(`return document.querySelectorAll('.heat-player.sel').length === 1`), {
      what: 'one player chosen',
    });
    if (Number(await count('kills')) > 0 && Number(await count('nades')) > 0) {
      chosen = sid;
      break;
    }
  }
  assert.ok(chosen, 'a player with kills and grenades');
  assert.notEqual(await count('presence'), '0 s');
  screenshot('stats-heat-player');
});

// A recorded body of a player's own game, its token swapped for the one this build's sidecar
// takes (nothing else changes). A missing recording fails by its name.
function recorded(name) {
  const file = join(FIXTURES, 'gsi', name);
  assert.ok(existsSync(file), `missing fixture ${file} (set MOKREL_FIXTURES)`);
  return readFileSync(file, 'utf8').replace('"CCWJu64ZV3JHDT8hZc"', '"vintor"');
}

// Posts `body` (a live map's first body of another game client than the one posting so far)
// until the sidecar follows its client: once the client followed before fell silent, it takes
// the other client's posts that go on.
async function followedFrom(body, map) {
  await waitFor(
    async () => {
      for (let i = 0; i < 2; ++i) await fetch('http://127.0.0.1:9940/gsi', { method: 'POST', body });
      return (await mapsNow()).some((m) => m.map === map && m.live);
    },
    { what: `the ${map} posts followed`, timeout: 30000 },
  );
}

test("a player's own game: its posts alone make a map with rounds and score; the menu ends it", async () => {
  // The game feed's client posted last; this player's game is followed once it went quiet.
  await followedFrom(recorded('03-freezetime-activity-textinput.json'), 'dust2');
  for (const name of [
    '04-round-live.json',
    '05-bomb-planted-added-round-bomb.json',
    '06-round-over-ct-win-defused.json',
    '07-round-over-t-win-exploded.json',
    '01-menu.json',
  ]) {
    const r = await fetch('http://127.0.0.1:9940/gsi', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: recorded(name),
    });
    assert.equal(r.status, 200, name);
  }
  const maps = await (await fetch('http://127.0.0.1:9940/stats/maps')).json();
  const dust2 = maps.find((m) => m.map === 'dust2');
  assert.ok(dust2, JSON.stringify(maps));
  assert.equal(dust2.status, 'unfinished');
  assert.equal(dust2.live, false);
  assert.equal(dust2.rounds, 2);
  assert.deepEqual(dust2.score, [1, 1]);
  await clickOk('a.sidebar-link[href="/live"]');
  await clickOk('a.sidebar-link[href="/stats"]');
  await waitFor(
    async () =>
      d.exec(`return [...document.querySelectorAll('.st-chip')].some((c) => c.textContent.includes('Dust II'))`),
    { what: 'the dust2 chip' },
  );
  await d.exec(
    `[...document.querySelectorAll('.st-chip')].find((c) => c.textContent.includes('Dust II')).click(); return true;`,
  );
  await waitFor(async () => Object.keys(await table()).length === 1, { what: 'the one player' });
  assert.equal((await table())['11111111111111111'].k, '1');
  screenshot('stats-own-game');
});

// A player's own game told post by post, in the recorded bodies' shape. A round ends with an
// "over" post naming the winner, or silently: the next post's round count and score show it.
function ownGame(map) {
  const s = {
    phase: 'live',
    round: 0,
    roundPhase: 'freezetime',
    win: '',
    ct: 0,
    t: 0,
    kills: 0,
    deaths: 0,
    hp: 100,
    rk: 0,
  };
  const bodies = [];
  const post = () =>
    bodies.push(
      JSON.stringify({
        provider: {
          name: 'Counter-Strike: Global Offensive',
          appid: 730,
          version: 14108,
          steamid: '11111111111111111',
        },
        map: {
          mode: 'competitive',
          name: map,
          phase: s.phase,
          round: s.round,
          team_ct: { score: s.ct },
          team_t: { score: s.t },
        },
        round: s.win ? { phase: s.roundPhase, win_team: s.win } : { phase: s.roundPhase },
        player: {
          steamid: '11111111111111111',
          name: 'Player Name',
          team: 'CT',
          activity: 'playing',
          state: { health: s.hp, round_kills: s.rk, round_killhs: 0 },
          match_stats: { kills: s.kills, assists: 0, deaths: s.deaths },
        },
        auth: { token: 'vintor' },
      }),
    );
  const end = (side, told) => {
    s.round += 1;
    s[side === 'CT' ? 'ct' : 't'] += 1;
    if (told) Object.assign(s, { roundPhase: 'over', win: side }) && post();
  };
  const round = (won, told, { kill = false, die = false } = {}) => {
    Object.assign(s, { roundPhase: 'freezetime', win: '', rk: 0, hp: 100 });
    post();
    s.roundPhase = 'live';
    post();
    if (kill) ((s.kills += 1), (s.rk += 1));
    if (die) ((s.deaths += 1), (s.hp = 0));
    if (kill || die) post();
    end(won, told);
  };
  const take = () => bodies.splice(0);
  return { s, post, end, round, take };
}

async function postAll(bodies) {
  for (const body of bodies) {
    const r = await fetch('http://127.0.0.1:9940/gsi', { method: 'POST', body });
    assert.equal(r.status, 200);
  }
}
const mapsNow = async () => (await fetch('http://127.0.0.1:9940/stats/maps')).json();

test('the sidecar killed in the middle of a map: started again, it keeps the map whole with its score', async () => {
  const g = ownGame('de_mirage');
  g.round('CT', true, { kill: true });
  g.round('T', false, { die: true });
  g.round('CT', true, { kill: true });
  g.round('T', false);
  g.round('CT', false); // ends unseen: the sidecar is killed before the next post
  await postAll(g.take());
  const all = await mapsNow();
  const before = all.find((m) => m.map === 'mirage' && m.live);
  assert.ok(before, 'mirage live');
  assert.equal(before.rounds, 4);

  const [first] = findProcesses('/tavrel', env.HOME);
  assert.ok(first, 'the sidecar');
  process.kill(first.pid, 'SIGKILL');
  await waitFor(
    async () => {
      const [again] = findProcesses('/tavrel', env.HOME);
      return again && again.pid !== first.pid && (await mapsNow().catch(() => null)) !== null;
    },
    { what: 'the sidecar started again', timeout: 40000 },
  );

  // The game went on meanwhile: round 6 ended unseen too; round 7 is played and told.
  g.s.roundPhase = 'freezetime';
  g.end('CT', false);
  g.round('T', true, { kill: true });
  g.round('CT', false);
  Object.assign(g.s, { roundPhase: 'freezetime', win: '', rk: 0, hp: 100 });
  g.post();
  g.s.roundPhase = 'live';
  g.post();
  await postAll(g.take());
  const now = await mapsNow();
  assert.deepEqual(
    now.map((m) => m.id),
    all.map((m) => m.id),
    'every map of the session is still there',
  );
  const after = now.find((m) => m.id === before.id);
  assert.equal(after.live, true);
  assert.equal(after.rounds, 8);
  assert.deepEqual(after.score, [5, 3]);

  const op = new Operator(d);
  await op.click('a.sidebar-link[href="/live"]');
  await op.click('a.sidebar-link[href="/stats"]');
  await waitFor(async () => (await text('.st-chip.sel'))?.startsWith('Mirage'), { what: 'the mirage chip chosen' });
  await waitFor(async () => /^Mirage5–3 · live · r9$/i.test((await text('.st-chip.sel')) ?? ''), {
    what: 'the live score on the chip',
  });
  await waitFor(async () => /^updates every second · round 9/.test((await text('[data-testid=stats-note]')) ?? ''), {
    what: 'the round in play',
  });
  await waitFor(async () => (await table())['11111111111111111']?.k === '3', { what: "the player's three kills" });
  screenshot('stats-after-restart');
});

// A spectator's best of three with no match chosen, in the game's own posts: ten players with
// their match totals, the sides changing from map to map, the series' maps won. `maps` gives
// each map's name, the roster on CT first and each round's winning roster.
const ROSTERS = {
  A: ['76561198000000100', '76561198000000101', '76561198000000102', '76561198000000103', '76561198000000104'],
  B: ['76561198000000200', '76561198000000201', '76561198000000202', '76561198000000203', '76561198000000204'],
};
function spectatorSeries(maps) {
  const bodies = [];
  const won = { A: 0, B: 0 };
  for (const { map, ctFirst, rounds } of maps) {
    const totals = Object.fromEntries([...ROSTERS.A, ...ROSTERS.B].map((sid) => [sid, { k: 0, d: 0 }]));
    const score = { A: 0, B: 0 };
    const ct = ctFirst;
    const t = ct === 'A' ? 'B' : 'A';
    const post = (phase, round, roundPhase, win, countdown) =>
      bodies.push(
        JSON.stringify({
          provider: {
            name: 'Counter-Strike: Global Offensive',
            appid: 730,
            version: 14108,
            steamid: '76561198000000001',
          },
          map: {
            mode: 'competitive',
            name: map,
            phase,
            round,
            team_ct: { score: score[ct], matches_won_this_series: won[ct] },
            team_t: { score: score[t], matches_won_this_series: won[t] },
            num_matches_to_win_series: 2,
          },
          round: win ? { phase: roundPhase, win_team: win } : { phase: roundPhase },
          player: { steamid: '76561198000000001', name: 'observer', activity: 'playing', spectarget: ROSTERS.A[0] },
          ...(countdown ? { phase_countdowns: { phase: countdown, phase_ends_in: '25.0' } } : {}),
          allplayers: Object.fromEntries(
            [...ROSTERS.A, ...ROSTERS.B].map((sid, i) => [
              sid,
              {
                name: `${ROSTERS.A.includes(sid) ? 'alpha' : 'bravo'}${i % 5}`,
                observer_slot: (i + 1) % 10,
                team: ROSTERS.A.includes(sid) === (ct === 'A') ? 'CT' : 'T',
                state: { health: 100, round_kills: 0, round_killhs: 0 },
                match_stats: { kills: totals[sid].k, assists: 0, deaths: totals[sid].d, mvps: 0, score: 0 },
              },
            ]),
          ),
          auth: { token: 'vintor' },
        }),
      );
    post('warmup', 0, 'freezetime');
    post('warmup', 0, 'freezetime');
    rounds.forEach((winner, i) => {
      if (i === rounds.length - 1) {
        // What the game sends in a tactical timeout of the CTs before the map's last round.
        post('live', i, 'freezetime', '', 'timeout_ct');
        bodies.timeout = bodies.pop();
        bodies.lastRound = bodies.length;
      }
      post('live', i, 'freezetime');
      post('live', i, 'live');
      const loser = winner === 'A' ? 'B' : 'A';
      totals[ROSTERS[winner][i % 5]].k += 1;
      totals[ROSTERS[loser][i % 5]].d += 1;
      score[winner] += 1;
      post(i === rounds.length - 1 ? 'gameover' : 'live', i + 1, 'over', winner === ct ? 'CT' : 'T');
    });
    won[rounds.at(-1)] += 1;
  }
  return bodies;
}

// Clicks, as the operator does, the first element of `scope` whose text holds `label`.
async function clickContaining(op, scope, label) {
  await waitFor(
    () =>
      d.exec(
        `const e = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.includes(arguments[1]));
         if (!e) return false; e.dataset.pick = '1'; return true;`,
        [scope, label],
      ),
    { what: `"${label}" in ${scope}` },
  );
  await op.click('[data-pick="1"]');
  await d.exec(`document.querySelector('[data-pick="1"]')?.removeAttribute('data-pick'); return true;`);
}

// Chooses the series' last map on the statistics screen and waits for the series it reads.
async function ancientSeries(op) {
  await clickContaining(op, '.st-chip', 'Ancient');
  await waitFor(async () => (await text('[data-testid=stats-series]'))?.replace(/\s/g, '') === '2–1', {
    what: 'the series 2–1',
  });
}

test("a best of three with no match chosen reads the players' series; Live and the dashboard name a timeout", async () => {
  // Bravo takes the first map, alpha the next two; each map begins with the other roster on CT.
  const bodies = spectatorSeries([
    { map: 'de_nuke', ctFirst: 'A', rounds: ['B', 'B', 'A', 'B'] },
    { map: 'de_overpass', ctFirst: 'B', rounds: ['A', 'B', 'A', 'A'] },
    { map: 'de_ancient', ctFirst: 'A', rounds: ['A', 'A', 'B', 'A'] },
  ]);
  const timeout = bodies.timeout;
  // Another game client than the player's before: followed once the player's went quiet.
  await followedFrom(bodies[2], 'nuke');
  // Everything before the last map's last round; a tactical timeout of the CTs comes then.
  await postAll(bodies.slice(0, bodies.lastRound));
  const op = new Operator(d);
  const during = setInterval(() => fetch('http://127.0.0.1:9940/gsi', { method: 'POST', body: timeout }), 700);
  try {
    await op.click('a.sidebar-link[href="/live"]');
    await waitFor(async () => (await text('[data-testid=live-pill]'))?.includes('TACTICAL TIMEOUT · CT · de_ancient'), {
      what: 'the timeout on Live',
    });
    assert.equal(await d.exec(`return document.querySelectorAll('.live-player').length`), 10);
    screenshot('live-timeout');
    await op.click('a.sidebar-link[href="/"]');
    await waitFor(async () => (await text('[data-testid=health-game]'))?.includes('tactical timeout · CT'), {
      what: 'the timeout on the dashboard',
    });
    screenshot('dashboard-timeout');

    // The same in German, chosen from the top bar.
    await op.click('.topbar-lang');
    await clickContaining(op, '.topbar-lang-item', 'Deutsch');
    await waitFor(async () => (await text('[data-testid=health-game]'))?.includes('taktische Auszeit · CT'), {
      what: 'the timeout on the dashboard in German',
    });
    screenshot('dashboard-timeout-de');
    await op.click('a.sidebar-link[href="/live"]');
    await waitFor(
      async () => (await text('[data-testid=live-pill]'))?.includes('TAKTISCHE AUSZEIT · CT · de_ancient'),
      {
        what: 'the timeout on Live in German',
      },
    );
    screenshot('live-timeout-de');
  } finally {
    clearInterval(during);
  }

  // The last round is played: alpha takes the series 2-1.
  await postAll(bodies.slice(bodies.lastRound));
  const series = (await mapsNow()).filter((m) => ['nuke', 'overpass', 'ancient'].includes(m.map));
  assert.deepEqual(
    series.map((m) => [m.map, m.status, m.score]),
    [
      ['nuke', 'final', [1, 3]],
      ['overpass', 'final', [3, 1]],
      ['ancient', 'final', [3, 1]],
    ],
  );
  assert.equal(new Set(series.map((m) => JSON.stringify(m.teams.map((t) => t.key)))).size, 1, 'one pair of teams');
  await op.click('a.sidebar-link[href="/stats"]');
  await ancientSeries(op);
  screenshot('stats-series-de');
  await op.click('.topbar-lang');
  await clickContaining(op, '.topbar-lang-item', 'English');
  await waitFor(async () => (await text('a.sidebar-link[href="/stats"]'))?.trim() === 'Stats', {
    what: 'English again',
  });
  await ancientSeries(op);
  assert.equal(await text('[data-testid=stats-team-a]'), 'Team A');
  screenshot('stats-series');
});
