// Debian's headless Chromium under chromedriver, for the pages that need WebRTC (this
// machine's WebKitGTK has no RTCPeerConnection): a fake camera answers getUserMedia without a
// prompt, and peer connections use the loopback interface with plain host candidates.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Driver, freePort, waitFor } from './webdriver.mjs';

const FLAGS = [
  '--headless=new',
  '--no-sandbox',
  '--disable-gpu',
  '--window-size=1280,800',
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
  '--allow-loopback-in-peer-connection',
  '--disable-features=WebRtcHideLocalIpsWithMdns',
  // Pages in background tabs keep their timers and media going.
  '--disable-background-timer-throttling',
  '--disable-renderer-backgrounding',
  '--disable-backgrounding-occluded-windows',
  '--no-first-run',
];

export class Chromium extends Driver {
  static async start() {
    const port = await freePort();
    const output = { text: '' };
    const proc = spawn('chromedriver', [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
    proc.stdout.on('data', (d) => (output.text += d));
    proc.stderr.on('data', (d) => (output.text += d));
    const c = new Chromium(proc, port, output, null);
    await waitFor(() => fetch(`${c.base}/status`).then((r) => r.ok), { what: 'chromedriver' });
    c.profile = mkdtempSync(join(tmpdir(), 'mokrel-chromium-'));
    const v = await c.request('POST', '/session', {
      capabilities: {
        alwaysMatch: {
          browserName: 'chrome',
          'goog:chromeOptions': { binary: '/usr/bin/chromium', args: [...FLAGS, `--user-data-dir=${c.profile}`] },
        },
      },
    });
    c.session = v.sessionId;
    return c;
  }

  go(url) {
    return this.request('POST', `/session/${this.session}/url`, { url });
  }

  // A new tab on `url`; gives its handle and leaves it current.
  async tab(url) {
    const { handle } = await this.request('POST', `/session/${this.session}/window/new`, { type: 'tab' });
    await this.use(handle);
    await this.go(url);
    return handle;
  }

  use(handle) {
    return this.request('POST', `/session/${this.session}/window`, { handle });
  }

  // The current tab as PNG bytes.
  async screenshot() {
    return Buffer.from(await this.request('GET', `/session/${this.session}/screenshot`), 'base64');
  }

  async quit() {
    await super.quit();
    if (this.profile) rmSync(this.profile, { recursive: true, force: true });
  }
}

const WEB = fileURLToPath(new URL('../../../web/', import.meta.url));

// The cameras screen's viewer module as one script for a plain page (it sets
// window.__cameraViewer), built from its source as the program's build does.
export async function viewerScript() {
  const require = createRequire(join(WEB, 'package.json'));
  const { rolldown } = await import(pathToFileURL(require.resolve('rolldown')).href);
  const bundle = await rolldown({ input: join(WEB, 'live/cameras/cameraViewer.ts'), logLevel: 'silent' });
  const { output } = await bundle.generate({ format: 'iife', name: '__cameraViewer' });
  await bundle.close();
  return `${output[0].code}\nwindow.__cameraViewer = __cameraViewer; return true;`;
}
