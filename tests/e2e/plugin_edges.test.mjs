// Edge cases of the framework plugins, driven from the page of the real program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, statSync, writeFileSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { invokeOk, openApp } from './lib/webdriver.mjs';

let env;
let d;
let appData;

before(async () => {
  ({ env, d } = await openApp());
  appData = join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop');
});

after(async () => {
  await d?.quit();
});

const ok = (cmd, args) => invokeOk(d, cmd, args);
const db = 'sqlite:mokrel.db';

test('loading mokrel.db from the page creates the whole schema, and again changes nothing', async () => {
  assert.equal(await ok('plugin:sql|load', { db }), db);
  const tables = await ok('plugin:sql|select', {
    db,
    query:
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE '\\_%' ESCAPE '\\' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    values: [],
  });
  assert.deepEqual(
    tables.map((t) => t.name),
    ['coaches', 'huds', 'matches', 'players', 'teams', 'tournaments'],
  );
  const indexes = await ok('plugin:sql|select', {
    db,
    query: "SELECT COUNT(*) AS n FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%'",
    values: [],
  });
  assert.equal(indexes[0].n, 8);
  const changes = () => ok('plugin:sql|select', { db, query: 'SELECT total_changes() AS n', values: [] });
  const before = await changes();
  assert.equal(await ok('plugin:sql|load', { db }), db);
  assert.deepEqual(await changes(), before);
  const recorded = await ok('plugin:sql|select', {
    db,
    query: 'SELECT COUNT(*) AS n FROM _mokrel_migrations',
    values: [],
  });
  assert.equal(recorded[0].n, 11);
});

test('statements bind $n by number, fail with the SQLite text and run one at a time', async () => {
  await ok('plugin:sql|load', { db });
  const swapped = await ok('plugin:sql|select', { db, query: 'SELECT $2 AS a, $1 AS b', values: ['x', 'y'] });
  assert.deepEqual(swapped, [{ a: 'y', b: 'x' }]);
  await ok('plugin:sql|execute', {
    db,
    query: 'INSERT INTO coaches (id, name, steam_id, created_at) VALUES ($1, $2, $3, $4)',
    values: ['c1', 'Coach', '7656', 1],
  });
  const dup = await d.invoke('plugin:sql|execute', {
    db,
    query: 'INSERT INTO coaches (id, name, steam_id, created_at) VALUES ($1, $2, $3, $4)',
    values: ['c2', 'Other', '7656', 2],
  });
  assert.deepEqual(dup, { ok: false, value: 'UNIQUE constraint failed: coaches.steam_id' });
  const all = await d.execAsync(
    `const done = arguments[0];
     const calls = [];
     for (let i = 0; i < 100; i++)
       calls.push(window.__mokrel.invoke('plugin:sql|execute', { db: 'sqlite:mokrel.db',
         query: 'INSERT INTO players (id, nickname, created_at, updated_at) VALUES ($1, $2, $3, $3)',
         values: ['p' + i, 'n' + i, i] }));
     Promise.all(calls).then((r) => done(r.map((x) => x.lastInsertId)), (e) => done(String(e)));`,
  );
  assert.deepEqual(
    all,
    Array.from({ length: 100 }, (_, i) => i + 1),
  );
  // A text cut inside an emoji (one UTF-16 unit of its pair) is answered, stored with the
  // replacement character in the half's place.
  const cut = await d.execAsync(
    `const done = arguments[0];
     window.__mokrel.invoke('plugin:sql|select', { db: 'sqlite:mokrel.db',
       query: 'SELECT $1 AS name', values: ['Cut ' + '\u{1F642}'.slice(0, 1)] })
       .then((r) => done(r[0].name), (e) => done('refused: ' + String(e)));`,
  );
  assert.equal(cut, 'Cut \uFFFD');
});

test('the stores save atomically, auth.json for the user only, and the page reads no files', async () => {
  await ok('plugin:store|set', { path: 'auth.json', key: 'accessToken', value: 'a' });
  await ok('plugin:store|save', { path: 'auth.json' });
  assert.equal(statSync(join(appData, 'auth.json')).mode & 0o777, 0o600);
  assert.equal(statSync(appData).mode & 0o777, 0o700);
  assert.deepEqual(JSON.parse(readFileSync(join(appData, 'auth.json'), 'utf8')), { accessToken: 'a' });
  assert.deepEqual(await ok('plugin:store|get', { path: 'auth.json', key: 'accessToken' }), {
    present: true,
    value: 'a',
  });

  // No page reads files through the fs plugin, so none may: not even in the data folder.
  const data = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs');
  mkdirSync(data, { recursive: true });
  writeFileSync(join(data, 'x.log'), 'line');
  writeFileSync(join(env.HOME, 'secret.txt'), 'secret');
  for (const path of [join(data, 'x.log'), join(env.HOME, 'secret.txt')]) {
    const out = await d.invoke('plugin:fs|read_text_file', { path });
    assert.equal(out.ok, false, path);
    assert.match(out.value, /not allowed/, path);
  }
  for (const url of ['file:///etc/passwd', 'javascript:alert(1)']) {
    const s = await d.invoke('plugin:shell|open', { path: url });
    assert.equal(s.ok, false, url);
  }
});
