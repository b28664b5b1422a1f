// The program starts and stays signed in whatever its files and its account service do, in one
// program start: a folder in place of settings.json and a gateway's 500 at the first check of the
// stored sign-in. The window opens and says the failure with Retry, the tokens kept; Retry signs in,
// and the shell says settings.json was kept aside; a refresh answered 503 keeps the operator signed
// in and the screen that asked says it; in English and in German.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { ACCOUNT_PORT, appDataDir, OBSERVER, storeSignIn } from './lib/signedIn.mjs';
import { screenshot } from './lib/page.mjs';
import { xdotool } from './lib/procs.mjs';

let env, d, service;
// What the stand-in answers now: 'gateway500' (an HTML page without CORS, as a gateway sends),
// 'page500' (the same with CORS), 'ok', or 'expired' (the access token refused, the refresh 503).
let mode = 'gateway500';
const seen = [];

const cors = {
  'Access-Control-Allow-Origin': 'app://localhost',
  'Access-Control-Allow-Headers': 'authorization, content-type, x-mokrel-device, x-mokrel-device-id',
  'Access-Control-Allow-Methods': 'GET, POST, DELETE',
};
const html = '<html><body><h1>502 Bad Gateway</h1></body></html>';

function answer(req, res) {
  if (req.method === 'OPTIONS') return res.writeHead(204, cors).end();
  seen.push({ mode, method: req.method, url: req.url });
  if (mode === 'gateway500') return res.writeHead(500, { 'Content-Type': 'text/html' }).end(html);
  if (mode === 'page500') return res.writeHead(500, { ...cors, 'Content-Type': 'text/html' }).end(html);
  const json = (status, body) =>
    res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
  if (mode === 'expired') {
    if (req.url === '/auth/refresh') return res.writeHead(503, { ...cors, 'Content-Type': 'text/html' }).end(html);
    return json(401, { error: 'token_expired' });
  }
  if (req.url === '/auth/me') return json(200, { user: OBSERVER });
  if (req.url === '/auth/devices') return json(200, []);
  return json(404, { error: 'not_found' });
}

const checkText = () =>
  d.exec(`return document.querySelector('[data-testid=auth-check-failed] span')?.textContent ?? null`);
const text = (selector) => d.exec(`return document.querySelector(arguments[0])?.textContent ?? null`, [selector]);
const tokens = () => JSON.parse(readFileSync(join(appDataDir(env), 'auth.json'), 'utf8'));
const settle = () => new Promise((r) => setTimeout(r, 1000)); // software drawing, before a picture

before(async () => {
  service = http.createServer(answer);
  await new Promise((resolve, reject) => {
    service.once('error', reject);
    service.listen(ACCOUNT_PORT, '127.0.0.1', resolve);
  });
  env = freshHome();
  storeSignIn(env);
  // What a sync tool or a restore may leave: a folder where the settings file belongs.
  mkdirSync(join(appDataDir(env), 'settings.json'));
  writeFileSync(join(appDataDir(env), 'settings.json', 'from-the-sync-tool.txt'), 'kept');
  d = await Driver.start(env);
  await d.newSession();
});

after(async () => {
  await d?.quit();
  await new Promise((r) => service?.close(r));
});

test('a folder settings.json and a 500 at the first check: said, Retry signs in, a 503 refresh keeps the sign-in', async () => {
  const failed = (lang, status) =>
    ({
      en: `The account service answered with an error (HTTP ${status}). Try again in a moment.`,
      de: `Der Kontodienst hat mit einem Fehler geantwortet (HTTP ${status}). Versuche es gleich noch einmal.`,
    })[lang];
  await waitFor(async () => (await checkText()) === failed('en', 500), {
    what: 'the sign-in screen saying the 500 with Retry',
    timeout: 30000,
  });
  assert.equal(await text('[data-testid=auth-check-failed] button'), 'Retry');
  assert.deepEqual(tokens(), { accessToken: 'access-1', refreshToken: 'refresh-1' });
  await settle();
  screenshot('start-check-500-en');

  mode = 'ok';
  await d.click('[data-testid=auth-check-failed] button');
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the shell after Retry' });
  const aside = join(appDataDir(env), 'settings.json.unreadable-1');
  await waitFor(async () => (await text('[data-testid=settings-kept-aside]')) !== null, {
    what: 'the settings banner',
  });
  assert.equal(
    await text('[data-testid=settings-kept-aside] .banner-text'),
    `settings.json was not a file (a folder or another kind of entry stood in its place). It is kept as ${aside}, and mokrel started from the default settings.`,
  );
  assert.ok(statSync(aside).isDirectory());
  assert.equal(readFileSync(join(aside, 'from-the-sync-tool.txt'), 'utf8'), 'kept');
  await settle();
  screenshot('start-settings-folder-en');

  // The operator's choice of language, from the top bar.
  await d.click('.topbar-lang');
  await d.click(`//button[contains(@class,'topbar-lang-item')][.//span[normalize-space()='Deutsch']]`);
  await waitFor(
    async () =>
      (await text('[data-testid=settings-kept-aside] .banner-text'))?.startsWith('settings.json war keine Datei'),
    {
      what: 'the settings banner in German',
    },
  );
  await settle();
  screenshot('start-settings-folder-de');

  // The access token runs out and the service answers the refresh with a 503.
  mode = 'expired';
  await d.click('a.sidebar-link[href="/profile"]');
  await waitFor(async () => (await text('.profile-devices-error')) === failed('de', 503), {
    what: 'the profile saying the 503 of the refresh',
  });
  assert.ok(seen.some((r) => r.mode === 'expired' && r.url === '/auth/refresh'));
  assert.deepEqual(tokens(), { accessToken: 'access-1', refreshToken: 'refresh-1' });
  assert.ok(await d.exec(`return !!document.querySelector('.shell .sidebar')`), 'still signed in');
  // Down to the devices, with the wheel.
  xdotool('mousemove', '900', '500');
  for (let i = 0; i < 4; i++) xdotool('click', '--repeat', '5', '5');
  await settle();
  screenshot('start-refresh-503-de');

  // The next start of the page checks again: a 500 said in German, with Retry, the tokens kept.
  mode = 'page500';
  await d.exec(`location.reload()`);
  await waitFor(async () => (await checkText()) === failed('de', 500), { what: 'the 500 said in German' });
  assert.equal(await text('[data-testid=auth-check-failed] button'), 'Erneut versuchen');
  assert.deepEqual(tokens(), { accessToken: 'access-1', refreshToken: 'refresh-1' });
  await settle();
  screenshot('start-check-500-de');
});
