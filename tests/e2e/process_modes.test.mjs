import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BINARY, freshHome, removeHome, waitFor } from './lib/webdriver.mjs';
import { geometry, windowsNamed, xdotool } from './lib/procs.mjs';

function start(args, env) {
  const p = spawn(BINARY, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  p.home = env;
  p.output = '';
  p.stdout.on('data', (b) => (p.output += b));
  p.stderr.on('data', (b) => (p.output += b));
  return p;
}

async function stop(p) {
  await new Promise((resolve) => {
    if (p.exitCode !== null || p.signalCode !== null) return resolve();
    p.on('exit', resolve);
    p.kill('SIGKILL');
  });
  await removeHome(p.home);
}

function screenSize() {
  const [w, h] = xdotool('getdisplaygeometry').split(' ').map(Number);
  return { w, h };
}

test('toolkit mode opens its one window', async () => {
  const p = start(['--toolkit', '--toolkit-port', '7011'], freshHome());
  try {
    const [id] = await waitFor(
      () => {
        const w = windowsNamed('^mokrel — Observer Toolkit$');
        return w.length ? w : null;
      },
      { what: 'the toolkit window' },
    );
    const g = geometry(id);
    assert.equal(g.WIDTH, 1280);
    assert.equal(g.HEIGHT, 800);
  } finally {
    await stop(p);
  }
});

test('overlay mode covers the screen at its corner and lets clicks through', async () => {
  const below = start(['--toolkit'], freshHome());
  const overlay = start(['--overlay', '--overlay-slug', 'clear_hud', '--overlay-port', '7012'], freshHome());
  try {
    const [toolkitId] = await waitFor(
      () => {
        const w = windowsNamed('^mokrel — Observer Toolkit$');
        return w.length ? w : null;
      },
      { what: 'the toolkit window' },
    );
    const [id] = await waitFor(
      () => {
        const w = windowsNamed('^mokrel overlay · clear_hud$');
        return w.length ? w : null;
      },
      { what: 'the overlay window' },
    );
    const g = geometry(id);
    const screen = screenSize();
    assert.deepEqual([g.X, g.Y, g.WIDTH, g.HEIGHT], [0, 0, screen.w, screen.h]);

    // The pointer over both windows belongs to the one below: the overlay has no input area.
    const t = geometry(toolkitId);
    xdotool('mousemove', String(t.X + 200), String(t.Y + 200));
    const under = await waitFor(
      () => {
        const shell = xdotool('getmouselocation', '--shell');
        const m = /WINDOW=(\d+)/.exec(shell);
        return m ? m[1] : null;
      },
      { what: 'the pointer window' },
    );
    assert.notEqual(under, id);
  } finally {
    await stop(overlay);
    await stop(below);
  }
});

test('without its sidecar the program stops with a start-up failure', async () => {
  const dir = mkdtempSync(join(tmpdir(), 'mokrel-nosidecar-'));
  const lonely = join(dir, 'mokrel_desktop');
  copyFileSync(BINARY, lonely);
  spawnSync('chmod', ['+x', lonely]);
  const home = freshHome();
  try {
    const r = spawnSync(lonely, [], { env: { ...process.env, ...home }, encoding: 'utf8', timeout: 30000 });
    assert.equal(r.status, 1);
    assert.match(r.stderr, /^failed to spawn tavrel/m);
  } finally {
    rmSync(dir, { recursive: true, force: true });
    await removeHome(home);
  }
});
