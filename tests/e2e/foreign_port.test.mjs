// Replies of another program, in the real binary: with a local server answering {} on every
// path of the sidecar's port (and allowing every origin, as development servers do), every live
// screen keeps its frame and names the held port instead of falling into its error screen; with
// the sidecar stopped five seconds of every six while the game posts, Live never blames the game.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import http from 'node:http';
import { join } from 'node:path';
import { BUILD, waitFor } from './lib/webdriver.mjs';
import { findProcesses } from './lib/procs.mjs';
import { CASTER, openSignedIn } from './lib/signedIn.mjs';
import { pageHelpers, screenshot } from './lib/page.mjs';

let run;
let feed;
let holder;
let stalled = null; // the sidecar's pid while the stop loop may have it stopped

const { text, exists, go } = pageHelpers(() => run.d);
const notice = () => text('[data-testid=sidecar-notice]');
const LIVE_SCREENS = ['/stats', '/replays', '/cinematics', '/xray', '/auto-observer', '/cameras', '/live', '/'];
const BLAME = /nothing has arrived from CS2|Make sure CS2 is running/;

// Answers {} with status 200 to every request on 127.0.0.1:port, preflights included, for any origin.
function foreignServer(port) {
  const server = http.createServer((req, res) => {
    res.setHeader('Access-Control-Allow-Origin', '*');
    res.setHeader('Access-Control-Allow-Methods', '*');
    res.setHeader('Access-Control-Allow-Headers', '*');
    res.setHeader('Content-Type', 'application/json');
    res.end('{}');
  });
  return new Promise((resolve) => {
    server.once('error', () => resolve(null));
    server.listen(port, '127.0.0.1', () =>
      resolve({
        close: () =>
          new Promise((r) => {
            server.closeAllConnections();
            server.close(r);
          }),
      }),
    );
  });
}

before(async () => {
  run = await openSignedIn({ user: CASTER });
});

after(async () => {
  // The sidecar may be gone by now (the program restarts one it finds hung): nothing to resume.
  try {
    if (stalled) process.kill(stalled, 'SIGCONT');
  } catch {}
  feed?.kill();
  await holder?.close();
  await run?.d?.quit();
  await run?.account?.close();
});

test('another program answering {} on the port: every live screen keeps its frame and names the port', async () => {
  const [sidecar] = await waitFor(() => findProcesses('/tavrel', run.env.HOME), { what: 'the sidecar' });
  process.kill(sidecar.pid, 'SIGKILL');
  holder = await waitFor(() => foreignServer(9940), { what: 'the port taken', timeout: 900, interval: 20 });
  assert.deepEqual(await (await fetch('http://127.0.0.1:9940/replays/status')).json(), {});
  for (const to of LIVE_SCREENS) {
    await go(to);
    await waitFor(async () => (await notice())?.startsWith('Another program holds port 9940.'), {
      what: `the held port named on ${to}`,
      timeout: 15000,
    });
    // A few polls later the screen still stands in its frame: no error screen, its title shown.
    await new Promise((r) => setTimeout(r, 2500));
    assert.equal(await exists('.screen-error'), false, `${to} fell into its error screen`);
    assert.ok(await exists('.page-header h1, header h1, h1'), `${to} keeps its header`);
    assert.ok((await notice())?.startsWith('Another program holds port 9940.'), `${to} still names the port`);
    screenshot(`foreign-${to === '/' ? 'dashboard' : to.slice(1)}`);
  }
  await holder.close();
  holder = null;
  await waitFor(async () => !(await exists('[data-testid=sidecar-notice]')), {
    what: 'the notice gone once the sidecar is back',
    timeout: 45000,
  });
});

test('the sidecar stopped five seconds of every six while the game posts: Live never blames the game', async () => {
  feed = spawn(join(BUILD, 'bin', 'gamefeed'), ['--match', '--loop', '--speed', '4'], { stdio: 'ignore' });
  await go('/live');
  await waitFor(async () => /RECEIVING/.test((await text('[data-testid=live-pill]')) ?? ''), {
    what: 'Live receiving',
    timeout: 20000,
  });
  const [sidecar] = findProcesses('/tavrel', run.env.HOME);
  const seen = new Set();
  let blamed = null;
  let samples = 0;
  let sampling = true;
  const sampler = (async () => {
    while (sampling) {
      const body = (await text('.live')) ?? '';
      samples++;
      const pill = (await text('[data-testid=live-pill]')) ?? '';
      seen.add(pill);
      if (BLAME.test(body) && blamed === null) blamed = body;
      await new Promise((r) => setTimeout(r, 150));
    }
  })();
  stalled = sidecar.pid;
  const CYCLES = 7;
  for (let i = 0; i < CYCLES; i++) {
    process.kill(sidecar.pid, 'SIGSTOP');
    await new Promise((r) => setTimeout(r, i === 3 ? 2500 : 5000));
    if (i === 3) {
      // Halfway through a stop, after the feed fell silent: what Live says then.
      await new Promise((r) => setTimeout(r, 2000));
      screenshot('live-sidecar-stopped');
      await new Promise((r) => setTimeout(r, 500));
    }
    process.kill(sidecar.pid, 'SIGCONT');
    await new Promise((r) => setTimeout(r, 1000));
  }
  stalled = null;
  sampling = false;
  await sampler;
  console.log(`live samples: ${samples}, pills seen: ${[...seen].join(' | ')}`);
  assert.ok(samples > 100, `sampled ${samples} times`);
  assert.equal(blamed, null, `Live blamed the game: ${blamed}`);

  // The game really stops: with the sidecar answering, now Live says nothing arrives from CS2.
  feed.kill();
  feed = null;
  await waitFor(async () => /nothing has arrived from CS2/.test((await text('.live')) ?? ''), {
    what: 'the game blamed once the sidecar answers and nothing is posted',
    timeout: 20000,
  });
  screenshot('live-game-silent');
});
