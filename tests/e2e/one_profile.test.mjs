// One program per profile: a second start on the same profile brings the first window forward
// and ends at once, with no second sidecar and no second check of the stored sign-in; the first
// program goes on signed in. Two starts, the second one outside WebDriver as an operator's double
// click would start it.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BINARY, waitFor } from './lib/webdriver.mjs';
import { appDataDir, openSignedIn } from './lib/signedIn.mjs';
import { mainWindow, screenshot } from './lib/page.mjs';
import { findProcesses, xdotool } from './lib/procs.mjs';

let env, d, account;

before(async () => {
  ({ env, d, account } = await openSignedIn());
});

after(async () => {
  await d?.quit();
  await account?.close();
});

const visible = () => xdotool('search', '--onlyvisible', '--name', '^mokrel$') !== '';

test('a second start on one profile brings the first window forward and ends', async () => {
  await waitFor(() => findProcesses('tavrel', env.HOME).length === 1, { what: 'the one sidecar' });
  const checks = () => account.seen.filter((r) => r.url === '/auth/me').length;
  const checksBefore = checks();
  const tokens = readFileSync(join(appDataDir(env), 'auth.json'), 'utf8');
  // The operator has put the window away.
  const main = mainWindow();
  xdotool('windowunmap', '--sync', main);
  await waitFor(() => !visible(), { what: 'the window hidden' });

  const second = spawn(BINARY, [], { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let said = '';
  second.stderr.on('data', (b) => (said += b));
  second.stdout.on('data', (b) => (said += b));
  const code = await new Promise((r) => second.once('exit', (c) => r(c)));
  assert.equal(code, 0, said);
  assert.match(said, /mokrel is already running on this profile; its window was brought forward/);

  await waitFor(visible, { what: 'the first window back in front' });
  assert.equal(mainWindow(), main);
  assert.ok(await d.exec(`return !!document.querySelector('.shell .sidebar')`), 'still signed in');
  assert.equal(findProcesses('tavrel', env.HOME).length, 1, 'no second sidecar');
  assert.equal(findProcesses('mokrel_desktop', env.HOME).length, 1, 'no second program');
  assert.equal(checks(), checksBefore, 'no second check of the stored sign-in');
  assert.equal(readFileSync(join(appDataDir(env), 'auth.json'), 'utf8'), tokens);
  await new Promise((r) => setTimeout(r, 1000));
  screenshot('one-profile-second-start');
});
