// The signed-in shell in the real binary: the version and boot line, the account headers, and
// the swap-sides hotkey.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';
import { xdotool } from './lib/procs.mjs';

let env;
let d;
let server;
const seen = [];

// The account service's /auth/me for one stored sign-in.
function startAccount() {
  server = http.createServer((req, res) => {
    const cors = {
      'Access-Control-Allow-Origin': 'app://localhost',
      'Access-Control-Allow-Headers': 'authorization, content-type, x-mokrel-device, x-mokrel-device-id',
      'Access-Control-Allow-Methods': 'GET, POST',
    };
    if (req.method === 'OPTIONS') return res.writeHead(204, cors).end();
    seen.push({ method: req.method, url: req.url, headers: req.headers });
    if (req.url === '/auth/me' && req.headers.authorization === 'Bearer access-1') {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ user: { handle: 'max_power', email: 'max@example.org', role: 'observer' } }));
    }
    res.writeHead(401, { ...cors, 'Content-Type': 'application/json' }).end('{"error":"unauthorized"}');
  });
  return new Promise((resolve) => server.listen(9950, '127.0.0.1', resolve));
}

const appData = () => join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop');
const settings = () => {
  try {
    return JSON.parse(readFileSync(join(appData(), 'settings.json'), 'utf8'));
  } catch {
    return {};
  }
};

before(async () => {
  env = freshHome();
  mkdirSync(appData(), { recursive: true, mode: 0o700 });
  writeFileSync(join(appData(), 'auth.json'), JSON.stringify({ accessToken: 'access-1', refreshToken: 'refresh-1' }), { mode: 0o600 });
  await startAccount();
  d = await Driver.start(env);
  await d.newSession();
  await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
});

after(async () => {
  await d?.quit();
  server?.close();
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
  const me = seen.find((r) => r.url === '/auth/me');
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
