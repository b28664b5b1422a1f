import { act, renderHook } from "@testing-library/react";
import { GsiFeed, RECONNECT_MS, rawState } from "./gsiFeed";
import { useGsiState } from "./useGsiState";
import { DEFAULT_SIDECAR_PORT, setSidecarPort, sidecarUrl } from "../../core/sidecar";
import { at } from "../../test/present";

class FakeSocket {
  static all: FakeSocket[] = [];
  onopen: (() => void) | null = null;
  onclose: (() => void) | null = null;
  onerror: (() => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  closed = false;
  constructor(public url: string) {
    FakeSocket.all.push(this);
  }
  close() {
    if (this.closed) return;
    this.closed = true;
    queueMicrotask(() => this.onclose?.());
  }
  open() {
    this.onopen?.();
  }
  send(data: unknown) {
    this.onmessage?.({ data: typeof data === "string" ? data : JSON.stringify(data) });
  }
}

const socket = (i: number) => at(FakeSocket.all, i, "socket");

const state = (map: string) => ({
  type: "state",
  state: { raw: { map: { name: map, phase: "live" }, allplayers: {} } },
});
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

let fetches: string[];
let stateReply: () => Promise<unknown>;

beforeEach(() => {
  vi.useFakeTimers();
  FakeSocket.all = [];
  fetches = [];
  stateReply = () => Promise.resolve(state("de_mirage"));
  vi.stubGlobal("WebSocket", FakeSocket);
  vi.stubGlobal("fetch", (url: string) => {
    fetches.push(url);
    return stateReply().then((body) => ({ json: () => Promise.resolve(body) }));
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the shared game-state feed", () => {
  it("reads /state once, follows /ws, and is one connection for every reader", async () => {
    const feed = new GsiFeed(9940);
    const seen: string[] = [];
    const stopA = feed.subscribe(() => seen.push(feed.current.ws));
    const stopB = feed.subscribe(() => {});
    expect(fetches).toEqual(["http://127.0.0.1:9940/state"]);
    expect(FakeSocket.all.map((s) => s.url)).toEqual(["ws://127.0.0.1:9940/ws"]);
    await flush();
    expect(feed.current.snapshot?.map?.name).toBe("de_mirage");
    socket(0).open();
    expect(feed.current.ws).toBe("open");
    socket(0).send(state("de_nuke"));
    expect(feed.current.snapshot?.map?.name).toBe("de_nuke");
    stopA();
    expect(socket(0).closed).toBe(false);
    stopB();
    expect(socket(0).closed).toBe(true);
    await flush();
    vi.advanceTimersByTime(RECONNECT_MS * 3);
    expect(FakeSocket.all).toHaveLength(1);
    expect(seen).toContain("open");
  });

  it.each([
    ["text that is not JSON", "{nope"],
    ["another type", JSON.stringify({ type: "action", state: { raw: { map: { name: "x" } } } })],
    ["a state without raw", JSON.stringify({ type: "state", state: {} })],
    ["an empty raw", JSON.stringify({ type: "state", state: { raw: {} } })],
  ])("ignores %s and stays open", async (_n, text) => {
    const feed = new GsiFeed(9940);
    feed.subscribe(() => {});
    await flush();
    socket(0).open();
    const before = feed.current.snapshot;
    socket(0).onmessage?.({ data: text });
    expect(feed.current.snapshot).toBe(before);
    expect(feed.current.ws).toBe("open");
  });

  it("without a sidecar goes connecting, closed and tries again every 2500 ms; /state is not asked again", async () => {
    stateReply = () => Promise.reject(new TypeError("Failed to fetch"));
    const feed = new GsiFeed(9940);
    const states: string[] = [];
    feed.subscribe(() => states.push(feed.current.ws));
    socket(0).onerror?.();
    await flush();
    expect(feed.current.ws).toBe("closed");
    expect(feed.current.snapshot).toBeNull();
    vi.advanceTimersByTime(RECONNECT_MS - 1);
    expect(FakeSocket.all).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeSocket.all).toHaveLength(2);
    expect(feed.current.ws).toBe("connecting");
    socket(1).close();
    await flush();
    vi.advanceTimersByTime(RECONNECT_MS);
    expect(FakeSocket.all).toHaveLength(3);
    socket(2).open();
    socket(2).send(state("de_inferno"));
    expect(feed.current.snapshot?.map?.name).toBe("de_inferno");
    expect(fetches).toHaveLength(1);
    expect(states.slice(0, 4)).toEqual(["connecting", "closed", "connecting", "closed"]);
  });

  it("keeps the last snapshot while the sidecar is away", async () => {
    const feed = new GsiFeed(9940);
    feed.subscribe(() => {});
    await flush();
    socket(0).open();
    socket(0).close();
    await flush();
    expect(feed.current.ws).toBe("closed");
    expect(feed.current.snapshot?.map?.name).toBe("de_mirage");
  });

  it("closed during the wait, starts no further attempt; a late /state reply is dropped", async () => {
    let answer: (v: unknown) => void = () => {};
    stateReply = () => new Promise((r) => (answer = r));
    const feed = new GsiFeed(9940);
    const stop = feed.subscribe(() => {});
    socket(0).close();
    await flush();
    stop();
    vi.advanceTimersByTime(RECONNECT_MS * 4);
    expect(FakeSocket.all).toHaveLength(1);
    answer(state("de_late"));
    await flush();
    expect(feed.current.snapshot).toBeNull();
  });
});

// A reply to GET /state and a /ws message, as text: the feed takes the value or nothing, and
// never throws or shows a member of another kind.
describe("each reply the feed may be given", () => {
  const post = {
    map: { name: "de_mirage", phase: "live", round: 5 },
    round: { phase: "live" },
    allplayers: { "76561198047213650": { name: "kestrel", team: "CT", observer_slot: 1, state: { health: 40 } } },
  };
  const wire = (raw: unknown) => JSON.stringify({ type: "state", state: { raw } });
  type Seen = { map: string | null; players: string[] } | null;
  it.each<[string, string, Seen]>([
    ["its right shape", wire(post), { map: "de_mirage", players: ["kestrel"] }],
    ["no state yet", wire(null), null],
    ["{}", "{}", null],
    ["[]", "[]", null],
    ["null", "null", null],
    [
      "wrong-typed members",
      wire({ map: { name: 7, phase: "live" }, allplayers: { a: { name: ["x"], state: "dead" } } }),
      { map: null, players: ["Unknown"] },
    ],
    [
      "a player list that is a list",
      wire({ ...post, allplayers: [post.allplayers] }),
      { map: "de_mirage", players: [] },
    ],
    ["an HTML page", "<!doctype html><html><body>It works</body></html>", null],
    ["a cut body", wire(post).slice(0, 40), null],
  ])("%s", async (_n, text, want) => {
    const seen = (feed: GsiFeed): Seen => {
      const s = feed.current.snapshot;
      return s && { map: s.map?.name ?? null, players: s.players.map((p) => p.name) };
    };
    vi.stubGlobal("fetch", () => Promise.resolve({ json: () => Promise.resolve().then(() => JSON.parse(text)) }));
    const byState = new GsiFeed(9940);
    byState.subscribe(() => {});
    await flush();
    expect(seen(byState)).toEqual(want);

    stateReply = () => Promise.resolve({});
    vi.stubGlobal("fetch", () => Promise.resolve({ json: () => Promise.resolve({}) }));
    const bySocket = new GsiFeed(9941);
    bySocket.subscribe(() => {});
    await flush();
    const ws = at(FakeSocket.all, FakeSocket.all.length - 1, "socket");
    ws.open();
    ws.onmessage?.({ data: text });
    expect(seen(bySocket)).toEqual(want);
    expect(bySocket.current.ws).toBe("open");
  });
});

describe("rawState", () => {
  it.each([
    [{ state: { raw: { a: 1 } } }, { a: 1 }],
    [{ state: { raw: null } }, undefined],
    [{ state: { raw: [1] } }, undefined],
    [{ state: "x" }, undefined],
    [null, undefined],
  ])("%j", (msg, want) => expect(rawState(msg)).toEqual(want));
});

describe("the feed and the sidecar's port", () => {
  afterEach(() => setSidecarPort(DEFAULT_SIDECAR_PORT));

  it("a screen's feed moves to the sidecar's new port, and the old port's connection ends", async () => {
    const { result, unmount } = renderHook(() => useGsiState());
    await act(flush);
    expect(FakeSocket.all.map((s) => s.url)).toEqual(["ws://127.0.0.1:9940/ws"]);
    act(() => setSidecarPort(9942));
    await act(flush);
    expect(FakeSocket.all.map((s) => s.url)).toEqual(["ws://127.0.0.1:9940/ws", "ws://127.0.0.1:9942/ws"]);
    expect(socket(0).closed).toBe(true);
    expect(fetches).toEqual(["http://127.0.0.1:9940/state", "http://127.0.0.1:9942/state"]);
    expect(result.current.snapshot?.map?.name).toBe("de_mirage");
    unmount();
  });

  it.each([0, -1, 65536, 9942.5, NaN])("a port of %s is no port to move to", (bad) => {
    setSidecarPort(bad);
    expect(sidecarUrl("/status")).toBe("http://127.0.0.1:9940/status");
  });
});
