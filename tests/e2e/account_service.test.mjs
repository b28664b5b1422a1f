// The account stand-in as the real web view reaches it: requests from the page, with the
// account client's headers, pass the content-security policy and the CORS preflight; the
// update check of this build's updater accepts the stand-in's signed offer.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, BUILD, openApp, invokeOk } from './lib/webdriver.mjs';
import { startAccount } from './lib/account.mjs';

let account;
let app;
// A program folder of this file's own: the update the test installs replaces that copy.
const programDir = mkdtempSync(join(tmpdir(), 'mokrel-e2e-program-'));
const program = join(programDir, 'mokrel_desktop');

before(async () => {
  copyFileSync(BINARY, program);
  copyFileSync(join(BUILD, 'bin', 'tavrel'), join(programDir, 'tavrel'));
  account = await startAccount();
  app = await openApp({ binary: program });
});

after(async () => {
  await app?.d.quit();
  await account?.stop();
  rmSync(programDir, { recursive: true, force: true });
});

// fetch from the page: resolves to {status, body} or {failed: text}.
function pageFetch(path, init) {
  return app.d.execAsync(
    `const done = arguments[arguments.length - 1];
     fetch(arguments[0], arguments[1])
       .then(async (r) => done({ status: r.status, body: await r.text() }), (e) => done({ failed: String(e) }));`,
    [`${account.url}${path}`, init],
  );
}

const headers = (token) => ({
  'Content-Type': 'application/json',
  'X-Mokrel-Device': 'app',
  'X-Mokrel-Device-Id': 'e2e-device',
  ...(token ? { Authorization: `Bearer ${token}` } : {}),
});

test('the page signs up, reads its account and devices, and signs a device out', async () => {
  const signup = await pageFetch('/auth/register', {
    method: 'POST',
    headers: headers(),
    body: JSON.stringify({ email: 'page@example.com', handle: 'page_user', password: 'password1', device: 'app' }),
  });
  assert.equal(signup.status, 201, JSON.stringify(signup));
  const { accessToken, user } = JSON.parse(signup.body);
  assert.equal(user.handle, 'page_user');

  const me = await pageFetch('/auth/me', { headers: headers(accessToken) });
  assert.equal(me.status, 200, JSON.stringify(me));

  const devices = await pageFetch('/auth/devices', { headers: headers(accessToken) });
  assert.equal(devices.status, 200);
  const [device] = JSON.parse(devices.body);
  assert.equal(device.deviceId, 'e2e-device');
  assert.equal(device.current, true);

  const wrong = await pageFetch('/auth/login', {
    method: 'POST',
    headers: headers(),
    body: JSON.stringify({ email: 'page@example.com', password: 'not-it-at-all', device: 'app' }),
  });
  assert.equal(wrong.status, 401);
  assert.equal(JSON.parse(wrong.body).error, 'invalid_credentials');

  const out = await pageFetch('/auth/devices/e2e-device', { method: 'DELETE', headers: headers(accessToken) });
  assert.equal(out.status, 204, JSON.stringify(out));
  assert.equal((await pageFetch('/auth/me', { headers: headers(accessToken) })).status, 401);
});

test("this build's updater takes the stand-in's signed update", async () => {
  assert.equal(await invokeOk(app.d, 'plugin:updater|check', {}), null);
  account.publishRelease({ version: '9.9.9', notes: 'Signed by the stand-in', bytes: Buffer.from('next program') });
  const update = await invokeOk(app.d, 'plugin:updater|check', {});
  assert.equal(update?.version, '9.9.9', JSON.stringify(update));
  assert.equal(update.notes, 'Signed by the stand-in');
  // The download is checked against the build's public key, then replaces the program.
  await invokeOk(app.d, 'plugin:updater|download_and_install', { rid: update.rid });
  assert.equal(readFileSync(program, 'utf8'), 'next program');
});
