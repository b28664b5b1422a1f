// Screenshots of the UI kit gallery and the splash in Debian's Chromium, with a fake
// native bridge. Every request that is not for the local dev server is refused and
// reported, so a font or asset fetched from elsewhere shows up here.
// Usage: node scripts/screenshot.mjs [out-dir]   (CHROMIUM=/usr/bin/chromium by default)
import path from "node:path";
import fs from "node:fs";
import http from "node:http";
import { createServer } from "vite";
import { chromium } from "playwright-core";

const root = path.resolve(import.meta.dirname, "..");
const out = path.resolve(process.argv[2] ?? path.join(root, "test-output"));
fs.mkdirSync(out, { recursive: true });

const server = await createServer({
  root,
  configFile: path.join(root, "vite.config.ts"),
  server: { port: 0, host: "127.0.0.1" },
  logLevel: "error",
});
await server.listen();
const base = server.resolvedUrls.local[0];
const origin = new URL(base).origin;

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? "/usr/bin/chromium",
  args: ["--no-sandbox"],
});
const outside = [];
try {
  const page = await browser.newPage({ viewport: { width: 1100, height: 760 }, deviceScaleFactor: 1 });
  await page.route("**/*", (route) => {
    const url = route.request().url();
    if (url.startsWith(origin) || url.startsWith("data:")) return route.continue();
    outside.push(url);
    return route.abort();
  });
  await page.addInitScript(() => {
    const bridge = {
      invoke: (cmd) => (cmd === "gsi_port" ? Promise.resolve(9940) : Promise.reject(`unknown command: ${cmd}`)),
      listen: () => 1,
      unlisten: () => {},
    };
    Object.defineProperty(window, "__mokrel", { value: Object.freeze(bridge) });
  });

  await page.goto(`${base}test/gallery/index.html`);
  await page.waitForSelector(".mokpagehead");
  await page.evaluate(() => document.fonts.ready);
  const fonts = await page.evaluate(async () => {
    const specs = [
      "700 16px 'Funnel Display'",
      "500 16px 'Funnel Display'",
      "400 16px 'Funnel Sans'",
      "italic 400 16px 'Funnel Sans'",
      "400 16px 'Geist Mono'",
    ];
    const out = [];
    for (const f of specs) out.push([f, (await document.fonts.load(f)).length > 0 && document.fonts.check(f)]);
    return out;
  });
  await page.getByRole("button", { name: /#B462EE/ }).click();
  await page.waitForTimeout(400);
  await page.screenshot({ path: path.join(out, "ui-kit.png") });
  await page.keyboard.press("Escape");
  await page.getByRole("button", { name: "Mirage" }).click();
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(out, "ui-kit-select.png") });

  await page.goto(`${base}test/gallery/index.html?splash`);
  await page.waitForSelector(".splash");
  await page.waitForTimeout(600);
  await page.screenshot({ path: path.join(out, "splash.png") });

  await page.goto(base);
  // Nobody is signed in: the page lands on the sign-in frame.
  await page.waitForSelector(".auth-shell");
  await page.screenshot({ path: path.join(out, "sign-in-frame.png") });

  // The built page under the host's content-security policy: nothing may be refused.
  const dist = path.join(root, "dist");
  let violations = null;
  if (fs.existsSync(path.join(dist, "index.html"))) {
    const csp =
      "default-src 'self'; connect-src 'self' http://127.0.0.1:9940 ws://127.0.0.1:9940; img-src 'self' asset: data:";
    const types = {
      ".html": "text/html",
      ".js": "text/javascript",
      ".css": "text/css",
      ".svg": "image/svg+xml",
      ".woff2": "font/woff2",
      ".woff": "font/woff",
    };
    const srv = http.createServer((req, res) => {
      const p = decodeURIComponent(new URL(req.url, "http://x").pathname);
      let file = path.join(dist, p);
      if (!file.startsWith(dist) || !fs.existsSync(file) || fs.statSync(file).isDirectory())
        file = path.join(dist, "index.html");
      res.writeHead(200, {
        "content-type": types[path.extname(file)] ?? "application/octet-stream",
        "content-security-policy": csp,
      });
      fs.createReadStream(file).pipe(res);
    });
    await new Promise((r) => srv.listen(0, "127.0.0.1", r));
    const distOrigin = `http://127.0.0.1:${srv.address().port}`;
    await page.route(`${distOrigin}/**`, (route) => route.continue());
    await page.addInitScript(() => {
      window.__cspViolations = [];
      document.addEventListener("securitypolicyviolation", (e) =>
        window.__cspViolations.push(`${e.violatedDirective} ${e.blockedURI}`),
      );
    });
    await page.goto(`${distOrigin}/`);
    await page.waitForSelector(".auth-shell");
    await page.evaluate(() => document.fonts.ready);
    violations = await page.evaluate(() => window.__cspViolations);
    srv.close();
  }

  console.log(`screenshots in ${out}`);
  if (violations)
    console.log(
      `built page under the CSP: ${violations.length} violations${violations.map((v) => `\n  ${v}`).join("")}`,
    );
  for (const [f, ok] of fonts) console.log(`font ${f}: ${ok ? "loaded" : "MISSING"}`);
  console.log(`requests leaving the machine: ${outside.length}`);
  for (const u of outside) console.log(`  refused ${u}`);
} finally {
  await browser.close();
  await server.close();
}
process.exit(outside.length === 0 ? 0 : 1);
