// The camera viewer: receives the webcam of one camera slot from the account service's relay
// and hands the stream to its owner. It joins the slot's room as a viewer over the relay's
// WebSocket, answers the publisher's offers on its peer connection, trades ICE candidates
// through the relay and reports the stream when a track arrives, or null when it is lost. It
// only receives. Where the web view has RTCPeerConnection the viewer uses it (any browser: the
// end-to-end test runs this module in Chromium); where it has none but runs in the program,
// the peer connection is the host's own receiver (core/native/camera.ts), whose stream is
// shown as pictures instead of a video.
//
// A relay socket that closes (or never opens) is opened again with a growing pause while the
// viewer runs; what is to be sent meanwhile waits for the next socket.

import { NativePeer, nativeCameraAvailable, type NativeCameraStream } from "../../core/native/camera";
import { trimServer, type Feed } from "./cameras.rules";

/** What a viewer reports: the browser's own media stream, or the host's pictures. */
export type CameraStream = MediaStream | NativeCameraStream;
export type ViewerReport = (stream: CameraStream | null) => void;
export type ViewerHandle = { stop(): void };

/** The parts of a WebSocket the viewer uses. */
export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  send(text: string): void;
  close(): void;
}

/** The parts of an RTCPeerConnection the viewer uses. */
export interface PeerLike {
  readonly connectionState: string;
  readonly localDescription: { toJSON?(): unknown; type?: string; sdp?: string } | null;
  onicecandidate: ((ev: { candidate: { toJSON(): unknown } | null }) => void) | null;
  ontrack: ((ev: { streams: readonly CameraStream[] }) => void) | null;
  onconnectionstatechange: ((ev: unknown) => void) | null;
  setRemoteDescription(d: unknown): Promise<void>;
  createAnswer(): Promise<unknown>;
  setLocalDescription(d?: unknown): Promise<void>;
  addIceCandidate(c: unknown): Promise<void>;
  close(): void;
}

export interface ViewerEnv {
  fetch: (url: string) => Promise<{ ok: boolean; json(): Promise<unknown> }>;
  openSocket: (url: string) => SocketLike;
  newPeer: (config: { iceServers: unknown[] }) => PeerLike;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (id: unknown) => void;
  /** A failure no message handler could deal with: the page's error hook takes it. */
  reportError: (e: unknown) => void;
  /** The ICE servers used until (and unless) the relay names its own. */
  defaultIceServers: unknown[];
}

const OPEN = 1;
/** Relay errors after which this feed is never admitted again. */
const REFUSALS = new Set(["invalid_room_or_token", "slot_not_found", "room_closed", "slot_removed"]);
/** Pauses before the relay socket is opened again, in ms; the last one repeats. */
export const RECONNECT_MS = [1000, 2000, 4000, 8000, 15000];

const browserPeers = (): boolean => typeof globalThis.RTCPeerConnection === "function";

/** True where this web view can play camera streams, by itself or through the host. */
export const viewerSupported = (): boolean => browserPeers() || nativeCameraAvailable();

/** The browser's own pieces; the host's receiver where the browser has no peer connection. */
export function browserEnv(defaultIceServers: unknown[]): ViewerEnv {
  return {
    fetch: (url) => fetch(url),
    openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    newPeer: (config) =>
      browserPeers()
        ? (new RTCPeerConnection(config as RTCConfiguration) as unknown as PeerLike)
        : new NativePeer(config),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
    reportError: (e) => {
      void Promise.reject(e);
    },
    defaultIceServers,
  };
}

const isObj = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const describe = (d: PeerLike["localDescription"]) => (d && typeof d.toJSON === "function" ? d.toJSON() : d);

export function iceUrl(feed: Feed): string {
  const q = `room=${encodeURIComponent(feed.room)}&token=${encodeURIComponent(feed.token)}`;
  return `${trimServer(feed.server)}/cams/ice?${q}`;
}

export function relayUrl(feed: Feed): string {
  return `${trimServer(feed.server).replace(/^http/, "ws")}/cams/ws`;
}

