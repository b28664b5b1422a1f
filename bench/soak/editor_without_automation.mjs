// The match editor opened and escaped with the X server's pointer and keys only, the program
// started as an operator starts it (no WebDriver, no automation session in its web process):
// the web process's resident memory every 50 times, so what the editor leaves behind is seen
// without the automation's own bookkeeping in the figure.
//
// Not part of CI. The window must be at its default size (1400×880) on a display of its own:
//   DISPLAY=:N scripts/isolated node bench/soak/editor_without_automation.mjs [times]
// with MOKREL_BUILD_DIR naming the program folder.
import { spawn, execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { freshHome, BINARY, removeHome, waitFor } from '../../tests/e2e/lib/webdriver.mjs';
import { storeSignIn, startMeOnly, OBSERVER } from '../../tests/e2e/lib/signedIn.mjs';
import { findProcesses } from '../../tests/e2e/lib/procs.mjs';

const TIMES = Number(process.argv[2] ?? 500);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const xdotool = (...args) => execFileSync('xdotool', args.map(String)).toString().trim();
const rssKb = (pid) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
const parentOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
};

const env = freshHome();
storeSignIn(env);
const account = await startMeOnly({ user: OBSERVER });
const program = spawn(BINARY, [], { env: { ...process.env, ...env }, stdio: 'ignore' });
const window = await waitFor(
  () => {
    try {
      return xdotool('search', '--name', '^mokrel$').split('\n')[0];
    } catch {
      return null;
    }
  },
  { what: 'the window', timeout: 30000 },
);
const web = await waitFor(
  () => findProcesses('WebKitWebProcess', env.HOME).find((p) => parentOf(p.pid) === program.pid),
  { what: 'its web process' },
);
xdotool('windowmove', window, 0, 0);
// The shell needs a moment to draw; then the sidebar's Matches link and the New match button,
// where the default window has them.
await sleep(5000);
const click = async (x, y) => {
  xdotool('mousemove', '--window', window, x, y);
  await sleep(60);
  xdotool('click', 1);
};
await click(70, 576);
await sleep(1500);
console.log(`start: web process ${rssKb(web.pid)} kB`);
for (let i = 1; i <= TIMES; i++) {
  await click(1324, 198);
  await sleep(500);
  xdotool('key', 'Escape');
  await sleep(300);
  if (i % 50 === 0) console.log(`${new Date().toISOString()} ${i} opened: web process ${rssKb(web.pid)} kB`);
}
program.kill('SIGTERM');
await account.close();
await removeHome(env);
process.exit(0);
