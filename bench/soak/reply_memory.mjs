// The web process's memory over thousands of large replies from the program: 200 KB asked and
// 200 KB answered per call ("both"), only answered ("reply") or only asked ("request"), in
// rounds of 200 calls, the web process's resident memory after each round. A reply that left
// something behind in the page's process shows as a line rising with the rounds.
// Not part of CI. Usage (with a display, after scripts/build):
//   DISPLAY=:N scripts/isolated node bench/soak/reply_memory.mjs [both|reply|request] [rounds]
// with MOKREL_BUILD_DIR naming the program folder. Prints, asserts nothing.
import { readFileSync } from 'node:fs';
import { openSignedIn } from '../../tests/e2e/lib/signedIn.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';
import { waitFor } from '../../tests/e2e/lib/webdriver.mjs';

const MODE = process.argv[2] ?? 'both';
const ROUNDS = Number(process.argv[3] ?? 12);
const CALLS = 200;
const QUERY = {
  both: 'select ?1 || ?2 as v',
  reply: 'select substr(hex(zeroblob(100000)), 1, 200000) || ?2 as v',
  request: 'select length(?1 || ?2) as v',
}[MODE];
if (!QUERY) throw new Error(`unknown mode ${MODE}`);

const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const { d, account, env } = await openSignedIn();
const web = await waitFor(() => findProcesses('WebKitWebProcess', env.HOME)[0], { what: 'the web process' });
console.log(`bench reply memory (${MODE}): web process ${rssKb(web.pid)} kB at the start`);
for (let round = 1; round <= ROUNDS; round++) {
  const failed = await d.execAsync(
    `const done = arguments[arguments.length - 1];
     (async () => {
       const b = window.__mokrel;
       const db = await b.invoke('plugin:sql|load', { db: 'sqlite:mokrel.db' });
       const big = 'x'.repeat(200000);
       for (let i = 0; i < arguments[1]; i++)
         await b.invoke('plugin:sql|select', { db, query: arguments[0], values: [big, String(i)] });
     })().then(() => done(null), (e) => done(String(e)));`,
    [QUERY, CALLS],
  );
  if (failed) throw new Error(failed);
  console.log(`  after ${round * CALLS} calls: web process ${rssKb(web.pid)} kB`);
}
await d.quit().catch(() => {});
await account.close();
process.exit(0);
