import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Driver, freshHome, waitFor } from './lib/webdriver.mjs';

let env;
let d;
const title = (sel) => d.exec(`return document.querySelector(arguments[0])?.getAttribute('title') ?? null`, [sel]);

before(async () => {
  env = freshHome();
  d = await Driver.start(env);
  await d.newSession();
  // Signed out, the page lands on the sign-in frame.
  await waitFor(() => d.exec(`return location.pathname === '/login' && !!document.querySelector('.auth-shell')`), {
    what: 'the sign-in frame',
  });
});

after(async () => {
  await d?.quit();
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
  assert.equal(await title('.winctl-btn'), 'Minimize');
  await d.exec(`localStorage.setItem('mokrel:lang', 'de'); location.reload();`);
  await waitFor(async () => (await title('.winctl-btn')) === 'Minimieren', { what: 'the German page' });
});
