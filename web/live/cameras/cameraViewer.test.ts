import { describe, expect, it } from "vitest";
import {
  type CameraStream,
  RECONNECT_MS,
  iceUrl,
  relayUrl,
  startViewer,
  type PeerLike,
  type SocketLike,
  type ViewerEnv,
} from "./cameraViewer";
import { at } from "../../test/present";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { NativePeer } from "../../core/native/camera";

class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  closed = false;
  onopen: SocketLike["onopen"] = null;
  onmessage: SocketLike["onmessage"] = null;
  onclose: SocketLike["onclose"] = null;
  onerror: SocketLike["onerror"] = null;
  constructor(readonly url: string) {}
  send(text: string) {
    this.sent.push(JSON.parse(text));
  }
  close() {
    this.closed = true;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  receive(m: unknown) {
    this.onmessage?.({ data: typeof m === "string" ? m : JSON.stringify(m) });
  }
  drop() {
    this.readyState = 3;
    this.onclose?.({});
  }
}

class FakePeer implements PeerLike {
  connectionState = "new";
  localDescription: PeerLike["localDescription"] = null;
  remote: unknown[] = [];
  candidates: unknown[] = [];
  closed = false;
  onicecandidate: PeerLike["onicecandidate"] = null;
  ontrack: PeerLike["ontrack"] = null;
  onconnectionstatechange: PeerLike["onconnectionstatechange"] = null;
  answers = 0;
  constructor(readonly config: { iceServers: unknown[] }) {}
  async setRemoteDescription(d: unknown) {
    if ((d as { sdp?: string }).sdp === "broken") throw new Error("bad sdp");
    this.remote.push(d);
  }
  async createAnswer() {
    this.answers += 1;
    return { type: "answer", sdp: `answer-${this.answers}` };
  }
  async setLocalDescription(d: unknown) {
    const a = d as { type: string; sdp: string };
    this.localDescription = { type: a.type, sdp: a.sdp, toJSON: () => ({ type: a.type, sdp: a.sdp }) };
  }
  async addIceCandidate(c: unknown) {
    if ((c as { candidate?: string }).candidate === "bad") throw new Error("bad candidate");
    this.candidates.push(c);
  }
  close() {
    this.closed = true;
  }
  state(s: string) {
    this.connectionState = s;
    this.onconnectionstatechange?.({});
  }
  gather(candidate: string) {
    this.onicecandidate?.({ candidate: { toJSON: () => ({ candidate }) } });
  }
  track(stream: MediaStream | null) {
    this.ontrack?.({ streams: stream ? [stream] : [] });
  }
}

const feed = { server: "http://127.0.0.1:9950/", room: "room 1", token: "tok/en", slot: "0a1b2c3d4e5f" };
const stream = (id: string) => ({ id }) as unknown as MediaStream;
const settle = () => new Promise((r) => setTimeout(r, 0));

function harness(
  ice: () => Promise<{ ok: boolean; json(): Promise<unknown> }> = async () => ({
    ok: true,
    json: async () => ({ iceServers: [] }),
  }),
) {
  const sockets: FakeSocket[] = [];
  const peers: FakePeer[] = [];
  const reports: (CameraStream | null)[] = [];
  const errors: unknown[] = [];
  const timers: { fn: () => void; ms: number; cleared: boolean }[] = [];
  const fetched: string[] = [];
  const env: ViewerEnv = {
    fetch: (url) => {
      fetched.push(url);
      return ice();
    },
    openSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    newPeer: (config) => {
      const p = new FakePeer(config);
      peers.push(p);
      return p;
    },
    setTimeout: (fn, ms) => {
      const t = { fn, ms, cleared: false };
      timers.push(t);
      return t;
    },
    clearTimeout: (t) => {
      (t as { cleared: boolean }).cleared = true;
    },
    reportError: (e) => errors.push(e),
    defaultIceServers: [{ urls: "stun:127.0.0.1:3478" }],
  };
  const handle = startViewer(feed, (s) => reports.push(s), env);
  return { env, handle, sockets, peers, reports, errors, timers, fetched };
}

const offer = (from: string, sdp = "offer-1") => ({ type: "signal", from, data: { sdp: { type: "offer", sdp } } });

