// The page half of the SQL benchmark: 10,000 players rows inserted in one transaction (a call
// per row, then as one batch call) and
// selected back to the page through the bridge of the real program. Prints, asserts nothing.
// Usage (with a display, after scripts/build): node bench/sql/page.mjs
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { BUILD, invokeOk, openApp } from '../../tests/e2e/lib/webdriver.mjs';

// The floor: the same 10,000 inserts made natively in one transaction, in this run.
function nativeInsertMs() {
  const out = execFileSync(
    join(BUILD, 'bench', 'bench_sql'),
    ['--benchmark_filter=BM_InsertPlayersInOneTransaction', '--benchmark_format=json'],
    { encoding: 'utf8' },
  );
  const run = JSON.parse(out).benchmarks[0];
  return run.real_time; // bench_sql reports this benchmark in milliseconds
}

const { d } = await openApp();
const db = 'sqlite:mokrel.db';
const ok = (cmd, args) => invokeOk(d, cmd, args);
try {
  await ok('plugin:sql|load', { db });
  await ok('plugin:sql|execute', { db, query: 'DELETE FROM players', values: [] });
  await ok('plugin:sql|execute', { db, query: 'BEGIN', values: [] });
  const t0 = Date.now();
  const inserted = await d.execAsync(
    `const done = arguments[0];
     const calls = [];
     for (let i = 0; i < 10000; i++)
       calls.push(window.__mokrel.invoke('plugin:sql|execute', { db: 'sqlite:mokrel.db',
         query: 'INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, extra, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)',
         values: ['0193c7a2-0000-7000-8000-' + (100000000000 + i), 'player' + i, 'Real Name ' + i, 'ua',
                  'avatars/a.png', String(76561198000000000n + BigInt(i)), 'team', '', 1734200000000 + i, 1734200000000 + i] }));
     Promise.all(calls).then((r) => done(r.length), (e) => done(String(e)));`,
  );
  await ok('plugin:sql|execute', { db, query: 'COMMIT', values: [] });
  const insertMs = Date.now() - t0;
  if (inserted !== 10000) throw new Error(`insert: ${inserted}`);
  // The same rows as one batch: one native call, one transaction.
  await ok('plugin:sql|execute', { db, query: 'DELETE FROM players', values: [] });
  const batchRuns = await d.execAsync(
    `const done = arguments[0];
     const runs = [];
     (async () => {
       for (let k = 0; k < 5; k++) {
         const statements = [];
         for (let i = 0; i < 10000; i++)
           statements.push({ query: 'INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, extra, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)',
             values: ['0193c7a2-0000-7000-8000-' + (100000000000 + i), 'player' + i, 'Real Name ' + i, 'ua',
                      'avatars/a.png', String(76561198000000000n + BigInt(i)), 'team', '', 1734200000000 + i, 1734200000000 + i] });
         if (k > 0) await window.__mokrel.invoke('plugin:sql|execute', { db: 'sqlite:mokrel.db', query: 'DELETE FROM players', values: [] });
         const t = performance.now();
         const r = await window.__mokrel.invoke('plugin:sql|batch', { db: 'sqlite:mokrel.db', statements });
         runs.push(performance.now() - t);
         if (r.length !== 10000) throw new Error('batch answered ' + r.length);
       }
     })().then(() => done(runs), (e) => done(String(e)));`,
  );
  if (!Array.isArray(batchRuns)) throw new Error(String(batchRuns));
  const batchMedian = [...batchRuns].sort((a, b) => a - b)[2];
  const times = await d.execAsync(
    `const done = arguments[0];
     const runs = [];
     (async () => {
       for (let k = 0; k < 5; k++) {
         const t = performance.now();
         const rows = await window.__mokrel.invoke('plugin:sql|select', { db: 'sqlite:mokrel.db',
           query: 'SELECT * FROM players ORDER BY nickname COLLATE NOCASE', values: [] });
         if (rows.length !== 10000) throw new Error('rows ' + rows.length);
         runs.push(performance.now() - t);
       }
     })().then(() => done(runs), (e) => done(String(e)));`,
  );
  if (!Array.isArray(times)) throw new Error(String(times));
  const sorted = [...times].sort((a, b) => a - b);
  const nativeMs = nativeInsertMs();
  console.log(
    `bench sql (page): insert 10000 rows in one transaction, a call per row ${insertMs} ms; ` +
      `as one batch call: median ${batchMedian.toFixed(1)} ms (runs ${batchRuns.map((t) => t.toFixed(1)).join(', ')}); ` +
      `natively in one transaction (BM_InsertPlayersInOneTransaction) ${nativeMs.toFixed(1)} ms: ` +
      `the batch is ${(batchMedian / nativeMs).toFixed(2)}x the native time (goal <= 3x); ` +
      `select 10000 players rows to the page: median ${sorted[2].toFixed(1)} ms (runs ${times.map((t) => t.toFixed(1)).join(', ')})`,
  );
} finally {
  await d.quit();
}
