// A stored sign-in for a fresh home, and the smallest account service that accepts it: only
// /auth/me, for runs that need the signed-in shell but not the account service itself; and the
// program started on such a home up to its signed-in shell.
import http from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, freshHome, waitFor } from './webdriver.mjs';

export const OBSERVER = { handle: 'max_power', email: 'max@example.org', role: 'observer' };
export const CASTER = { handle: 'caster_vel', email: 'vel@example.org', role: 'observer' };

export const ACCOUNT_PORT = 9950;

export function appDataDir(env) {
  return join(env.XDG_CONFIG_HOME, 'app.mokrel.desktop');
}

// Writes auth.json as the program would (folder and file for the user only).
export function storeSignIn(env, tokens = { accessToken: 'access-1', refreshToken: 'refresh-1' }) {
  mkdirSync(appDataDir(env), { recursive: true, mode: 0o700 });
  writeFileSync(join(appDataDir(env), 'auth.json'), JSON.stringify(tokens), { mode: 0o600 });
  return tokens;
}

// Answers /auth/me with `user` for the bearer token `accessToken`, any other path with that
// token as not found (as the service does for what it holds none of), and 401 without it;
// records every request (method, url, headers) in `seen`. `routes` answers more requests with
// that token: "METHOD /path" (a path that ends in "/" takes what follows it) to [status, body].
export async function startMeOnly({ user, accessToken = 'access-1', routes = {} }) {
  const seen = [];
  const cors = {
    'Access-Control-Allow-Origin': 'app://localhost',
    'Access-Control-Allow-Headers': 'authorization, content-type, x-mokrel-device, x-mokrel-device-id',
    'Access-Control-Allow-Methods': 'GET, POST, DELETE',
  };
  const route = (method, url) =>
    Object.entries(routes).find(([key]) => {
      const [m, path] = key.split(' ');
      return m === method && (path.endsWith('/') ? url.startsWith(path) : url === path);
    })?.[1];
  const server = http.createServer((req, res) => {
    if (req.method === 'OPTIONS') return res.writeHead(204, cors).end();
    seen.push({ method: req.method, url: req.url, headers: req.headers });
    if (req.url === '/auth/me' && req.headers.authorization === `Bearer ${accessToken}`) {
      res.writeHead(200, { ...cors, 'Content-Type': 'application/json' });
      return res.end(JSON.stringify({ user }));
    }
    const answer = req.headers.authorization === `Bearer ${accessToken}` && route(req.method, req.url);
    if (answer) {
      const [status, body] = answer;
      return res.writeHead(status, { ...cors, 'Content-Type': 'application/json' }).end(JSON.stringify(body));
    }
    if (req.headers.authorization === `Bearer ${accessToken}`)
      return res.writeHead(404, { ...cors, 'Content-Type': 'application/json' }).end('{"error":"not_found"}');
    res.writeHead(401, { ...cors, 'Content-Type': 'application/json' }).end('{"error":"unauthorized"}');
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(ACCOUNT_PORT, '127.0.0.1', resolve);
  });
  return { seen, close: () => new Promise((r) => server.close(r)) };
}

// Starts the program on `env` (signed in) and waits for the signed-in shell.
export async function startSignedIn(env) {
  const d = await Driver.start(env);
  try {
    await d.newSession();
    await waitFor(() => d.exec(`return !!document.querySelector('.shell .sidebar')`), { what: 'the signed-in shell' });
    return d;
  } catch (e) {
    await d.stop();
    throw e;
  }
}

// A fresh home signed in as `user`, the /auth/me stand-in that knows it (answering `routes`
// too), and the program started on the home up to its signed-in shell. `prepare(env)` may put
// files into the home first.
export async function openSignedIn({ user = OBSERVER, prepare, routes } = {}) {
  const env = freshHome();
  storeSignIn(env);
  prepare?.(env);
  const account = await startMeOnly({ user, routes });
  try {
    return { env, account, d: await startSignedIn(env) };
  } catch (e) {
    await account.close();
    throw e;
  }
}
