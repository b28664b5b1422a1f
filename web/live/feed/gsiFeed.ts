// The game-state feed: one connection to the sidecar per port, shared by every screen that
// reads it. It starts with the first reader and stops with the last. On start it reads
// GET /state once and opens the WebSocket /ws; a socket that closes (refused, failed or ended
// by the sidecar) is opened again 2500 ms later, for as long as someone reads the feed.
import { sidecarFetch, sidecarPort, sidecarUrl, sidecarWsUrl } from "../../core/sidecar";
import { anyObject, filledText, num, open, v, withDefault } from "../../core/replyShape";
import { carryPlayers, comparePlayers, type GamePause, type GsiPlayer, type GsiSnapshot } from "./gsiSnapshot";

export type WsState = "connecting" | "open" | "closed";
export type FeedState = { snapshot: GsiSnapshot | null; ws: WsState };

export const RECONNECT_MS = 2500;

type Listener = () => void;

/** A game state as the sidecar holds it: a body of the game's that is a non-empty object. */
const rawShape = v.pipe(
  anyObject(),
  v.check((o) => Object.keys(o).length > 0),
);
/** GET /state's reply, and a `/ws` message with it (`type` "state"). */
const stateReplyShape = v.object({ state: v.object({ raw: rawShape }) });
const stateMessageShape = v.object({ type: v.literal("state"), state: v.object({ raw: rawShape }) });

// The members of a game's post a screen reads. The game's own, passed on by the sidecar: a member
// of another kind than the game sends takes its default, the rest of the post stays.
const text = (fallback: string) => withDefault(v.string(), fallback);
const count = withDefault(num(), 0);
/** A text with something in it, else null. */
const filled = v.fallback(v.nullish(filledText(), null), null);
/** An object (no list) of `entries`; missing or of another kind, it is read as {}: each member its default. */
function part<E extends v.ObjectEntries>(entries: E) {
  const shape = open(entries);
  const empty = v.parse(shape, {});
  return v.fallback(v.pipe(anyObject(), shape), () => empty);
}
/** An object of `entries`, or null when missing or of another kind. */
const partOrNull = <E extends v.ObjectEntries>(entries: E) =>
  v.fallback(v.nullish(v.pipe(anyObject(), open(entries)), null), null);

const PAUSES = { timeout_t: "timeoutT", timeout_ct: "timeoutCt", paused: "paused" } as const satisfies Record<
  string,
  GamePause
>;
/** A countdown phase that is a stop of the game, else null. */
const pauseShape = v.fallback(
  v.nullish(
    v.pipe(
      v.picklist(Object.keys(PAUSES) as (keyof typeof PAUSES)[]),
      v.transform((k): GamePause => PAUSES[k]),
    ),
    null,
  ),
  null,
);

const playerShape = part({
  name: text("Unknown"),
  team: text("Spectator"),
  observer_slot: v.fallback(v.nullish(num(), null), null),
  state: part({ health: count }),
  match_stats: part({ kills: count, deaths: count, assists: count, mvps: count, score: count }),
});

/** The players of `allplayers` by their Steam id, or null when the post has no list (or no object). */
const playersShape = v.fallback(
  v.nullish(
    v.pipe(
      anyObject(),
      v.transform((all) =>
        Object.entries(all).map(([steamId, raw]): GsiPlayer => {
          const p = v.parse(playerShape, raw);
          return {
            steamId,
            name: p.name,
            team: p.team,
            observerSlot: p.observer_slot,
            ...p.match_stats,
            health: p.state.health,
            alive: p.state.health > 0,
          };
        }),
      ),
    ),
    null,
  ),
  null,
);

/** A game's post (an object of any members) as the page reads it. */
const postShape = v.pipe(
  anyObject(),
  open({
    map: part({ name: filled, phase: text("unknown"), round: count }),
    round: part({ phase: filled }),
    allplayers: playersShape,
    // Only a spectator's posts carry the countdowns and the watched player's target.
    player: part({ spectarget: v.optional(v.unknown()) }),
    phase_countdowns: partOrNull({ phase: pauseShape }),
  }),
);