describe("camera viewer", () => {
  it("addresses the ICE list and the relay without doubled slashes", () => {
    expect(iceUrl(feed)).toBe("http://127.0.0.1:9950/cams/ice?room=room%201&token=tok%2Fen");
    expect(relayUrl(feed)).toBe("ws://127.0.0.1:9950/cams/ws");
    expect(relayUrl({ ...feed, server: "https://relay.example//" })).toBe("wss://relay.example/cams/ws");
  });

  it("joins as a viewer and answers an offer that comes before publisher-here to its sender", async () => {
    const h = harness();
    await settle();
    const s = at(h.sockets, 0, "socket");
    s.open();
    expect(s.sent[0]).toEqual({
      type: "join",
      roomId: "room 1",
      token: "tok/en",
      slot: "0a1b2c3d4e5f",
      role: "viewer",
    });
    s.receive(offer("pub-1"));
    await settle();
    expect(h.peers).toHaveLength(1);
    const peer = at(h.peers, 0, "peer");
    expect(peer.config).toEqual({ iceServers: [{ urls: "stun:127.0.0.1:3478" }] }); // empty relay list: default
    expect(s.sent[1]).toEqual({ type: "signal", to: "pub-1", data: { sdp: { type: "answer", sdp: "answer-1" } } });
    peer.gather("cand-a");
    expect(s.sent[2]).toEqual({ type: "signal", to: "pub-1", data: { candidate: { candidate: "cand-a" } } });
  });

  it("takes renegotiation on the same connection and reports the stream of each new track", async () => {
    const h = harness(async () => ({ ok: true, json: async () => ({ iceServers: [{ urls: "stun:10.0.0.1" }] }) }));
    await settle();
    const s = at(h.sockets, 0, "socket");
    s.open();
    s.receive({ type: "peer", event: "publisher-here", peerId: "pub-1" });
    s.receive(offer("pub-1"));
    s.receive({ type: "signal", from: "pub-1", data: { candidate: { candidate: "bad" } } }); // skipped
    s.receive({ type: "signal", from: "pub-1", data: { candidate: { candidate: "c1" } } });
    await settle();
    const peer = at(h.peers, 0, "peer");
    peer.track(stream("first"));
    peer.track(null); // a track without a stream
    s.receive(offer("pub-1", "offer-2"));
    await settle();
    expect(h.peers).toHaveLength(1);
    expect(peer.config.iceServers).toEqual([{ urls: "stun:10.0.0.1" }]);
    expect(peer.remote).toEqual([
      { type: "offer", sdp: "offer-1" },
      { type: "offer", sdp: "offer-2" },
    ]);
    expect(peer.candidates).toEqual([{ candidate: "c1" }]);
    expect(s.sent.filter((m) => m.type === "signal").map((m) => (m.data as { sdp: { sdp: string } }).sdp.sdp)).toEqual([
      "answer-1",
      "answer-2",
    ]);
    peer.track(stream("second"));
    peer.state("disconnected");
    expect(h.reports.map((r) => r?.id ?? null)).toEqual(["first", "second", null]);
  });

  it("sets an answer as the remote description and sends nothing back; a broken one reaches the error hook", async () => {
    const h = harness();
    await settle();
    const s = at(h.sockets, 0, "socket");
    s.open();
    s.receive({ type: "signal", from: "pub-1", data: { sdp: { type: "answer", sdp: "a" } } });
    s.receive({ type: "signal", from: "pub-1", data: { sdp: { type: "offer", sdp: "broken" } } });
    s.receive("not json");
    s.receive({ type: "peer", event: "someone-else", peerId: "x" });
    await settle();
    expect(s.sent.filter((m) => m.type === "signal")).toEqual([]);
    expect(h.errors).toHaveLength(1);
  });

  it("opens no socket when stopped during the ICE fetch, and nothing reaches the owner after a stop", async () => {
    let answer!: (v: { ok: boolean; json(): Promise<unknown> }) => void;
    const h = harness(() => new Promise((r) => (answer = r)));
    h.handle.stop();
    answer({ ok: true, json: async () => ({ iceServers: [] }) });
    await settle();
    expect(h.sockets).toHaveLength(0);

    const g = harness();
    await settle();
    const socket = at(g.sockets, 0, "socket");
    socket.open();
    socket.receive(offer("pub-1"));
    await settle();
    const peer = at(g.peers, 0, "peer");
    g.handle.stop();
    expect(socket.closed).toBe(true);
    expect(peer.closed).toBe(true);
    peer.track(stream("late"));
    socket.drop();
    expect(g.reports).toEqual([]);
    expect(g.timers).toHaveLength(0);
  });

  it("opens the relay socket again after a drop with growing pauses, sending what waited after the join", async () => {
    const h = harness(async () => {
      throw new Error("no relay");
    });
    await settle();
    const first = at(h.sockets, 0, "socket");
    first.open();
    first.receive(offer("pub-1"));
    await settle();
    const peer = at(h.peers, 0, "peer");
    peer.track(stream("cam"));
    peer.state("connected");
    first.drop();
    // The peer connection still plays: it stays, and its candidates wait for the next socket.
    expect(peer.closed).toBe(false);
    peer.gather("while-away");
    expect(h.timers.map((t) => t.ms)).toEqual([RECONNECT_MS[0]]);
    at(h.timers, 0, "reconnect timer").fn();
    at(h.sockets, 1, "socket").drop(); // the relay is still away
    expect(h.timers.map((t) => t.ms)).toEqual([RECONNECT_MS[0], RECONNECT_MS[1]]);
    at(h.timers, 1, "reconnect timer").fn();
    const third = at(h.sockets, 2, "socket");
    third.open();
    expect(third.sent).toEqual([
      { type: "join", roomId: "room 1", token: "tok/en", slot: "0a1b2c3d4e5f", role: "viewer" },
      { type: "signal", to: "pub-1", data: { candidate: { candidate: "while-away" } } },
    ]);
    // A drop after the pause was reset starts again from the first pause.
    third.drop();
    const timer = at(h.timers, 2, "reconnect timer");
    expect(timer.ms).toBe(RECONNECT_MS[0]);
    h.handle.stop();
    expect(timer.cleared).toBe(true);
    expect(h.reports.map((r) => r?.id ?? null)).toEqual(["cam"]);
  });

  it("reports the loss when the publisher leaves and builds a new connection for its successor", async () => {
    const h = harness();
    await settle();
    const s = at(h.sockets, 0, "socket");
    s.open();
    s.receive(offer("pub-1"));
    await settle();
    const one = at(h.peers, 0, "peer");
    one.track(stream("one"));
    s.receive({ type: "peer", event: "publisher-left", peerId: "pub-1" });
    expect(one.closed).toBe(true);
    s.receive({ type: "peer", event: "publisher-here", peerId: "pub-2" });
    s.receive(offer("pub-2"));
    await settle();
    expect(h.peers).toHaveLength(2);
    const two = at(h.peers, 1, "peer");
    two.track(stream("two"));
    expect(h.reports.map((r) => r?.id ?? null)).toEqual(["one", null, "two"]);
    // A refused feed (the room was ended) loses its camera and is not opened again.
    s.receive({ type: "error", error: "room_closed" });
    expect(two.closed).toBe(true);
    s.drop();
    expect(h.timers).toHaveLength(0);
    expect(h.reports.at(-1)).toBeNull();
  });
});

