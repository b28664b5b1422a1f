// The window's page outlives its web process: the process killed as the system's memory
// killer would (SIGKILL) while the tournaments screen is up, the window shows that screen again
// within a few seconds and says that the page was loaded again. A page whose process keeps
// ending is given up on the fifth end: the window says so itself, and its button quits the
// program, sidecar and all. With MOKREL_SCREENSHOTS set, both windows are photographed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { openSignedIn, startSignedIn, storeSignIn } from './lib/signedIn.mjs';
import { Operator } from './lib/operator.mjs';
import { findProcesses, xdotool } from './lib/procs.mjs';
import { screenshot } from './lib/page.mjs';
import { freshHome, waitFor } from './lib/webdriver.mjs';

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
function webProcessesOf(parent, home = env.HOME) {
  return findProcesses('WebKitWebProcess', home).filter((p) => {
    const stat = readFileSync(`/proc/${p.pid}/stat`, 'utf8');
    return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]) === parent;
  });
}

// The program's web process extension (which keeps dropped form fields from piling up in the
// web process) is loaded into each of its web processes, a new one too.
const loadsExtension = (pid) => readFileSync(`/proc/${pid}/maps`, 'utf8').includes('/libmokrel_web_extension.so');

const appLog = (home = env) => {
  try {
    return readFileSync(join(home.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log'), 'utf8');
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
  assert.ok(loadsExtension(web.pid), 'the web process loads the extension');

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
  assert.ok(loadsExtension(again.pid), 'the new web process loads the extension');
  assert.equal(findProcesses('/mokrel_desktop', env.HOME)[0]?.pid, program.pid, 'the same program');
  process.kill(program.pid, 'SIGTERM');
});

// The window's own words once the page is given up are reached as the operator reaches them:
// the pointer over the window and Return on its one button, which has the keyboard.
test('a page whose process keeps ending is given up, and the window says so and quits', async () => {
  const home = freshHome();
  storeSignIn(home);
  const driver = await startSignedIn(home);
  try {
    const [program] = findProcesses('/mokrel_desktop', home.HOME);
    assert.ok(program, 'the program runs');
    const killed = [];
    for (let end = 1; end <= 5; end++) {
      // The one killed last may still be listed as it goes.
      const fresh = () => webProcessesOf(program.pid, home.HOME).filter((p) => !killed.includes(p.pid));
      // The page's process, and any other the web context keeps ready beside it.
      for (const web of await waitFor(() => fresh(), { what: `web process ${end}` })) {
        process.kill(web.pid, 'SIGKILL');
        killed.push(web.pid);
      }
      await waitFor(() => (driver.output.text.match(/the web process ended \(it crashed\)/g) ?? []).length >= end, {
        what: `end ${end} seen`,
      });
      // The next end comes once the page is back.
      if (end < 5)
        await waitFor(() => (appLog(home).match(/\[page\] loaded again on/g) ?? []).length >= end, {
          what: `the page back after end ${end}`,
        });
    }
    await waitFor(() => /main: its page was given up; the window says so \(en\)/.test(driver.output.text), {
      what: 'the page given up',
    });
    assert.match(driver.output.text, /the 5th time within 120s; not loading the page again/);
    assert.deepEqual(webProcessesOf(program.pid, home.HOME), [], 'no page is loaded again');
    assert.ok(findProcesses('/tavrel', home.HOME).length > 0, 'the sidecar runs on meanwhile');
    const [win] = xdotool('search', '--onlyvisible', '--pid', String(program.pid), '--name', '^mokrel$').split('\n');
    assert.ok(win, 'the window is still shown');
    if (process.env.MOKREL_SCREENSHOTS) {
      await new Promise((r) => setTimeout(r, 1000));
      screenshot('page-given-up');
    }
    xdotool('mousemove', '--window', win, '700', '200');
    xdotool('key', 'Return');
    await waitFor(() => findProcesses('/mokrel_desktop', home.HOME).length === 0, { what: 'the program ended' });
    await waitFor(() => findProcesses('/tavrel', home.HOME).length === 0, { what: 'the sidecar ended' });
    // The program's last lines may reach the pipe after its process is gone.
    await waitFor(
      () =>
        /quit from the window whose page was given up/.test(driver.output.text) &&
        /\[sidecar\] stopped/.test(driver.output.text),
      { what: 'the quit and the sidecar stopped said' },
    );
  } catch (e) {
    console.log(driver.output.text);
    throw e;
  } finally {
    await driver.stop();
  }
});
