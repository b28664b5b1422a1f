// The game-state relay of the sidecar written plainly on Node: POST /gsi with the auth
// token in the body, each accepted body pushed to every /ws subscriber as
// {"type":"state","state":{"raw":<body>}}. Used only as the benchmark's yardstick.
import http from 'node:http';
import { WebSocketServer } from 'ws';

const port = Number(process.env.TAVREL_PORT ?? 0);
const token = process.env.MOKREL_GSI_TOKEN ?? 'vintor';
const limit = 2 * 1024 * 1024;

const wss = new WebSocketServer({ noServer: true });
let latest = null;

const server = http.createServer((req, res) => {
  if (req.method !== 'POST' || req.url !== '/gsi') {
    res.writeHead(404).end();
    return;
  }
  const chunks = [];
  let size = 0;
  req.on('data', (c) => {
    size += c.length;
    if (size > limit) req.destroy();
    else chunks.push(c);
  });
  req.on('end', () => {
    const body = Buffer.concat(chunks).toString('utf8');
    let parsed;
    try {
      parsed = JSON.parse(body);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (!parsed || typeof parsed !== 'object' || parsed.auth?.token !== token) {
      res.writeHead(401).end();
      return;
    }
    latest = '{"type":"state","state":{"raw":' + body + '}}';
    for (const client of wss.clients) if (client.readyState === 1) client.send(latest);
    res.writeHead(200).end();
  });
});

server.on('upgrade', (req, socket, head) => {
  if (req.url !== '/ws') {
    socket.destroy();
    return;
  }
  wss.handleUpgrade(req, socket, head, (ws) => {
    ws.on('error', () => {});
    if (latest) ws.send(latest);
    wss.emit('connection', ws, req);
  });
});

server.listen(port, '127.0.0.1', () => {
  console.log(`listening on 127.0.0.1:${server.address().port}, harvester on 127.0.0.1:0`);
  console.log('ready');
});