describe("camera viewer through the host's receiver", () => {
  it("answers with the host's description, trades candidates and reports its pictures until the connection fails", async () => {
    const fake = installFakeMokrel();
    let next = 7;
    const ops: [string, unknown][] = [];
    for (const op of ["open", "remote", "answer", "local", "candidate", "close"])
      fake.on(`plugin:camera|${op}`, (args) => {
        ops.push([op, args]);
        if (op === "open") return { id: next++ };
        if (op === "answer") return { type: "answer", sdp: "native-answer" };
        return null;
      });
    const h = harness();
    h.env.newPeer = (c) => new NativePeer(c);
    await settle();
    const socket = at(h.sockets, 0);
    socket.open();
    socket.receive(offer("pub-1"));
    for (let i = 0; i < 10; i++) await settle();
    expect(ops.map(([op]) => op)).toEqual(["open", "remote", "answer", "local"]);
    expect(ops[0]![1]).toEqual({ iceServers: [{ urls: "stun:127.0.0.1:3478" }] });
    expect(ops[1]![1]).toEqual({ id: 7, description: { type: "offer", sdp: "offer-1" } });
    expect(ops[3]![1]).toEqual({ id: 7, description: { type: "answer", sdp: "native-answer" } });
    expect(socket.sent.at(-1)).toEqual({
      type: "signal",
      to: "pub-1",
      data: { sdp: { type: "answer", sdp: "native-answer" } },
    });

    // The host's candidates go to the publisher, the publisher's to the host; another
    // receiver's events reach this one not at all.
    fake.emit("plugin:camera|candidate", { id: 7, candidate: { candidate: "c-host", sdpMLineIndex: 0 } });
    fake.emit("plugin:camera|candidate", { id: 99, candidate: { candidate: "c-other", sdpMLineIndex: 0 } });
    expect(socket.sent.slice(-1)).toEqual([
      { type: "signal", to: "pub-1", data: { candidate: { candidate: "c-host", sdpMLineIndex: 0 } } },
    ]);
    socket.receive({ type: "signal", from: "pub-1", data: { candidate: { candidate: "c-pub", sdpMLineIndex: 0 } } });
    for (let i = 0; i < 5; i++) await settle();
    expect(ops.at(-1)).toEqual(["candidate", { id: 7, candidate: { candidate: "c-pub", sdpMLineIndex: 0 } }]);

    // The first picture makes the stream; a failed connection loses it and frees the receiver.
    fake.emit("plugin:camera|track", { id: 7 });
    expect(h.reports).toEqual([{ native: true, id: 7 }]);
    fake.emit("plugin:camera|state", { id: 7, state: "failed" });
    expect(h.reports).toEqual([{ native: true, id: 7 }, null]);
    await settle();
    expect(ops.at(-1)).toEqual(["close", { id: 7 }]);

    // The publisher's next offer gets a receiver of its own; a stop closes it.
    socket.receive(offer("pub-1", "offer-2"));
    for (let i = 0; i < 10; i++) await settle();
    expect(ops.filter(([op]) => op === "open")).toHaveLength(2);
    h.handle.stop();
    await settle();
    expect(ops.at(-1)).toEqual(["close", { id: 8 }]);
    fake.emit("plugin:camera|track", { id: 8 });
    expect(h.reports).toHaveLength(2);
  });
});
