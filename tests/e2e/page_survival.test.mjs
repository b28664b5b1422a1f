// The window's page outlives its web process: the process killed as the system's memory
// killer would (SIGKILL) while the tournaments screen is up, the window shows that screen again
// within a few seconds and says that the page was loaded again. With MOKREL_SCREENSHOTS set,
// the screen after the reload is photographed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSignedIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { findProcesses } from './lib/procs.mjs';
import { screenshot } from './lib/page.mjs';
import { waitFor } from './lib/webdriver.mjs';

let d;
let env;
let account;

before(async () => {
  ({ d, env, account } = await openSignedIn());
});

after(async () => {
  await d?.quit();
  await account?.close();
});

// The web processes of this program's own instance: children of its mokrel_desktop.
function webProcessesOf(parent) {
  return findProcesses('WebKitWebProcess', env.HOME).filter((p) => {
    const stat = readFileSync(`/proc/${p.pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === parent;
  });
}

const appLog = () => {
  try {
    return readFileSync(join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log'), 'utf8');
  } catch {
    return '';
  }
};

// WebDriver ends its session when the page it drives loses its process, so what follows the
// kill is read from the outside: the program's own log line, the page's line in the app log
// (written by the banner once drawn), the processes, and the screen.
test('a killed web process brings the page back on the same screen, which says so', async () => {
  const op = new Operator(d);
  await op.go('/tournaments');
  await waitFor(() => d.exec(`return !!document.querySelector('.trns-empty, .trn-card')`), {
    what: 'the tournaments screen',
  });
  const [program] = findProcesses('/mokrel_desktop', env.HOME);
  assert.ok(program, 'the program runs');
  const [web] = await waitFor(() => webProcessesOf(program.pid), { what: 'its web process' });

  process.kill(web.pid, 'SIGKILL');
  const killed = Date.now();
  const line = await waitFor(() => appLog().match(/^(\S+) \[page\] (loaded again on .*)$/m), {
    what: 'the page loaded again',
    interval: 50,
  });
  const back = Date.parse(line[1]) - killed;
  if (process.env.MOKREL_SCREENSHOTS) {
    // The line is written as the banner is drawn; its frame reaches the screen a moment later.
    await new Promise((r) => setTimeout(r, 1000));
    screenshot('page-reloaded-tournaments');
  }
  assert.equal(line[2], 'loaded again on /tournaments after its web process ended (crashed)');
  assert.ok(back < 5000, `back after ${back} ms`);
  assert.match(
    d.output.text,
    /\[window\] main: the web process ended \(it crashed\) on app:\/\/localhost\/tournaments; loading the page again/,
  );
  const [again] = webProcessesOf(program.pid);
  assert.ok(again && again.pid !== web.pid, 'a new web process serves the page');
  assert.equal(findProcesses('/mokrel_desktop', env.HOME)[0]?.pid, program.pid, 'the same program');
  process.kill(program.pid, 'SIGTERM');
});
