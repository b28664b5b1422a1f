// Small page helpers over a Driver: read what is shown, click like an operator, and take a
// screenshot from the X server into MOKREL_SCREENSHOTS when it is set. pageHelpers takes the
// Driver, or a function that gives the current one (for a test that starts the program again).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './webdriver.mjs';
import { windowsNamed, xdotool } from './procs.mjs';

// The main window's size as it opens, and the smallest it can be made.
export const DEFAULT_SIZE = [1400, 880];
export const MIN_SIZE = [1100, 700];

// `window`: an X window id to photograph alone; the whole screen without it.
export function screenshot(name, { window = 'root' } = {}) {
  const dir = process.env.MOKREL_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  execFileSync('import', ['-window', window, join(dir, `${name}.png`)]);
}

export function mainWindow() {
  const [main] = windowsNamed('^mokrel$');
  if (!main) throw new Error('no main window');
  return main;
}

// Sizes the main window through the X server and waits for the page to have that viewport.
export async function windowSize(d, [w, h]) {
  xdotool('windowsize', '--sync', mainWindow(), String(w), String(h));
  await waitFor(
    () => d.exec('return [window.innerWidth, window.innerHeight]').then(([iw, ih]) => iw === w && ih === h),
    { what: `the window at ${w}×${h}` },
  );
}

// Photographs the main window at the default and at the smallest size, as `<name>-1400x880`
// and `<name>-1100x700`, and leaves it at the default size.
export async function screenshotSizes(d, name) {
  if (!process.env.MOKREL_SCREENSHOTS) return;
  for (const size of [DEFAULT_SIZE, MIN_SIZE]) {
    await windowSize(d, size);
    // Two frames, so what the new size moved is drawn.
    await d.exec('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
    screenshot(`${name}-${size.join('x')}`, { window: mainWindow() });
  }
  await windowSize(d, DEFAULT_SIZE);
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
