import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { invokeOk, openApp } from './lib/webdriver.mjs';

let env;
let d;

before(async () => {
  ({ env, d } = await openApp());
});

after(async () => {
  await d?.quit();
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

test("the title bar's own window operations are allowed", async () => {
  for (const cmd of [
    'plugin:window|toggle_maximize',
    'plugin:window|toggle_maximize',
    'plugin:window|start_dragging',
  ]) {
    assert.equal(await invokeOk(d, cmd, {}), null, cmd);
  }
  assert.equal(await invokeOk(d, 'plugin:app|version', {}), '1.1.1');
});

test('the page writes the app log through append_app_log', async () => {
  await invokeOk(d, 'append_app_log', { line: '2026-12-15T00:00:00.000Z [boot] e2e line' });
  const log = readFileSync(join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log'), 'utf8');
  assert.match(log, /\[boot\] e2e line\n/);
});
