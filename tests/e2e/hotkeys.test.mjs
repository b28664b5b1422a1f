import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { BUILD, openApp, waitFor } from './lib/webdriver.mjs';
import { xdotool } from './lib/procs.mjs';

// Counts the three hotkey events in the page.
async function countEvents(d) {
  await d.exec(`
    window.__counts = {};
    for (const e of ['mokrel:toggle-swap-sides', 'mokrel:replays-play', 'mokrel:replays-stop'])
      window.__mokrel.listen(e, () => { window.__counts[e] = (window.__counts[e] || 0) + 1; });`);
  return () => d.exec('return window.__counts');
}

async function press(keys) {
  xdotool('key', '--clearmodifiers', keys);
  await new Promise((r) => setTimeout(r, 300));
}

test('a hotkey press on the X display emits exactly one event to the page', async () => {
  const { d } = await openApp();
  try {
    const counts = await countEvents(d);
    await press('alt+shift+s');
    await press('alt+r');
    await waitFor(async () => (await counts())['mokrel:replays-stop'] === 1, { what: 'replays-stop' });
    assert.deepEqual(await counts(), { 'mokrel:replays-stop': 1, 'mokrel:toggle-swap-sides': 1 });
  } finally {
    await d.quit();
  }
});

// xdotool steps for one tap of the modifiers and the key; the modifiers are let go before the
// key or after it.
function tap(mods, key, modifiersFirst) {
  const up = modifiersFirst ? [...mods, key] : [key, ...[...mods].reverse()];
  return [...[...mods, key].flatMap((k) => ['keydown', k]), ...up.flatMap((k) => ['keyup', k])];
}

function taps(n, mods, key, modifiersFirst) {
  return Array.from({ length: n }, () => tap(mods, key, modifiersFirst)).flat();
}

test('quick taps count once each whichever key is let go first, a held key once, and a moved NumLock is followed', async () => {
  const { d } = await openApp();
  try {
    const counts = await countEvents(d);
    const reach = (event, n) =>
      waitFor(async () => ((await counts())[event] ?? 0) >= n, { what: `${n} ${event} events` });

    xdotool(...taps(10, ['alt'], 'r', false));
    await reach('mokrel:toggle-swap-sides', 10);
    xdotool(...taps(10, ['alt'], 'r', true));
    await reach('mokrel:toggle-swap-sides', 20);
    xdotool(...taps(10, ['alt', 'shift'], 'r', true));
    await reach('mokrel:replays-play', 10);
    // Held past the server's auto-repeat delay: the key repeats, the shortcut fires once.
    xdotool(
      'keydown',
      'alt',
      'keydown',
      'shift',
      'keydown',
      's',
      'sleep',
      '1.5',
      'keyup',
      's',
      'keyup',
      'shift',
      'keyup',
      'alt',
    );
    await reach('mokrel:replays-stop', 1);
    // One more tap after the hold still counts: the release was seen.
    xdotool(...tap(['alt', 'shift'], 's', true));
    await reach('mokrel:replays-stop', 2);
    // NumLock moves to another modifier and is switched on: the shortcut still fires, so the
    // new mapping was read and the grabs follow it.
    execFileSync('xmodmap', ['-e', 'clear mod2', '-e', 'add mod3 = Num_Lock']);
    try {
      await new Promise((r) => setTimeout(r, 300));
      xdotool('key', 'Num_Lock', ...tap(['alt'], 'r', true), 'key', 'Num_Lock');
      await reach('mokrel:toggle-swap-sides', 21);
    } finally {
      execFileSync('xmodmap', ['-e', 'clear mod3', '-e', 'add mod2 = Num_Lock']);
    }
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(await counts(), {
      'mokrel:toggle-swap-sides': 21,
      'mokrel:replays-play': 10,
      'mokrel:replays-stop': 2,
    });
  } finally {
    await d.quit();
  }
});

test('a combination held by another client is reported and the others still work', async () => {
  const grab = spawn(join(BUILD, 'tools', 'grab_key'), ['r', String(1 << 3)], { stdio: ['ignore', 'pipe', 'ignore'] });
  try {
    await new Promise((resolve, reject) => {
      grab.stdout.on('data', (b) => String(b).includes('grabbed') && resolve());
      grab.on('exit', () => reject(new Error('grab_key ended')));
    });
    const { d } = await openApp();
    try {
      await waitFor(() => /^\[hotkey\] Alt\+R register failed: .+$/m.test(d.output.text), {
        what: 'the hotkey failure line',
      });
      const counts = await countEvents(d);
      await press('alt+shift+r');
      await waitFor(async () => (await counts())['mokrel:replays-play'] === 1, { what: 'replays-play' });
    } finally {
      await d.quit();
    }
  } finally {
    grab.kill();
  }
});
