// The game's mirv script as the sidecar meets it: a WebSocket to /mirv from inside the game,
// so with no Origin header (the sidecar refuses any page's). A small client of our own, since
// this Node.js has no WebSocket of its own without a flag.
import { randomBytes } from 'node:crypto';
import { connect } from 'node:net';

// Connects to ws://127.0.0.1:<port><path>; resolves once the sidecar accepted the handshake.
export function openGameScript(port, path) {
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1');
    const received = [];
    let buffer = Buffer.alloc(0);
    let open = false;
    const script = {
      received,
      send(text) {
        socket.write(frame(0x1, Buffer.from(text)));
      },
      close() {
        if (!socket.destroyed) socket.end(frame(0x8, Buffer.alloc(0)));
      },
    };
    socket.on('error', (e) => (open ? undefined : reject(e)));
    socket.on('connect', () => {
      const key = randomBytes(16).toString('base64');
      socket.write(
        `GET ${path} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n` +
          `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`,
      );
    });
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      if (!open) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString();
        buffer = buffer.subarray(end + 4);
        if (!/^HTTP\/1\.1 101/.test(head)) {
          socket.destroy();
          reject(new Error(`the sidecar refused the script: ${head.split('\r\n')[0]}`));
          return;
        }
        open = true;
        resolve(script);
      }
      // Frames from the server are unmasked; only text frames carry the sidecar's messages.
      for (;;) {
        const next = readFrame(buffer);
        if (!next) break;
        buffer = buffer.subarray(next.size);
        if (next.opcode === 0x1) received.push(next.payload.toString());
        if (next.opcode === 0x9) socket.write(frame(0xa, next.payload));
      }
    });
  });
}

// A client frame: final, masked, with the payload's length in the short or 16/64-bit form.
function frame(opcode, payload) {
  const mask = randomBytes(4);
  const n = payload.length;
  const head = n < 126 ? Buffer.from([0x80 | opcode, 0x80 | n]) : n < 65536 ? Buffer.alloc(4) : Buffer.alloc(10);
  if (n >= 126 && n < 65536) {
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 126;
    head.writeUInt16BE(n, 2);
  } else if (n >= 65536) {
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(n), 2);
  }
  const body = Buffer.from(payload.map((b, i) => b ^ mask[i % 4]));
  return Buffer.concat([head, mask, body]);
}

function readFrame(buf) {
  if (buf.length < 2) return null;
  const opcode = buf[0] & 0x0f;
  let len = buf[1] & 0x7f;
  let at = 2;
  if (len === 126) {
    if (buf.length < 4) return null;
    len = buf.readUInt16BE(2);
    at = 4;
  } else if (len === 127) {
    if (buf.length < 10) return null;
    len = Number(buf.readBigUInt64BE(2));
    at = 10;
  }
  if (buf.length < at + len) return null;
  return { opcode, payload: buf.subarray(at, at + len), size: at + len };
}
