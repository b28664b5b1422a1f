// Small page helpers over a Driver: read what is shown, click like an operator, and take a
// screenshot from the X server into MOKREL_SCREENSHOTS when it is set. pageHelpers takes the
// Driver, or a function that gives the current one (for a test that starts the program again).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './webdriver.mjs';

export function screenshot(name) {
  const dir = process.env.MOKREL_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  execFileSync('import', ['-window', 'root', join(dir, `${name}.png`)]);
}

export function pageHelpers(driver) {
  const current = typeof driver === 'function' ? driver : () => driver;
  const d = { exec: (script, args) => current().exec(script, args) };
  const text = (selector) => d.exec(`return document.querySelector(arguments[0])?.textContent ?? null`, [selector]);
  const texts = (selector) =>
    d.exec(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [selector]);
  const exists = (selector) => d.exec(`return !!document.querySelector(arguments[0])`, [selector]);
  const click = (selector) =>
    d.exec(
      `const el = document.querySelector(arguments[0]); if (!el || el.disabled) return false; el.click(); return true;`,
      [selector],
    );
  const clickOk = async (selector) => assert.ok(await waitFor(() => click(selector), { what: selector }), selector);
  // Clicks the first enabled element under `scope` whose text is `label`.
  const clickText = (scope, label) =>
    waitFor(
      () =>
        d.exec(
          `const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1] && !e.disabled);
       if (!b) return false; b.click(); return true;`,
          [scope, label],
        ),
      { what: `"${label}" in ${scope}` },
    );
  const path = () => d.exec('return location.pathname');
  // Follows the sidebar entry of `to` and waits for its screen.
  const go = async (to) => {
    await clickOk(`a.sidebar-link[href="${to}"]`);
    await waitFor(async () => (await path()) === to, { what: to });
  };
  return { text, texts, exists, click, clickOk, clickText, path, go };
}
