// An auth.json that is not JSON when the program starts: the sign-in screen says the saved
// sign-in could not be read and where the file is kept, the file is kept as it was, and
// signing in again writes a new one beside it. One program start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { startAccount } from './lib/account.mjs';
import { appDataDir } from './lib/signedIn.mjs';
import { screenshot } from './lib/page.mjs';

const BROKEN = '{"accessToken": "access-1", "refreshTo';
let env, d, account;

const button = (label) => `//button[normalize-space()='${label}']`;
const path = async () => new URL(await d.url()).pathname;
const keptText = () => d.exec(`return document.querySelector('[data-testid=auth-kept-aside]')?.textContent ?? null`);

before(async () => {
  account = await startAccount();
  const res = await fetch(`${account.url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Mokrel-Device': 'app' },
    body: JSON.stringify({ email: 'vel@example.org', handle: 'caster_vel', password: 'caster-pass-1', device: 'app' }),
  });
  assert.equal(res.status, 201);
  env = freshHome();
  mkdirSync(appDataDir(env), { recursive: true, mode: 0o700 });
  writeFileSync(join(appDataDir(env), 'auth.json'), BROKEN, { mode: 0o600 });
  d = await Driver.start(env);
  await d.newSession();
});

after(async () => {
  await d?.quit();
  await account?.stop();
});

test('a broken auth.json is kept aside and said on the sign-in screen; signing in starts a new one', async () => {
  const kept = join(appDataDir(env), 'auth.json.unreadable-1');
  await waitFor(async () => (await path()) === '/login' && (await keptText()) !== null, {
    what: 'the sign-in screen saying the file was kept',
    timeout: 30000,
  });
  assert.equal(
    await keptText(),
    `The saved sign-in could not be read, so you are signed out. The file is kept as ${kept}; sign in again.`,
  );
  assert.equal(readFileSync(kept, 'utf8'), BROKEN);
  // The web view draws in software: give the screen a moment before the picture.
  await new Promise((r) => setTimeout(r, 1000));
  screenshot('auth-file-kept-aside');

  await d.type('input[name="email"]', 'vel@example.org');
  await d.type('input[name="password"]', 'caster-pass-1');
  await d.click(button('Sign in'));
  await waitFor(async () => (await path()) === '/', { what: 'the shell after signing in' });
  assert.equal(typeof JSON.parse(readFileSync(join(appDataDir(env), 'auth.json'), 'utf8')).refreshToken, 'string');
  assert.equal(readFileSync(kept, 'utf8'), BROKEN);
});
