import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';

let env;
let d;

before(async () => {
  env = freshHome();
  d = await Driver.start(env);
  await d.newSession();
  await waitFor(() => d.exec('return !!window.__mokrel'), { what: 'the bridge' });
});

after(async () => {
  await d?.quit();
});

const ok = async (cmd, args) => {
  const r = await d.invoke(cmd, args);
  assert.equal(r.ok, true, `${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
};

test('the page migrates mokrel.db in the per-application folder', async () => {
  await ok('plugin:sql|load', { db: 'sqlite:mokrel.db' });
  const tables = await ok('plugin:sql|select', {
    db: 'sqlite:mokrel.db',
    query: "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    values: [],
  });
  const names = tables.map((t) => t.name);
  for (const t of ['coaches', 'huds', 'matches', 'players', 'teams', 'tournaments']) assert.ok(names.includes(t), t);
  assert.ok(existsSync(join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop', 'mokrel.db')));
  const inserted = await ok('plugin:sql|execute', {
    db: 'sqlite:mokrel.db',
    query: 'SELECT $2 AS b, $1 AS a',
    values: ['first', 'second'],
  });
  assert.ok(inserted);
  const [row] = await ok('plugin:sql|select', {
    db: 'sqlite:mokrel.db', query: 'SELECT $2 AS b, $1 AS a', values: ['first', 'second'],
  });
  assert.deepEqual(row, { b: 'second', a: 'first' });
  const bad = await d.invoke('plugin:sql|select', { db: 'sqlite:mokrel.db', query: 'SELECT nope FROM players', values: [] });
  assert.equal(bad.ok, false);
  assert.match(bad.value, /no such column: nope/);
});

test('the page keeps settings and a private auth file', async () => {
  await ok('plugin:store|load', { path: 'settings.json' });
  await ok('plugin:store|set', { path: 'settings.json', key: 'gsiPort', value: 9940 });
  await ok('plugin:store|save', { path: 'settings.json' });
  const settings = join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop', 'settings.json');
  assert.equal(JSON.parse(readFileSync(settings, 'utf8')).gsiPort, 9940);

  await ok('plugin:store|load', { path: 'auth.json' });
  await ok('plugin:store|set', { path: 'auth.json', key: 'token', value: 'x' });
  await ok('plugin:store|save', { path: 'auth.json' });
  const auth = join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop', 'auth.json');
  assert.equal(statSync(auth).mode & 0o777, 0o600);
});

test('operations outside the capability are refused', async () => {
  for (const cmd of ['plugin:fs|write_file', 'plugin:window|set_size', 'plugin:shell|spawn']) {
    const r = await d.invoke(cmd, {});
    assert.equal(r.ok, false, cmd);
    assert.match(r.value, /not allowed/, cmd);
  }
  const r = await d.invoke('plugin:fs|read_text_file', { path: '/etc/hostname' });
  assert.equal(r.ok, false);
});

test('the page writes the app log through append_app_log', async () => {
  await ok('append_app_log', { line: '2026-12-15T00:00:00.000Z [boot] e2e line' });
  const log = readFileSync(join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log'), 'utf8');
  assert.match(log, /\[boot\] e2e line\n/);
});
