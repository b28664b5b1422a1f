// Signing up, in and out, Google sign-in and the profile, driven like an operator in the real
// program against the account stand-in on loopback. One program start for the whole story.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { playGoogleBrowser, startAccount } from './lib/account.mjs';
import { screenshot } from './lib/page.mjs';

let env;
let d;
let account;
let opened; // where the fake browser writes each address it is asked to open

const button = (label) => `//button[normalize-space()='${label}']`;
const link = (label) => `//a[normalize-space()='${label}']`;
// The innermost element that reads `text`.
const shown = (text) => `//*[normalize-space(.)='${text}' and not(*[normalize-space(.)='${text}'])]`;
const path = async () => new URL(await d.url()).pathname;
const appLog = () => {
  try {
    return readFileSync(join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log'), 'utf8');
  } catch {
    return '';
  }
};

// A stand-in for the desktop's default browser: it only writes down the address.
function fakeBrowser(home) {
  const bin = join(home, 'bin');
  mkdirSync(bin, { recursive: true });
  const file = join(home, 'opened.txt');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$1" >> '${file}'\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);
  return { bin, last: () => (existsSync(file) ? readFileSync(file, 'utf8').trim().split('\n').pop() : null) };
}

// A call to the account stand-in from outside the program (another machine, or its test controls).
async function api(path, { body, token, deviceId = 'e'.repeat(64), method } = {}) {
  const headers = { 'X-Mokrel-Device': 'app', 'X-Mokrel-Device-Id': deviceId };
  if (body !== undefined) headers['Content-Type'] = 'application/json';
  if (token) headers.Authorization = `Bearer ${token}`;
  const r = await fetch(`${account.url}${path}`, {
    method: method ?? (body === undefined ? 'GET' : 'POST'),
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await r.text();
  return { status: r.status, body: text ? JSON.parse(text) : null };
}

async function signIn(email, password) {
  await d.type('input[name="email"]', email);
  await d.type('input[name="password"]', password);
  await d.click(button('Sign in'));
}

before(async () => {
  account = await startAccount();
  env = freshHome();
  const browser = fakeBrowser(env.HOME);
  opened = browser.last;
  d = await Driver.start({ ...env, PATH: `${browser.bin}:${process.env.PATH}` });
  await d.newSession();
  await waitFor(async () => (await path()) === '/login', { what: 'the sign-in screen', timeout: 30000 });
  await d.waitFind(button('Continue with Google'));
  // Cinematics in rounds without observer 2's model: once signed in, the loader fetches it.
  account.putModel('ao2');
  // Only the program's origin may change the sidecar's settings.
  const put = await fetch(`${SIDECAR}/cinematics/settings`, {
    method: 'PUT',
    headers: { 'Content-Type': 'application/json', Origin: 'app://localhost' },
    body: JSON.stringify({ enabled: true, inRound: true }),
  });
  assert.equal(put.status, 200);
});

after(async () => {
  await d?.quit();
  await account?.stop();
});

const SIDECAR = 'http://127.0.0.1:9940';
const ao2Status = async () => (await fetch(`${SIDECAR}/ao2/status`)).json();

const EMAIL = 'Max.Power+1@Example.com';
const PASSWORD = 'first-pass-1';
const NEW_PASSWORD = 'second-pass-2';

test('sign up with a suggested handle, sign out, and back in with the password', async () => {
  screenshot('login');
  await d.click(link('Create an account'));
  await d.waitFind(button('Create account'));
  await d.type('input[name="email"]', `  ${EMAIL} `);
  await d.click('input[name="password"]'); // leaving the e-mail field suggests the handle
  assert.equal(await d.value('input[name="handle"]'), 'max_power_1');
  await d.type('input[name="password"]', PASSWORD);
  await d.click(button('Create account'));
  await waitFor(async () => (await path()) === '/', { what: 'the shell after sign-up' });
  await d.waitFind(shown('max_power_1'));
  assert.equal((await ao2Status()).modelLoaded, false);
  await waitFor(async () => (await ao2Status()).modelLoaded === true, { what: 'the loader to hand over the model' });

  await d.click('button[aria-label="Sign out"]');
  await waitFor(async () => (await path()) === '/login', { what: 'the sign-in screen after sign-out' });

  await signIn('max.power+1@example.com', 'not-the-password');
  assert.equal(await d.text('[role="alert"]'), 'Wrong email or password.');
  screenshot('login-wrong-password');
  assert.equal(await path(), '/login');

  await signIn(EMAIL, PASSWORD);
  await waitFor(async () => (await path()) === '/', { what: 'the shell after sign-in' });
  assert.match(appLog(), /\[auth\] signed in as @max_power_1 \(\w+\)/);
});

test('the profile: handle change across a forced token expiry, devices, password', async () => {
  // A second machine signs in to the same account before the profile opens.
  const OTHER = 'f'.repeat(64);
  const other = (
    await api('/auth/login', {
      body: { email: 'max.power+1@example.com', password: PASSWORD, device: 'app' },
      deviceId: OTHER,
    })
  ).body;
  await d.click('button[title="max.power+1@example.com"]'); // the top bar's user button
  await waitFor(async () => (await path()) === '/profile', { what: 'the profile' });
  await d.waitFind(shown('@max_power_1'));
  await d.waitFind(`[data-device-id="${OTHER}"]`);
  // The rows fade in, and an element's text reads empty until it is shown.
  await waitFor(async () => /this device/i.test(await d.text('.profile-device:has(.profile-device-tag)')), {
    what: 'this device marked',
  });
  screenshot('profile');

  // The service forgets this machine's access token; the next call refreshes once and goes on.
  const refreshedBefore = (appLog().match(/\[auth\] access token refreshed/g) ?? []).length;
  await account.expireAccess('max.power+1@example.com');
  await d.click(button('Edit handle'));
  await d.type('input[aria-label="Handle"]', 'max_power');
  await d.click(button('Save'));
  await d.waitFind(shown('@max_power'));
  await waitFor(() => (appLog().match(/\[auth\] access token refreshed/g) ?? []).length === refreshedBefore + 1, {
    what: 'one refresh in the app log',
  });

  // Signing out the other machine ends its sign-in and drops its row.
  await d.click(`[data-device-id="${OTHER}"] button`);
  await waitFor(async () => !(await d.find(`[data-device-id="${OTHER}"]`).catch(() => null)), {
    what: 'the other device gone from the list',
  });
  assert.equal((await api('/auth/me', { token: other.accessToken, deviceId: OTHER })).status, 401);

  await d.click(button('Change password'));
  await d.type('input[aria-label="Current password"]', PASSWORD);
  await d.type('input[aria-label="New password"]', NEW_PASSWORD);
  await d.type('input[aria-label="Confirm new password"]', NEW_PASSWORD);
  await d.click(button('Update password'));
  await d.waitFind(shown('Password updated. Other devices were signed out.'));

  await d.click(button('Sign out this device'));
  await waitFor(async () => (await path()) === '/login', { what: 'the sign-in screen' });
  await signIn(EMAIL, NEW_PASSWORD);
  await waitFor(async () => (await path()) === '/', { what: 'the shell with the new password' });
  await d.click('button[aria-label="Sign out"]');
  await waitFor(async () => (await path()) === '/login', { what: 'signed out again' });
});

test('Google sign-in through the browser and the loopback listener', async () => {
  await d.click(button('Continue with Google'));
  const start = await waitFor(() => opened()?.includes('/auth/google/start?') && opened(), {
    what: 'the browser opened',
  });
  const u = new URL(start);
  assert.equal(u.origin, account.url);
  assert.equal(u.searchParams.get('device'), 'app');
  assert.match(u.searchParams.get('loopback'), /^http:\/\/127\.0\.0\.1:\d+\//);
  await d.waitFind('[role="status"][aria-label="Waiting for Google"]');

  // The test plays the browser: the stand-in's start page, then its way back to the listener.
  await playGoogleBrowser(start, 'ana.google@example.com');
  await waitFor(async () => (await path()) === '/', { what: 'the shell after Google sign-in', timeout: 20000 });
  await d.click('button[title="ana.google@example.com"]');
  await d.waitFind(shown('You signed in with Google — set a password to also use email login.'));

  // The same screen in another language, chosen from the top bar.
  await d.click('button[aria-label="Language"]');
  await d.click(`//*[@role='menuitemradio'][normalize-space(.)='Deutsch']`);
  await d.waitFind(
    shown('Du hast dich mit Google angemeldet — lege ein Passwort fest, um dich auch per E-Mail anzumelden.'),
  );
  assert.equal(await d.text('.mokpagehead-title'), 'Profil');
  screenshot('profile-de');
});
