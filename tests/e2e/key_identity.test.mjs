// A key is the physical key, with the X server's keyboard only: a HUD bind captured on the key
// of R with the Russian group locked is named "Alt+К", pointed out and refused as the key of the
// program's own Alt+R, which keeps working while the HUD's overlay is open and after it closes;
// Ctrl+Alt+M and Ctrl+Alt+(the Ukrainian ь on the same key) are one key, pointed out as a clash
// and registered once; and under a real window manager (openbox) a capture waiting for a key
// holds no keyboard: Alt-Tab reaches the window manager and typing reaches the other program.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { windowsNamed, xdotool } from './lib/procs.mjs';
import { openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';
import { actionServer, installDeck, readHudJson } from './lib/hudFiles.mjs';
import { focusMain, keyCodes, keys } from './lib/keyboard.mjs';

let env;
let d;
let account;
const { text, texts, clickOk } = pageHelpers(() => d);
const layout = (name) => execFileSync('setxkbmap', ['-layout', name]);
const row = (action) => `tr[data-action="${action}"]`;
const notes = (action) => texts(`${row(action)} .hud-bind-warning`);
const card = '.hud-card[data-slug="deck"]';

// Key codes of a pc105 keyboard, whatever the layout makes of them.
const CTRL = 37;
const ALT = 64;
const R = 27;
const M = 58;

before(async () => {
  layout('us');
  ({ env, d, account } = await openSignedIn());
  await installDeck(d, env, [
    { action: 'mark', bind: 'Ctrl+Alt+M', label: 'Mark player' },
    { action: 'swap', bind: 'F7', label: 'Swap sides' },
  ]);
  await clickOk('a.sidebar-link[href="/huds"]');
  await waitFor(() => text(`${card} .hud-card-name`), { what: 'the card of deck' });
  // Counts the program's own Alt+R in the page.
  await d.exec(`
    window.__swaps = 0;
    window.__mokrel.listen('mokrel:toggle-swap-sides', () => { window.__swaps += 1; });`);
});

after(async () => {
  layout('us');
  await d?.quit();
  await account?.close();
});

const swaps = () => d.exec('return window.__swaps');

async function openEditor() {
  focusMain();
  await clickOk(`${card} [aria-label="Keybinds"]`);
  await waitFor(() => text(`${row('swap')} .hud-bind`), { what: 'the keybinds' });
}

async function closeEditor() {
  keys('Escape');
  await waitFor(() => d.exec(`return !document.querySelector('.hud-keybinds-editor')`), { what: 'the editor closed' });
}

// Captures the key codes `combo` for `action` with the keyboard's group left as it is.
async function capture(action, combo) {
  focusMain();
  await clickOk(`${row(action)} .hud-bind`);
  await waitFor(async () => (await text(`${row(action)} .hud-bind`)) === 'Press a key…', { what: 'the capture' });
  keyCodes([combo]);
  await waitFor(async () => (await text(`${row(action)} .hud-bind`)) !== 'Press a key…', {
    what: `the capture of ${combo}`,
  });
}

async function save(action, stored) {
  await clickOk('.hud-keybinds-editor .editor-footer .mokbtn.primary');
  await waitFor(
    () => {
      const o = readHudJson(env, 'deck', '_keybinds.json')?.[action];
      return o?.bind === stored.bind && o?.label === stored.label;
    },
    { what: `_keybinds.json with ${JSON.stringify(stored)}` },
  );
}

async function withOverlay(run) {
  const server = await actionServer();
  try {
    assert.deepEqual(await d.invoke('open_hud_overlay', { slug: 'deck', port: server.port }), {
      ok: true,
      value: null,
    });
    await waitFor(() => windowsNamed('^mokrel overlay · deck$').length === 1, { what: 'the overlay' });
    // The overlay covers the screen: unmapped, the library shows in the screenshots.
    for (const w of windowsNamed('^mokrel overlay · deck$')) xdotool('windowunmap', w);
    await run(server);
  } finally {
    await d.invoke('close_hud_overlay', { slug: 'deck' });
    server.close();
  }
}

const failures = async () =>
  (await d.invoke('read_hud_cards', { slugs: ['deck'] })).value.deck.keybindFailures.map((f) => [
    f.action,
    f.label,
    f.reason,
  ]);

// Presses `combo` with the group `group` locked and waits for the program's Alt+R count to
// reach `n`; no HUD action may come of it.
async function pressAltR(server, n, group) {
  keyCodes([`${ALT}+${R}`], { group, focus: false });
  await waitFor(async () => (await swaps()) === n, { what: `Alt+R number ${n} in group ${group}` });
  assert.deepEqual(server?.actions ?? [], [], 'the HUD took Alt+R');
}

test('a HUD bind on the key of R, captured on the Russian group, never takes Alt+R from the program', async () => {
  layout('us,ru');
  keyCodes([], { group: 1, focus: false });
  await openEditor();
  await capture('swap', `${ALT}+${R}`);
  assert.equal(await text(`${row('swap')} .hud-bind`), 'Alt+К');
  // The note follows the program's answer on which key the bind is.
  await waitFor(async () => (await notes('swap')).length === 1, { what: 'the note on swap' });
  assert.deepEqual(await notes('swap'), [
    "This is the key of the program's own shortcut Alt+R: this bind will not be registered.",
  ]);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('identity-reserved');
  await save('swap', { bind: 'Alt+KeyR', label: 'Alt+К' });
  await closeEditor();

  keyCodes([], { group: 1, focus: false });
  await withOverlay(async (server) => {
    await waitFor(async () => (await failures()).length === 1, { what: 'the refused bind' });
    assert.deepEqual(await failures(), [['swap', 'Alt+К', 'refused']]);
    await waitFor(async () => (await text(`${card} .hud-card-keybinds-failed`)) === 'Keybinds not working: Alt+К', {
      what: 'the card naming Alt+К',
    });
    await new Promise((r) => setTimeout(r, 400));
    screenshot('identity-reserved-card');
    await pressAltR(server, 1, 1);
    await pressAltR(server, 2, 0);
    await pressAltR(server, 3, 1);
  });
  // The overlay closed and its binds let go: the program's own Alt+R is still there.
  await new Promise((r) => setTimeout(r, 300));
  await pressAltR(null, 4, 1);
  await pressAltR(null, 5, 0);
  keyCodes([], { group: 0, focus: false });
});

test('Ctrl+Alt+M and Ctrl+Alt+Ь of the Ukrainian group are one key: a clash, registered once', async () => {
  layout('us,ua');
  keyCodes([], { group: 1, focus: false });
  await openEditor();
  await capture('swap', `${CTRL}+${ALT}+${M}`);
  assert.equal(await text(`${row('swap')} .hud-bind`), 'Ctrl+Alt+Ь');
  await waitFor(async () => (await notes('swap')).length === 1, { what: 'the clash on swap' });
  assert.deepEqual(await notes('swap'), ['Also bound to Mark player: only one of them will work.']);
  assert.deepEqual(await notes('mark'), ['Also bound to Swap sides: only one of them will work.']);
  await new Promise((r) => setTimeout(r, 400));
  screenshot('identity-clash');
  await save('swap', { bind: 'Ctrl+Alt+KeyM', label: 'Ctrl+Alt+Ь' });
  await closeEditor();

  keyCodes([], { group: 1, focus: false });
  await withOverlay(async (server) => {
    await waitFor(async () => (await failures()).length === 1, { what: 'the refused bind' });
    assert.deepEqual(await failures(), [['swap', 'Ctrl+Alt+Ь', 'refused']]);
    keyCodes([`${CTRL}+${ALT}+${M}`], { group: 1, focus: false });
    await waitFor(() => server.actions.length === 1, { what: 'the action of the key' });
    keyCodes([`${CTRL}+${ALT}+${M}`], { group: 0, focus: false });
    await waitFor(() => server.actions.length === 2, { what: 'the action of the key in the Latin group' });
    await new Promise((r) => setTimeout(r, 500));
    assert.deepEqual(server.actions, ['mark', 'mark']);
  });
  keyCodes([], { group: 0, focus: false });
  layout('us');
});

// Starts `argv` and resolves once its output has a line matching `ready`; lines are kept.
function startProgram(argv, ready) {
  const child = spawn(argv[0], argv.slice(1), { stdio: ['ignore', 'pipe', 'pipe'] });
  child.lines = [];
  let rest = '';
  const seen = new Promise((resolve, reject) => {
    const take = (b) => {
      rest += String(b);
      const parts = rest.split('\n');
      rest = parts.pop();
      child.lines.push(...parts);
      if (ready === undefined || parts.some((l) => ready.test(l))) resolve(child);
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', () => reject(new Error(`${argv[0]} ended`)));
    if (ready === undefined) resolve(child);
  });
  return seen;
}

function wmRunning() {
  try {
    return /window id/.test(execFileSync('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { encoding: 'utf8' }));
  } catch {
    return false;
  }
}

const activeWindowName = () => xdotool('getactivewindow', 'getwindowname');

test('under openbox a waiting capture lets Alt-Tab reach the window manager and typing reach the other program', async () => {
  const target = await startProgram([join(BUILD, 'tools', 'type_target')], /^mapped$/);
  const wm = spawn('openbox', ['--sm-disable'], { stdio: 'ignore' });
  try {
    // openbox is up once it names itself on the root window; give it a moment to frame both.
    await waitFor(() => wmRunning(), { what: 'openbox' });
    await new Promise((r) => setTimeout(r, 1000));
    const [main] = windowsNamed('^mokrel$');
    xdotool('windowactivate', '--sync', main);
    await waitFor(() => activeWindowName() === 'mokrel', { what: 'the main window active' });

    await clickOk(`${card} [aria-label="Keybinds"]`);
    await waitFor(() => text(`${row('swap')} .hud-bind`), { what: 'the keybinds' });
    await clickOk(`${row('swap')} .hud-bind`);
    await waitFor(async () => (await text(`${row('swap')} .hud-bind`)) === 'Press a key…', { what: 'the capture' });

    xdotool('key', 'alt+Tab');
    await waitFor(() => activeWindowName() === 'type target', { what: 'Alt-Tab to the other program' });
    // The page lost the keyboard: the capture ends with the bind as it was.
    await waitFor(async () => (await text(`${row('swap')} .hud-bind`)) === 'Ctrl+Alt+Ь', {
      what: 'the capture ended',
    });
    xdotool('type', '--delay', '40', 'hello');
    await waitFor(() => target.lines.filter((l) => l.startsWith('typed ')).length === 5, {
      what: 'the typing in the other program',
    });
    assert.deepEqual(
      target.lines.filter((l) => l.startsWith('typed ')),
      ['typed h', 'typed e', 'typed l', 'typed l', 'typed o'],
    );
    await new Promise((r) => setTimeout(r, 300));
    screenshot('identity-openbox-alt-tab');

    // Back in the program, its own shortcuts work again.
    xdotool('key', 'alt+Tab');
    await waitFor(() => activeWindowName() === 'mokrel', { what: 'Alt-Tab back' });
    const before = await swaps();
    keyCodes([`${ALT}+${R}`], { focus: false });
    await waitFor(async () => (await swaps()) === before + 1, { what: 'Alt+R after the capture' });
    await closeEditor();
  } finally {
    wm.kill();
    target.kill();
  }
});
