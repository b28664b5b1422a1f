// The web process's memory while the page reads one large table again and again, as the bracket
// dialog reads every match every two seconds: through the host's SQL command (the reply handed
// back into the page by the host) beside its peer, the same reply text parsed in the page as
// often with no host in between. Each way runs in a program of its own, started fresh on a home
// whose matches table holds ROWS rows shaped like a played bracket's; the web process's resident
// memory is written every STEP reads.
//
// Not part of CI. Run it in a namespace of its own, on a display of its own:
//   DISPLAY=:N scripts/isolated node bench/soak/reply_memory.mjs [rows] [reads] [ways]
// ways: a list joined by commas of `page` (the peer) and `bridge`; both by default.
import { readFileSync } from 'node:fs';
import { openSignedIn } from '../../tests/e2e/lib/signedIn.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';
import { database } from '../../tests/e2e/lib/database.mjs';

const ROWS = Number(process.argv[2] ?? 1000);
const READS = Number(process.argv[3] ?? 600);
const WAYS = (process.argv[4] ?? 'page,bridge').split(',');
const STEP = Math.max(1, Math.round(READS / 6));

const rssMb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;

// A veto list and an extra member of the size the generated matches carry.
const VETOS = JSON.stringify(
  ['mirage', 'inferno', 'nuke', 'ancient', 'anubis', 'vertigo', 'dust2'].map((map, i) => ({
    map,
    kind: i < 2 ? 'ban' : i < 6 ? 'pick' : 'decider',
    team: i % 2 ? 'b' : 'a',
    side: i % 2 ? 'ct' : 't',
    scoreA: 0,
    scoreB: 0,
    reversed: false,
  })),
);

async function fill(d) {
  const { execute } = database(d);
  const now = Date.now();
  for (let at = 0; at < ROWS; at += 100) {
    const values = [];
    const rows = [];
    for (let i = at; i < Math.min(ROWS, at + 100); i++) {
      const n = values.length;
      rows.push(
        `($${n + 1}, $${n + 2}, $${n + 3}, $${n + 4}, 'bo3', $${n + 5}, 2, 0, '', $${n + 6}, $${n + 6}, ${i % 7}, ${i % 4}, 0)`,
      );
      values.push(
        `01e00000-0000-7000-8000-${String(i).padStart(12, '0')}`,
        `01f00000-0000-7000-8000-${String(Math.floor(i / 14)).padStart(12, '0')}`,
        `01c00000-0000-7000-8000-${String(i % 8).padStart(12, '0')}`,
        `01c00000-0000-7000-8000-${String((i + 3) % 8).padStart(12, '0')}`,
        VETOS,
        now + i,
      );
    }
    await execute(
      `INSERT INTO matches (id, tournament_id, team_a_id, team_b_id, format, vetos, score_a, score_b, extra, created_at, updated_at, bracket_match_id, round_id, stage_id) VALUES ${rows.join(', ')}`,
      values,
    );
  }
}

// The page's side of one way: `reads` reads of every match, the last result kept as the screens
// keep theirs.
const READ = {
  bridge: `
    const [reads, done] = arguments;
    (async () => {
      await window.__mokrel.invoke('plugin:sql|load', { db: 'sqlite:mokrel.db' });
      for (let i = 0; i < reads; i++)
        window.__kept = await window.__mokrel.invoke('plugin:sql|select', { db: 'sqlite:mokrel.db', query: 'SELECT * FROM matches', values: [] });
    })().then(() => done(true), (e) => done(String(e)));`,
  page: `
    const [reads, done] = arguments;
    (async () => {
      await window.__mokrel.invoke('plugin:sql|load', { db: 'sqlite:mokrel.db' });
      window.__text ??= JSON.stringify(await window.__mokrel.invoke('plugin:sql|select', { db: 'sqlite:mokrel.db', query: 'SELECT * FROM matches', values: [] }));
      for (let i = 0; i < reads; i++) {
        // A fresh copy of the text each time, as each reply is a string of its own.
        const text = (' ' + window.__text).slice(1);
        window.__kept = JSON.parse(text);
        await new Promise((r) => setTimeout(r, 0));
      }
    })().then(() => done(true), (e) => done(String(e)));`,
};

for (const way of WAYS) {
  const { env, d, account } = await openSignedIn();
  try {
    await fill(d);
    const [program] = findProcesses('/mokrel_desktop', env.HOME);
    const [web] = findProcesses('WebKitWebProcess', env.HOME);
    const reply = JSON.stringify(await database(d).select('SELECT * FROM matches'));
    const start = rssMb(web.pid);
    const line = [
      `${way}: ${ROWS} rows (a reply of ${(reply.length / 1024).toFixed(0)} KB), start ${start.toFixed(0)} MB`,
    ];
    for (let done = 0; done < READS; done += STEP) {
      const r = await d.execAsync(READ[way], [STEP]);
      if (r !== true) throw new Error(`${way}: ${r}`);
      line.push(`${done + STEP}: ${rssMb(web.pid).toFixed(0)} MB`);
    }
    const end = rssMb(web.pid);
    line.push(`${(((end - start) * 1024) / READS).toFixed(0)} KB a read; program ${rssMb(program.pid).toFixed(0)} MB`);
    console.log(`bench reply memory: ${line.join(', ')}`);
    const gc = d.output.text.split('\n').filter((l) => /GC|heap/i.test(l));
    if (gc.length)
      console.log(
        `bench reply memory: ${way}: ${gc.length} lines of the engine's own, the last: ${gc.slice(-3).join(' | ')}`,
      );
  } finally {
    await d.quit().catch(() => {});
    await account.close();
  }
}
process.exit(0);