export function startViewer(feed: Feed, report: ViewerReport, env: ViewerEnv): ViewerHandle {
  let stopped = false;
  let iceServers = env.defaultIceServers;
  let socket: SocketLike | null = null;
  let pc: PeerLike | null = null;
  let pcPeer: string | null = null; // the publisher the peer connection talks to
  let publisher: string | null = null;
  let stream: CameraStream | null = null; // reported and not lost
  let lastStream: CameraStream | null = null;
  let chain: Promise<void> = Promise.resolve();
  let waiting: unknown[] = [];
  let attempt = 0;
  let timer: unknown = null;
  let refused = false; // the relay will not admit this feed again: no more sockets

  const tell = (s: CameraStream | null) => {
    if (stopped) return;
    if (s === null) {
      if (stream === null) return;
      stream = null;
    } else stream = lastStream = s;
    report(s);
  };

  const send = (m: unknown) => {
    if (socket && socket.readyState === OPEN) socket.send(JSON.stringify(m));
    else waiting.push(m);
  };

  const dropPeer = () => {
    if (!pc) return;
    const old = pc;
    pc = null;
    pcPeer = null;
    old.onicecandidate = old.ontrack = old.onconnectionstatechange = null;
    try {
      old.close();
    } catch {
      /* closing anyway */
    }
    tell(null);
  };

  const peerFor = (from: string): PeerLike => {
    // A new publisher (a reloaded camera page) means a new session: a fresh connection.
    if (pc && pcPeer !== from) dropPeer();
    if (pc) return pc;
    const p = env.newPeer({ iceServers });
    pc = p;
    pcPeer = from;
    p.onicecandidate = (ev) => {
      if (stopped || pc !== p || !ev.candidate || !publisher) return;
      send({ type: "signal", to: publisher, data: { candidate: ev.candidate.toJSON() } });
    };
    p.ontrack = (ev) => {
      if (pc !== p) return;
      const s = ev.streams[0];
      if (s) tell(s);
    };
    p.onconnectionstatechange = () => {
      if (pc !== p) return;
      const state = p.connectionState;
      if (state === "failed") dropPeer();
      else if (state === "disconnected") tell(null);
      else if (state === "connected" && stream === null && lastStream) tell(lastStream);
    };
    return p;
  };

  const onSignal = (from: string, data: Record<string, unknown>) => {
    publisher = from;
    const p = peerFor(from);
    chain = chain.then(async () => {
      if (stopped || pc !== p) return;
      if (isObj(data.sdp)) {
        try {
          await p.setRemoteDescription(data.sdp);
          if (data.sdp.type === "offer") {
            const answer = await p.createAnswer();
            await p.setLocalDescription(answer);
            if (!stopped && pc === p) send({ type: "signal", to: from, data: { sdp: describe(p.localDescription) } });
          }
        } catch (e) {
          if (!stopped) env.reportError(e);
        }
      } else if (isObj(data.candidate)) {
        await p.addIceCandidate(data.candidate).catch(() => {});
      }
    });
  };

  const onMessage = (raw: unknown) => {
    if (stopped || typeof raw !== "string") return;
    let m: unknown;
    try {
      m = JSON.parse(raw);
    } catch {
      return;
    }
    if (!isObj(m)) return;
    if (m.type === "peer" && typeof m.peerId === "string") {
      if (m.event === "publisher-here") publisher = m.peerId;
      else if (m.event === "publisher-left" && m.peerId === publisher) {
        publisher = null;
        dropPeer();
      }
    } else if (m.type === "signal" && typeof m.from === "string" && isObj(m.data)) {
      onSignal(m.from, m.data);
    } else if (m.type === "error" && typeof m.error === "string" && REFUSALS.has(m.error)) {
      // The slot or its room is gone: so is its camera.
      refused = true;
      publisher = null;
      dropPeer();
    }
  };

  const connect = () => {
    timer = null;
    if (stopped) return;
    const s = env.openSocket(relayUrl(feed));
    socket = s;
    s.onopen = () => {
      if (stopped || socket !== s) return;
      attempt = 0;
      s.send(JSON.stringify({ type: "join", roomId: feed.room, token: feed.token, slot: feed.slot, role: "viewer" }));
      const queued = waiting;
      waiting = [];
      for (const m of queued) s.send(JSON.stringify(m));
    };
    s.onmessage = (ev) => {
      if (socket === s) onMessage(ev.data);
    };
    s.onerror = () => {};
    s.onclose = () => {
      if (stopped || socket !== s) return;
      socket = null;
      // Media flows peer to peer: a connection that still plays outlives its relay socket.
      if (pc?.connectionState !== "connected") dropPeer();
      if (refused) return;
      // The index is clamped into the table.
      const pause = RECONNECT_MS[Math.min(attempt, RECONNECT_MS.length - 1)]!;
      attempt += 1;
      timer = env.setTimeout(connect, pause);
    };
  };

  void (async () => {
    try {
      const r = await env.fetch(iceUrl(feed));
      if (r.ok) {
        const body = await r.json();
        if (isObj(body) && Array.isArray(body.iceServers) && body.iceServers.length > 0) iceServers = body.iceServers;
      }
    } catch {
      /* the default list stays */
    }
    connect();
  })();

  return {
    stop() {
      if (stopped) return;
      stopped = true;
      if (timer !== null) env.clearTimeout(timer);
      timer = null;
      const s = socket;
      socket = null;
      if (s) {
        s.onopen = s.onmessage = s.onclose = s.onerror = null;
        try {
          s.close();
        } catch {
          /* closing anyway */
        }
      }
      if (pc) {
        const p = pc;
        pc = null;
        p.onicecandidate = p.ontrack = p.onconnectionstatechange = null;
        try {
          p.close();
        } catch {
          /* closing anyway */
        }
      }
      waiting = [];
    },
  };
}
