import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';

let env;
let d;
const text = (id) => d.exec(`return document.querySelector('[data-testid="${id}"]')?.textContent ?? null`);

before(async () => {
  env = freshHome();
  d = await Driver.start(env);
  await d.newSession();
  await waitFor(async () => (await text('gsi-port')) === '9940', { what: 'the page' });
});

after(async () => {
  await d?.quit();
});

test('the boot logs the version through the app log', async () => {
  const version = await waitFor(() => text('app-version'), { what: 'the version' });
  assert.equal(version, '1.1.1');
  const log = join(env.XDG_CONFIG_HOME, 'mokrel', 'logs', 'app.log');
  await waitFor(() => {
    try {
      return /^\S+Z \[boot\] mokrel app v1\.1\.1$/m.test(readFileSync(log, 'utf8'));
    } catch {
      return false;
    }
  }, { what: 'the boot line in app.log' });
});

test('the theme fonts come from the program itself', async () => {
  const faces = await d.execAsync(
    `const done = arguments[0];
     document.fonts.load("400 16px 'Funnel Sans'").then((f) => done(f.length), () => done(-1));`,
  );
  assert.ok(faces > 0, 'no font face loaded');
  const outside = await d.exec(
    `return performance.getEntriesByType('resource').map((e) => e.name)
       .filter((n) => !n.startsWith('app://localhost/'));`,
  );
  assert.deepEqual(outside, []);
});

test('the front end boots in the stored language', async () => {
  assert.equal(await text('ui-language'), 'en');
  await d.exec(`localStorage.setItem('mokrel:lang', 'de'); location.reload();`);
  await waitFor(async () => (await text('ui-language')) === 'de', { what: 'the German page' });
  assert.equal(await text('ui-language-label'), 'Sprache');
});
