// The signed-in shell in the real binary against the account stand-in: the version and boot
// line, the update banner for a signed release, and the swap-sides hotkey.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { xdotool } from './lib/procs.mjs';
import { startAccount } from './lib/account.mjs';
import { appDataDir, storeSignIn } from './lib/signedIn.mjs';

let env;
let d;
let account;
const text = (sel) => d.exec(`return document.querySelector(arguments[0])?.textContent ?? null`, [sel]);

const settings = () => {
  try {
    return JSON.parse(readFileSync(join(appDataDir(env), 'settings.json'), 'utf8'));
  } catch {
    return {};
  }
};

// Signs up through the service's own API, as the sign-up screen would, and keeps the tokens.
async function signUp() {
  const res = await fetch(`${account.url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Mokrel-Device': 'app' },
    body: JSON.stringify({ email: 'max@example.org', handle: 'max_power', password: 'correct horse 7', device: 'app' }),
  });
  assert.equal(res.status, 201, await res.clone().text());
  const { accessToken, refreshToken } = await res.json();
  return { accessToken, refreshToken };
}

before(async () => {
  env = freshHome();
  account = await startAccount();
  account.publishRelease({ version: '9.9.9', notes: 'Faster replays.', bytes: Buffer.from('not a real program') });
  storeSignIn(env, await signUp());
  d = await Driver.start(env);
  await d.newSession();
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
});

after(async () => {
  await d?.quit();
  await account?.stop();
});

test('the shell shows the operator, the version, and logs the boot line', async () => {
  assert.equal(await waitFor(() => text('.shell-version'), { what: 'the version' }), 'v1.1.1');
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  await waitFor(
    () => {
      try {
        return /^\S+Z \[boot\] mokrel app v1\.1\.1$/m.test(readFileSync(log, 'utf8'));
      } catch {
        return false;
      }
    },
    { what: 'the boot line in app.log' },
  );
  assert.equal(await text('.topbar-user-name'), 'max_power');
  assert.equal(await text('.sidebar-initials'), 'MA');
  assert.equal(await text('.topbar-initials'), 'MA');
});

test('a signed release on the service shows the update banner', async () => {
  const banner = await waitFor(() => text('.banner-info .banner-text'), { what: 'the update banner' });
  assert.equal(banner, 'mokrel v9.9.9 is available. Faster replays.');
  assert.equal(await text('.banner-info .banner-action'), 'Update & restart');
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
