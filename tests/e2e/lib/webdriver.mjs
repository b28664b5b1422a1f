// A small W3C WebDriver client for WebKitWebDriver driving the real mokrel_desktop.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import net from 'node:net';
import { findProcesses } from './procs.mjs';

export const BUILD = process.env.MOKREL_BUILD_DIR ?? new URL('../../../build', import.meta.url).pathname;
export const BINARY = join(BUILD, 'bin', 'mokrel_desktop');

export function freePort() {
  return new Promise((resolve, reject) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
    s.on('error', reject);
  });
}

// Homes made by freshHome and not removed yet; whatever a test leaves goes when the file ends.
const homes = new Set();
process.on('exit', () => {
  for (const home of homes) rmSync(home, { recursive: true, force: true });
});

// A fresh HOME with XDG folders, so every run starts on a new machine. Driver.quit removes the
// home it was started with; a test that starts the program itself calls removeHome.
export function freshHome() {
  const home = mkdtempSync(join(tmpdir(), 'mokrel-e2e-'));
  homes.add(home);
  const env = {
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
  };
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true });
  return env;
}

// Removes a home once no process runs with it any more (the program and its web processes
// may take a moment to end after their window closed).
export async function removeHome(env) {
  try {
    await waitFor(() => findProcesses('', env.HOME).length === 0, { timeout: 5000, what: 'processes using the home' });
  } catch {
    /* removed anyway: nothing may keep a test's files */
  }
  rmSync(env.HOME, { recursive: true, force: true });
  homes.delete(env.HOME);
}

// The time-out only ends a wait that failed (every caller waits for something that must come),
// so it is as long as a busy two-core machine can take; a passing test never waits it out.
export async function waitFor(fn, { timeout = 30000, interval = 100, what = 'condition' } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await new Promise((r) => setTimeout(r, interval));
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

export class Driver {
  constructor(proc, port, output, env) {
    this.proc = proc;
    this.env = env;
    this.base = `http://127.0.0.1:${port}`;
    this.output = output;
    this.session = null;
  }

  static async start(env) {
    const port = await freePort();
    const output = { text: '' };
    const proc = spawn('WebKitWebDriver', [`--port=${port}`], {
      env: { ...process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    proc.stdout.on('data', (d) => (output.text += d));
    proc.stderr.on('data', (d) => (output.text += d));
    const driver = new Driver(proc, port, output, env);
    await waitFor(() => fetch(`${driver.base}/status`).then((r) => r.ok), { what: 'WebKitWebDriver' });
    return driver;
  }

  async request(method, path, body) {
    const r = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await r.json();
    if (json.value && json.value.error) throw new Error(`${json.value.error}: ${json.value.message}`);
    return json.value;
  }

  // `binary`: another copy of the program (one a test may let the updater replace).
  async newSession(args = [], binary = BINARY) {
    const v = await this.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        },
      },
    });
    this.session = v.sessionId;
    return v;
  }

  // Runs an async script in the page; `done` is the last argument (WebDriver convention).
  async execAsync(body, args = []) {
    return this.request('POST', `/session/${this.session}/execute/async`, { script: body, args });
  }

  async exec(body, args = []) {
    return this.request('POST', `/session/${this.session}/execute/sync`, { script: body, args });
  }

  // window.__mokrel.invoke from the page: resolves to {ok, value}.
  invoke(cmd, args) {
    return this.execAsync(
      `const done = arguments[arguments.length - 1];
       window.__mokrel.invoke(arguments[0], arguments[1])
         .then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, value: e }));`,
      [cmd, args ?? {}],
    );
  }

  // Elements, found as a user would see them: by CSS selector, or by XPath (`//button[.='Save']`).
  async find(selector) {
    const using = selector.startsWith('/') ? 'xpath' : 'css selector';
    const v = await this.request('POST', `/session/${this.session}/element`, { using, value: selector });
    return Object.values(v)[0];
  }

  // Waits until the element is there, then gives its id.
  waitFind(selector, opts = {}) {
    return waitFor(() => this.find(selector), { what: selector, ...opts });
  }

  async click(selector) {
    const id = await this.waitFind(selector);
    await this.request('POST', `/session/${this.session}/element/${id}/click`, {});
  }

  // Types into a field the way a keyboard would, after emptying it.
  async type(selector, text) {
    const id = await this.waitFind(selector);
    await this.request('POST', `/session/${this.session}/element/${id}/clear`, {});
    await this.request('POST', `/session/${this.session}/element/${id}/value`, { text });
  }

  async text(selector) {
    const id = await this.waitFind(selector);
    return this.request('GET', `/session/${this.session}/element/${id}/text`);
  }

  async value(selector) {
    const id = await this.waitFind(selector);
    return this.request('GET', `/session/${this.session}/element/${id}/property/value`);
  }

  async url() {
    return this.request('GET', `/session/${this.session}/url`);
  }

  async closeWindow() {
    try {
      await this.request('DELETE', `/session/${this.session}/window`);
    } catch {
      /* the session ends with its last window */
    }
  }

  async quit() {
    if (this.session) {
      try {
        await this.request('DELETE', `/session/${this.session}`);
      } catch {
        /* already gone */
      }
    }
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      const ended = new Promise((r) => this.proc.once('exit', r));
      this.proc.kill();
      await ended;
    }
    if (this.env) await removeHome(this.env);
  }

  // Ends the program but keeps its home, for the next start on it.
  async stop() {
    const home = this.env;
    this.env = null;
    await this.quit();
    this.env = home;
  }
}

// A fresh machine with the program started under WebDriver and its bridge ready. `prepare`
// may put files into the new home before the program starts.
export async function openApp({ prepare, binary } = {}) {
  const env = freshHome();
  prepare?.(env);
  const d = await Driver.start(env);
  try {
    await d.newSession([], binary);
    await waitFor(() => d.exec('return !!window.__mokrel'), { what: 'the bridge' });
    return { env, d };
  } catch (e) {
    await d.quit();
    throw e;
  }
}

// invoke that must succeed; gives the reply's value.
export async function invokeOk(d, cmd, args) {
  const r = await d.invoke(cmd, args);
  if (!r.ok) throw new Error(`${cmd}: ${JSON.stringify(r.value)}`);
  return r.value;
}
