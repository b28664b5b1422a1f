// The signed-in shell in the real binary: the version and boot line, the account headers, and
// the swap-sides hotkey.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { xdotool } from './lib/procs.mjs';
import { appDataDir, startMeOnly, storeSignIn } from './lib/signedIn.mjs';

let env;
let d;
let account;

const settings = () => {
  try {
    return JSON.parse(readFileSync(join(appDataDir(env), 'settings.json'), 'utf8'));
  } catch {
    return {};
  }
};

before(async () => {
  env = freshHome();
  storeSignIn(env);
  account = await startMeOnly({ user: { handle: 'max_power', email: 'max@example.org', role: 'observer' } });
  d = await Driver.start(env);
  await d.newSession();
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
});

after(async () => {
  await d?.quit();
  await account?.close();
});

test('the shell shows the version and logs the boot line', async () => {
  const version = await waitFor(() => d.exec(`return document.querySelector('.shell-version')?.textContent`), { what: 'the version' });
  assert.equal(version, 'v1.1.1');
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  await waitFor(() => {
    try {
      return /^\S+Z \[boot\] mokrel app v1\.1\.1$/m.test(readFileSync(log, 'utf8'));
    } catch {
      return false;
    }
  }, { what: 'the boot line in app.log' });
  assert.equal(await d.exec(`return document.querySelector('.topbar-user-name')?.textContent`), 'max_power');
  assert.equal(await d.exec(`return document.querySelector('.sidebar-initials')?.textContent`), 'MA');
});

test('the sign-in check carries the device headers and the bearer token', () => {
  const me = account.seen.find((r) => r.url === '/auth/me');
  assert.ok(me, 'no /auth/me request');
  assert.equal(me.headers['x-mokrel-device'], 'app');
  assert.match(me.headers['x-mokrel-device-id'], /^[0-9a-f]{64}$/);
  assert.equal(me.headers.authorization, 'Bearer access-1');
  assert.equal(me.headers.cookie, undefined);
});

test('the swap-sides hotkey flips activeMatchSwapSides in settings.json, twice back', async () => {
  assert.equal(settings().activeMatchSwapSides, undefined);
  const press = async () => {
    xdotool('key', '--clearmodifiers', 'alt+r');
    await new Promise((r) => setTimeout(r, 300));
  };
  await press();
  await waitFor(() => settings().activeMatchSwapSides === true, { what: 'the first flip' });
  await press();
  await waitFor(() => settings().activeMatchSwapSides === false, { what: 'the flip back' });
});
