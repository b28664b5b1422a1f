// The account service not answering when the program starts, with a sign-in stored: the
// sign-in screen says the service cannot be reached (in the operator's language), a sign-in
// attempt says the same, and Retry signs in with the stored sign-in once the service is back.
// A service that accepts and never answers (stopped) is said the same way once the check's
// limit has passed. One program start.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { startAccount } from './lib/account.mjs';
import { appDataDir, storeSignIn } from './lib/signedIn.mjs';
import { screenshot } from './lib/page.mjs';

let env, d, account, dataDir, tokens;

const button = (label) => `//button[normalize-space()='${label}']`;
const path = async () => new URL(await d.url()).pathname;
// The sign-in screen's error line (the unreachable notice has its Retry beside the text).
const alertText = () =>
  d.exec(
    `const a = document.querySelector('.auth-error'); return a ? (a.querySelector('span') ?? a).textContent : null`,
  );
const storedTokens = () => JSON.parse(readFileSync(join(appDataDir(env), 'auth.json'), 'utf8'));

const UNREACHABLE = {
  en: "Can't reach the mokrel account service.",
  de: 'Der mokrel-Kontodienst ist nicht erreichbar.',
  ru: 'Не удаётся связаться со службой учётных записей mokrel.',
};

before(async () => {
  // An account made while the service ran; then the service goes away.
  dataDir = mkdtempSync(join(tmpdir(), 'mokrel-account-down-'));
  account = await startAccount({ dataDir });
  const res = await fetch(`${account.url}/auth/register`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Mokrel-Device': 'app' },
    body: JSON.stringify({ email: 'vel@example.org', handle: 'caster_vel', password: 'caster-pass-1', device: 'app' }),
  });
  assert.equal(res.status, 201);
  const body = await res.json();
  tokens = { accessToken: body.accessToken, refreshToken: body.refreshToken };
  await account.stop();
  account = null;

  env = freshHome();
  storeSignIn(env, tokens);
  d = await Driver.start(env);
  await d.newSession();
});

after(async () => {
  await d?.quit();
  await account?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

test('the service down at start is said with a Retry, and Retry signs in once it is back', async () => {
  await waitFor(async () => (await path()) === '/login', { what: 'the sign-in screen', timeout: 30000 });
  await waitFor(async () => (await alertText()) === UNREACHABLE.en, { what: 'the reachability text' });
  await d.waitFind(button('Retry'));
  screenshot('account-down-en');

  // Signing in while the service is away says the same, not a raw code.
  await d.type('input[name="email"]', 'vel@example.org');
  await d.type('input[name="password"]', 'caster-pass-1');
  await d.click(button('Sign in'));
  await waitFor(async () => (await alertText()) === UNREACHABLE.en, {
    what: 'the reachability text after a sign-in attempt',
  });
  assert.equal(await path(), '/login');

  // Retry while the service is still away changes nothing; the stored sign-in stays.
  await d.exec(`location.reload()`);
  await waitFor(async () => (await alertText()) === UNREACHABLE.en, { what: 'the reachability text after a reload' });
  await d.click(button('Retry'));
  await waitFor(async () => (await alertText()) === UNREACHABLE.en, { what: 'the text after a retry that failed' });
  assert.deepEqual(storedTokens(), tokens);

  for (const lang of ['de', 'ru']) {
    await d.exec(`localStorage.setItem('mokrel:lang', arguments[0]); location.reload();`, [lang]);
    await waitFor(async () => (await alertText()) === UNREACHABLE[lang], { what: `the reachability text in ${lang}` });
    // The web view draws in software: give the new page a moment on screen before the picture.
    await new Promise((r) => setTimeout(r, 1000));
    screenshot(`account-down-${lang}`);
  }
  await d.exec(`localStorage.setItem('mokrel:lang', 'en'); location.reload();`);
  await waitFor(async () => (await alertText()) === UNREACHABLE.en, { what: 'the reachability text in English again' });

  account = await startAccount({ dataDir });
  await d.click(button('Retry'));
  await waitFor(async () => (await path()) === '/', { what: 'the shell after Retry' });
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
  assert.equal(storedTokens().refreshToken, tokens.refreshToken);
});

test('a service that accepts and never answers: the check gives up and says so, and Retry signs in once it answers', async () => {
  process.kill(account.pid, 'SIGSTOP');
  try {
    await d.exec(`location.reload()`);
    // The splash until the check gives up (its limit is 10 s), then the reachability text.
    await waitFor(async () => (await path()) === '/login' && (await alertText()) === UNREACHABLE.en, {
      what: 'the reachability text for a stopped service',
      timeout: 30000,
    });
    screenshot('account-hung-en');
    assert.deepEqual(storedTokens().refreshToken, tokens.refreshToken);
  } finally {
    process.kill(account.pid, 'SIGCONT');
  }
  await d.click(button('Retry'));
  await waitFor(async () => (await path()) === '/', { what: 'the shell after Retry' });
});
