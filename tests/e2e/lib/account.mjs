// The account service stand-in for end-to-end tests: started with its test controls on a
// temporary data folder, on the port the program's build points at (127.0.0.1:9950; run the
// tests in a network namespace of their own).
//
//   const account = await startAccount();
//   await account.expireAccess('op@example.com');
//   await account.stop();
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { BUILD } from './webdriver.mjs';

export const ACCOUNT_BINARY = join(BUILD, 'bin', 'mokrel_account');
// The sample content the build makes: models in the sidecar's format and a cinematics pack.
export const SAMPLES = join(BUILD, 'samples', 'account');
export const sampleModel = (kind) => readFileSync(join(SAMPLES, 'models', `${kind}.model`));
export const samplePack = () => readFileSync(join(SAMPLES, 'cinematics', 'mirage.pack'));

export async function startAccount({ port = 9950, dataDir, timeout = 10000 } = {}) {
  const ownDir = !dataDir;
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), 'mokrel-account-e2e-'));
  const proc = spawn(ACCOUNT_BINARY, ['--port', String(port), '--data', dir, '--test-controls'], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  proc.stdout.on('data', (b) => (output += b));
  proc.stderr.on('data', (b) => (output += b));
  const exited = new Promise((resolve) => proc.once('exit', resolve));

  const url = `http://127.0.0.1:${port}`;
  const deadline = Date.now() + timeout;
  for (;;) {
    if (proc.exitCode !== null) throw new Error(`mokrel_account exited: ${output}`);
    if (output.includes('ready\n')) {
      try {
        const res = await fetch(`${url}/auth/me`);
        if (res.status === 401) break;
      } catch {
        /* not answering yet */
      }
    }
    if (Date.now() > deadline) {
      proc.kill('SIGKILL');
      throw new Error(`mokrel_account did not answer within ${timeout} ms: ${output}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }

  async function control(path, body = {}) {
    const res = await fetch(`${url}/test/${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    if (res.status !== 204) throw new Error(`/test/${path}: HTTP ${res.status} ${await res.text()}`);
  }

  return {
    url,
    port,
    dataDir: dir,
    // The service's process: a test stops it (SIGSTOP) to make a service that accepts and never answers.
    pid: proc.pid,
    output: () => output,
    // Every account, session and event is gone.
    reset: () => control('reset'),
    // The user's access tokens stop working; the refresh token still does.
    expireAccess: (email) => control('expire-access', { email }),
    // The next call (only under `path` when given) answers `status` with {error}.
    failNext: ({ status = 500, error = 'test_failure', path } = {}) =>
      control('fail-next', path ? { status, error, path } : { status, error }),
    // Offers `bytes` as version `version` to the updater of `target` (e.g. "linux-x86_64").
    publishRelease({ target = 'linux-x86_64', version, notes = null, pubDate = null, bytes }) {
      const d = join(dir, 'updates', target);
      mkdirSync(d, { recursive: true });
      writeFileSync(join(d, 'package'), bytes);
      writeFileSync(join(d, 'release.json'), JSON.stringify({ version, notes, pub_date: pubDate }));
    },
    // An observer model: "aware" or "ao2"; the build's sample model unless bytes are given.
    putModel(kind, bytes = sampleModel(kind)) {
      mkdirSync(join(dir, 'models'), { recursive: true });
      writeFileSync(join(dir, 'models', `${kind}.model`), bytes);
    },
    // A cinematics pack for `map`; the build's sample pack (made for mirage) unless bytes are given.
    putCinematicsPack(map, { version = '1', spawns = [] } = {}, bytes = samplePack()) {
      mkdirSync(join(dir, 'cinematics'), { recursive: true });
      writeFileSync(join(dir, 'cinematics', `${map}.pack`), bytes);
      writeFileSync(join(dir, 'cinematics', `${map}.json`), JSON.stringify({ version, spawns }));
    },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill('SIGTERM');
        await exited;
      }
      if (ownDir) rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Plays the browser's part of "Continue with Google" against the stand-in's start page:
// opens `startUrl`, continues as `email` and follows the redirect to the program's loopback
// listener. Returns the listener's reply.
export async function playGoogleBrowser(startUrl, email = 'operator@gmail.com') {
  const page = await fetch(startUrl);
  const html = await page.text();
  if (page.status !== 200) throw new Error(`start page: HTTP ${page.status}: ${html}`);
  const attempt = /name="attempt" value="([^"]+)"/.exec(html)?.[1];
  if (!attempt) throw new Error('start page has no attempt');
  const origin = new URL(startUrl).origin;
  const res = await fetch(`${origin}/auth/google/continue`, {
    method: 'POST',
    redirect: 'manual',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Origin: origin },
    body: new URLSearchParams({ attempt, email }).toString(),
  });
  const location = res.headers.get('location');
  if (res.status !== 303 || !location) throw new Error(`continue: HTTP ${res.status} ${await res.text()}`);
  return fetch(location);
}
