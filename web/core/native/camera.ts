// The host's camera receiver, for a web view without RTCPeerConnection: a peer connection
// with the parts of RTCPeerConnection the camera viewer uses, whose media the host receives
// and decodes itself. Its stream is a `NativeCameraStream`: pictures the host serves one
// after another at /__camera/<id>/<after>, which `showNativeCamera` puts into an image.
import { invoke, isNative, listen } from "./bridge";

/** A camera the host receives: shown with `showNativeCamera`, not as a video's source. */
export interface NativeCameraStream {
  readonly native: true;
  readonly id: number;
}

export const isNativeCameraStream = (s: unknown): s is NativeCameraStream =>
  typeof s === "object" && s !== null && (s as { native?: unknown }).native === true;

/** True where the host can receive cameras for this page. */
export const nativeCameraAvailable = (): boolean => isNative();

type Description = { type?: string; sdp?: string };
interface PeerEvents {
  candidate(c: unknown): void;
  state(s: string): void;
  track(): void;
}

const peers = new Map<number, PeerEvents>();
let listening: Promise<void> | null = null;

const idOf = (p: unknown): number | null => {
  const id = (p as { id?: unknown } | null)?.id;
  return typeof id === "number" ? id : null;
};

/** The host's camera events, heard once for every peer of the page. */
function listenToHost(): Promise<void> {
  listening ??= Promise.all([
    listen<{ id: number; candidate: unknown }>("plugin:camera|candidate", ({ payload }) => {
      const id = idOf(payload);
      if (id !== null) peers.get(id)?.candidate(payload.candidate);
    }),
    listen<{ id: number; state: unknown }>("plugin:camera|state", ({ payload }) => {
      const id = idOf(payload);
      if (id !== null && typeof payload.state === "string") peers.get(id)?.state(payload.state);
    }),
    listen<{ id: number }>("plugin:camera|track", ({ payload }) => {
      const id = idOf(payload);
      if (id !== null) peers.get(id)?.track();
    }),
  ]).then(
    () => undefined,
    (e: unknown) => {
      listening = null;
      throw e;
    },
  );
  return listening;
}

/** One receiver in the host; closing it frees its pipeline there. */
export class NativePeer {
  connectionState = "new";
  localDescription: Description | null = null;
  onicecandidate: ((ev: { candidate: { toJSON(): unknown } | null }) => void) | null = null;
  ontrack: ((ev: { streams: readonly unknown[] }) => void) | null = null;
  onconnectionstatechange: ((ev: unknown) => void) | null = null;
  private closed = false;
  private readonly id: Promise<number>;

  constructor(config: { iceServers: unknown[] }) {
    this.id = listenToHost()
      .then(() => invoke<{ id: number }>("plugin:camera|open", { iceServers: config.iceServers }))
      .then(({ id }) => {
        if (this.closed) {
          void invoke("plugin:camera|close", { id }).catch(() => {});
          throw new Error("the camera was closed");
        }
        peers.set(id, {
          candidate: (c) => this.onicecandidate?.({ candidate: { toJSON: () => c } }),
          state: (s) => {
            this.connectionState = s;
            this.onconnectionstatechange?.({});
          },
          track: () => this.ontrack?.({ streams: [{ native: true, id }] }),
        });
        return id;
      });
    this.id.catch(() => {}); // a failed start is told by the first call that needs it
  }

  async setRemoteDescription(d: unknown): Promise<void> {
    const id = await this.id;
    const { type, sdp } = d as Description;
    await invoke("plugin:camera|remote", { id, description: { type, sdp } });
  }

  async createAnswer(): Promise<unknown> {
    return invoke("plugin:camera|answer", { id: await this.id });
  }

  async setLocalDescription(d?: unknown): Promise<void> {
    const { type, sdp } = (d ?? {}) as Description;
    await invoke("plugin:camera|local", { id: await this.id, description: { type, sdp } });
    this.localDescription = { type, sdp };
  }

  async addIceCandidate(c: unknown): Promise<void> {
    await invoke("plugin:camera|candidate", { id: await this.id, candidate: c });
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    this.connectionState = "closed";
    this.id.then(
      (id) => {
        peers.delete(id);
        void invoke("plugin:camera|close", { id }).catch(() => {});
      },
      () => {},
    );
  }
}

/**
 * Shows the camera's pictures in `img`, each as soon as the host has it, until the returned
 * function is called or the host closes the camera.
 */
export function showNativeCamera(stream: NativeCameraStream, img: HTMLImageElement): () => void {
  let running = true;
  // The picture shown and the one before it, which may still be loading: older ones are let go.
  const urls: string[] = [];
  const ask = new AbortController();
  void (async () => {
    let after = 0;
    while (running) {
      let r: Response;
      try {
        r = await fetch(`/__camera/${stream.id}/${after}`, { signal: ask.signal, cache: "no-store" });
      } catch {
        return; // stopped, or the page is going
      }
      if (!r.ok) return; // the camera is closed
      const number = Number(r.headers.get("X-Mokrel-Frame"));
      const blob = await r.blob().catch(() => null);
      if (!running || !blob || !Number.isSafeInteger(number) || number <= after) return;
      after = number;
      const url = URL.createObjectURL(blob);
      urls.push(url);
      img.src = url;
      while (urls.length > 2) URL.revokeObjectURL(urls.shift()!);
    }
  })();
  return () => {
    running = false;
    ask.abort();
    for (const url of urls.splice(0)) URL.revokeObjectURL(url);
  };
}