/** The snapshot of one game state as the sidecar holds it; null when the value is not an object. */
export function deriveSnapshot(raw: unknown, now: number = Date.now()): GsiSnapshot | null {
  const r = v.safeParse(postShape, raw);
  if (!r.success) return null;
  const post = r.output;
  const mapName = post.map.name;
  const players = post.allplayers ?? [];
  players.sort(comparePlayers);
  const spectator = post.phase_countdowns !== null || post.player.spectarget !== undefined;
  return {
    receivedAt: now,
    map: mapName === null ? null : { name: mapName, phase: post.map.phase },
    round: post.round.phase === null ? null : { phase: post.round.phase, number: post.map.round },
    players,
    playerSource: post.allplayers !== null ? "list" : spectator ? "spectator" : "own",
    playersMap: mapName,
    pause: post.phase_countdowns?.phase ?? null,
  };
}

/** The raw state of a sidecar reply (or of a message, with `message`), or undefined when it carries none. */
export function rawState(body: unknown, message = false): Record<string, unknown> | undefined {
  const r = v.safeParse(message ? stateMessageShape : stateReplyShape, body);
  return r.success ? r.output.state.raw : undefined;
}

export class GsiFeed {
  private state: FeedState = { snapshot: null, ws: "connecting" };
  private listeners = new Set<Listener>();
  private socket: WebSocket | null = null;
  private retry: ReturnType<typeof setTimeout> | null = null;
  private running = false;
  private generation = 0;

  constructor(private readonly port: number) {}

  get current(): FeedState {
    return this.state;
  }

  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    if (this.listeners.size === 1) this.start();
    return () => {
      this.listeners.delete(listener);
      if (this.listeners.size === 0) this.stop();
    };
  }

  private set(next: Partial<FeedState>) {
    this.state = { ...this.state, ...next };
    for (const l of [...this.listeners]) l();
  }

  private take(raw: unknown) {
    const snapshot = deriveSnapshot(raw);
    if (snapshot) this.set({ snapshot: carryPlayers(this.state.snapshot, snapshot) });
  }

  private start() {
    this.running = true;
    const gen = ++this.generation;
    sidecarFetch(sidecarUrl("/state", this.port))
      .then((r) => r.json())
      .then((body) => {
        if (this.running && gen === this.generation) {
          const raw = rawState(body);
          if (raw !== undefined) this.take(raw);
        }
      })
      .catch(() => {});
    this.connect(gen);
  }

  private connect(gen: number) {
    if (!this.running || gen !== this.generation) return;
    this.retry = null;
    this.set({ ws: "connecting" });
    let ws: WebSocket;
    try {
      ws = new WebSocket(sidecarWsUrl("/ws", this.port));
    } catch {
      this.closed(gen);
      return;
    }
    this.socket = ws;
    ws.onopen = () => {
      if (this.socket === ws) this.set({ ws: "open" });
    };
    ws.onerror = () => ws.close();
    ws.onclose = () => {
      if (this.socket !== ws) return;
      this.socket = null;
      this.closed(gen);
    };
    ws.onmessage = (ev: MessageEvent) => {
      if (this.socket !== ws || typeof ev.data !== "string") return;
      let msg: unknown;
      try {
        msg = JSON.parse(ev.data);
      } catch {
        return;
      }
      const raw = rawState(msg, true);
      if (raw !== undefined) this.take(raw);
    };
  }

  private closed(gen: number) {
    if (!this.running || gen !== this.generation) return;
    this.set({ ws: "closed" });
    this.retry = setTimeout(() => this.connect(gen), RECONNECT_MS);
  }

  private stop() {
    this.running = false;
    this.generation++;
    if (this.retry !== null) clearTimeout(this.retry);
    this.retry = null;
    const ws = this.socket;
    this.socket = null;
    ws?.close();
    // The last snapshot stays for the next reader until a new state arrives.
    this.state = { snapshot: this.state.snapshot, ws: "connecting" };
  }
}

const feeds = new Map<number, GsiFeed>();

/** The shared feed of a port. */
export function gsiFeed(port: number = sidecarPort()): GsiFeed {
  let f = feeds.get(port);
  if (!f) {
    f = new GsiFeed(port);
    feeds.set(port, f);
  }
  return f;
}
