// @vitest-environment node
import {
  probeSidecar,
  SIDECAR_SERVICE,
  sidecarStatusShape,
  STATUS_TIMEOUT_MS,
  type SidecarStatus,
  type StatusProbe,
} from "./sidecar";
import { v } from "./replyShape";
import { environmentManager } from "@tanstack/react-query";
import { makeQueryClient } from "./query/queryClient";
import {
  answerOf,
  HEALTH_POLL_MS,
  healthKey,
  letsReadsThrough,
  SidecarHealth,
  sidecarQuiet,
  SLOW_MS,
  SUPERVISION_POLL_MS,
  sidecarNotice,
  supervisionState,
  type HealthReads,
  type HealthView,
} from "./sidecarHealth";

// The watch polls in the page; without the DOM the cache would take this run for a server's and
// keep no timers.
beforeAll(() => environmentManager.setIsServer(() => false));
afterAll(() => environmentManager.setIsServer(() => typeof window === "undefined"));

/** The status our sidecar answers, as the probe reads it. */
const ours = (more: Record<string, unknown> = {}): SidecarStatus =>
  v.parse(sidecarStatusShape, { service: SIDECAR_SERVICE, port: 9940, ...more });

describe("the sidecar notice", () => {
  it.each<[string, Parameters<typeof sidecarNotice>[0], unknown, ReturnType<typeof sidecarNotice>]>([
    ["before the first answer", null, null, { kind: "answers" }],
    ["while it answers", "ok", { running: true, failures: 0, retryInMs: null }, { kind: "answers" }],
    ["something else answers on the port", "foreign", { running: false, failures: 4 }, held()],
    [
      "its port held, the next start waited for",
      "refused",
      { running: false, failures: 3, retryInMs: 3500, portHeld: true },
      held(4),
    ],
    [
      "it could not listen, the next start waited for",
      "refused",
      { running: false, failures: 3, retryInMs: 2500, cannotListen: true },
      { kind: "cannotListen", port: 9940, seconds: 3 },
    ],
    [
      "it could not listen, started again",
      "refused",
      { running: true, failures: 3, retryInMs: null, cannotListen: true },
      { kind: "starting" },
    ],
    ["its port taken while it answers as ours", "ok", { running: false, failures: 2, portHeld: true }, held()],
    ["a listener that never answers, ours cannot start", "timeout", { running: false, portHeld: true }, held()],
    [
      "stopped: running, no answer in time",
      "timeout",
      { running: true, failures: 0, retryInMs: null },
      { kind: "hung" },
    ],
    ["no answer in time, no program to ask", "timeout", null, { kind: "hung" }],
    [
      "waiting for the next start",
      "refused",
      { running: false, failures: 2, retryInMs: 1500, port: 9940 },
      { kind: "retrying", seconds: 2, attempt: 2 },
    ],
    [
      "the last second before a start",
      "refused",
      { running: false, failures: 1, retryInMs: 0 },
      { kind: "retrying", seconds: 1, attempt: 1 },
    ],
    [
      "started again, not answering yet",
      "refused",
      { running: true, failures: 1, retryInMs: null },
      { kind: "starting" },
    ],
    ["no program to ask", "refused", null, { kind: "unknown" }],
    ["its status came seconds late", "slow", { running: true, failures: 0 }, { kind: "slow" }],
    ["late, while its port is held", "slow", { running: false, portHeld: true }, held()],
    ["a reply of the wrong shape", "refused", "up", { kind: "unknown" }],
    [
      "wrong-typed members",
      "refused",
      { running: "yes", failures: "2", retryInMs: "900", portHeld: 1 },
      { kind: "unknown" },
    ],
  ])("%s", (_n, probe, reply, want) => expect(sidecarNotice(probe, supervisionState(reply), 9940)).toEqual(want));
});

function held(seconds: number | null = null) {
  return { kind: "held", port: 9940, seconds } as const;
}

describe("the status probe", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  const reply = (body: string) => vi.fn(() => Promise.resolve(new Response(body)));

  it.each<[string, string, Awaited<ReturnType<typeof probeSidecar>>["kind"]]>([
    ["the sidecar's own reply", JSON.stringify({ service: SIDECAR_SERVICE, port: 9940, subscribers: 1 }), "ok"],
    ["any JSON object", "{}", "foreign"],
    ["another service's status", JSON.stringify({ service: "web", port: 9940 }), "foreign"],
    ["not JSON", "<html>hello</html>", "foreign"],
    ["a list", "[]", "foreign"],
    ["null", "null", "foreign"],
    ["its port of the wrong type", JSON.stringify({ service: SIDECAR_SERVICE, port: "9940" }), "foreign"],
    ["a body cut short", JSON.stringify({ service: SIDECAR_SERVICE, port: 9940 }).slice(0, 20), "foreign"],
  ])("%s", async (_n, body, want) => {
    vi.stubGlobal("fetch", reply(body));
    expect((await probeSidecar()).kind).toBe(want);
  });

  it("a refused connection", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(() => Promise.reject(new TypeError("Load failed"))),
    );
    expect(await probeSidecar()).toEqual({ kind: "refused" });
  });

  it("a request that never settles is given up after its limit", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("fetch", neverSettles());
    let got: unknown = null;
    void probeSidecar().then((p) => (got = p));
    await vi.advanceTimersByTimeAsync(STATUS_TIMEOUT_MS - 1);
    expect(got).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(got).toEqual({ kind: "timeout" });
  });
});

// A fetch that waits for its abort signal, as one to a stopped process does.
function neverSettles() {
  return vi.fn(
    (_url: string, init?: RequestInit) =>
      new Promise<Response>((_resolve, reject) => {
        init?.signal?.addEventListener("abort", () => reject(init.signal?.reason));
      }),
  );
}

describe("the shared watch", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });

  it("is one query of the cache: two screens showing it send one status request a poll; none once both close", async () => {
    vi.useFakeTimers();
    const client = makeQueryClient();
    const probe = vi.fn(() => Promise.resolve<StatusProbe>({ kind: "ok", status: ours(), ms: 1 }));
    const health = new SidecarHealth({ probe, supervision: () => Promise.resolve(null) }, undefined, client);
    const [a, b] = [health.subscribe(() => {}), health.subscribe(() => {})];
    await vi.advanceTimersByTimeAsync(0);
    expect(client.getQueryData(healthKey(9940))).toBe(health.current());
    await vi.advanceTimersByTimeAsync(2 * HEALTH_POLL_MS + 5);
    expect(probe).toHaveBeenCalledTimes(3);
    a();
    b();
    expect(client.getQueryCache().getAll()).toEqual([]);
    await vi.advanceTimersByTimeAsync(2 * HEALTH_POLL_MS);
    expect(probe).toHaveBeenCalledTimes(3);
  });

  it("turns to 'does not answer' when the status request never settles", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("fetch", neverSettles());
    const reads: HealthReads = {
      probe: probeSidecar,
      supervision: () => Promise.resolve({ running: true, failures: 0, retryInMs: null }),
    };
    const health = new SidecarHealth(reads);
    const seen: string[] = [];
    const un = health.subscribe(() => seen.push(health.get().kind));
    expect(health.get().kind).toBe("answers");
    await vi.advanceTimersByTimeAsync(STATUS_TIMEOUT_MS);
    expect(health.get()).toEqual({ kind: "hung" });
    un();
    expect(seen).toEqual(["hung"]);
  });

  it("asks again at once when told a connection was lost, not at its next poll", async () => {
    vi.useFakeTimers();
    let up = true;
    const reads: HealthReads = {
      probe: () => Promise.resolve<StatusProbe>(up ? { kind: "ok", status: ours(), ms: 5 } : { kind: "refused" }),
      supervision: () => Promise.resolve({ running: true, failures: 0, retryInMs: null }),
    };
    const health = new SidecarHealth(reads);
    const un = health.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    up = false;
    health.recheck();
    await vi.advanceTimersByTimeAsync(0);
    expect(health.get()).toEqual({ kind: "starting" });
    // One poll goes on, at the pace of a sidecar that does not answer.
    up = true;
    await vi.advanceTimersByTimeAsync(SUPERVISION_POLL_MS);
    expect(health.get()).toEqual({ kind: "answers" });
    un();
  });

  it("names the port another program holds, and clears once the sidecar answers", async () => {
    vi.useFakeTimers();
    let answer: "never" | "ours" = "never";
    vi.stubGlobal(
      "fetch",
      vi.fn((url: string, init?: RequestInit) =>
        answer === "ours"
          ? Promise.resolve(new Response(JSON.stringify({ service: SIDECAR_SERVICE, port: 9940 })))
          : neverSettles()(url, init),
      ),
    );
    let sup: unknown = { running: false, failures: 3, retryInMs: 4000, portHeld: true };
    const health = new SidecarHealth({ probe: probeSidecar, supervision: () => Promise.resolve(sup) });
    const un = health.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(STATUS_TIMEOUT_MS);
    expect(health.get()).toEqual(held(4));
    answer = "ours";
    sup = { running: true, failures: 0, retryInMs: null, portHeld: false };
    await vi.advanceTimersByTimeAsync(STATUS_TIMEOUT_MS);
    expect(health.get()).toEqual({ kind: "answers" });
    un();
  });
});

describe("an answer given late", () => {
  it.each<[string, StatusProbe, string]>([
    ["in milliseconds", { kind: "ok", status: ours(), ms: 12 }, "ok"],
    ["at the limit of slow", { kind: "ok", status: ours(), ms: SLOW_MS }, "slow"],
    ["seconds late", { kind: "ok", status: ours(), ms: 2900 }, "slow"],
    ["none at all", { kind: "timeout" }, "timeout"],
  ])("%s", (_n, probe, want) => expect(answerOf(probe)).toBe(want));

  it("is measured from the request to its checked reply", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(JSON.stringify({ service: SIDECAR_SERVICE, port: 9940, posts: 3 }))),
    );
    let t = 100;
    const got = await probeSidecar(() => (t += 1500));
    expect(got).toMatchObject({ kind: "ok", ms: 1500, status: { posts: 3, subscribers: 0, keptAside: [] } });
    vi.unstubAllGlobals();
  });
});

describe("whether the sidecar is quiet (a silent feed is the game's)", () => {
  const view = (kind: "answers" | "slow" | "hung" | "held", posts: number | null): HealthView => ({
    notice: kind === "held" ? { kind, port: 9940, seconds: null } : { kind },
    answer: ({ answers: "ok", slow: "slow", hung: "timeout", held: "foreign" } as const)[kind],
    status: posts === null ? null : ours({ posts }),
    askedAt: 1,
  });
  it.each<[string, HealthView[], boolean]>([
    ["answers twice in time, no post between", [view("answers", 7), view("answers", 7)], true],
    ["a post arrived between the looks", [view("answers", 7), view("answers", 8)], false],
    ["the first look came late", [view("slow", 7), view("answers", 7)], false],
    ["the second look came late", [view("answers", 7), view("slow", 7)], false],
    ["it stopped answering", [view("answers", 7), view("hung", null)], false],
    ["another program holds the port", [view("held", null), view("held", null)], false],
  ])("%s", async (_n, looks, want) => {
    const ask = vi.fn(() => Promise.resolve(looks.shift()!));
    expect(await sidecarQuiet(ask, () => Promise.resolve())).toBe(want);
  });
});

describe("a screen's read asks the watch", () => {
  afterEach(() => vi.useRealTimers());
  it("for a verdict of its own when nothing shows the watch, and gets the fresh one", async () => {
    let kind: StatusProbe["kind"] = "foreign";
    const probe = vi.fn(() =>
      Promise.resolve<StatusProbe>(kind === "ok" ? { kind, status: ours(), ms: 3 } : { kind: "foreign" }),
    );
    const health = new SidecarHealth({ probe, supervision: () => Promise.resolve(null) });
    expect((await health.verdict()).notice).toEqual(held());
    kind = "ok";
    expect((await health.verdict()).notice).toEqual({ kind: "answers" });
    expect(probe).toHaveBeenCalledTimes(2);
  });

  it("keeps the same notice object while the status changes, so only status readers redraw", async () => {
    vi.useFakeTimers();
    let posts = 1;
    const health = new SidecarHealth({
      probe: () => Promise.resolve<StatusProbe>({ kind: "ok", status: ours({ posts: posts++ }), ms: 2 }),
      supervision: () => Promise.resolve(null),
    });
    const un = health.subscribe(() => {});
    await vi.advanceTimersByTimeAsync(0);
    const notice = health.get();
    const status = health.status();
    await vi.advanceTimersByTimeAsync(2000);
    expect(health.get()).toBe(notice);
    expect(health.status()).not.toBe(status);
    expect(health.status()?.posts).toBeGreaterThan(1);
    un();
  });
});

describe("what a screen's read may ask", () => {
  it.each<[string, Parameters<typeof letsReadsThrough>[0], boolean]>([
    ["the sidecar answers, also one the program did not start", "ok", true],
    ["it answers seconds late", "slow", true],
    ["another program answers", "foreign", false],
    ["nothing answers in time", "timeout", false],
    ["nothing listens", "refused", false],
    ["no verdict yet", null, false],
  ])("%s", (_n, answer, want) => expect(letsReadsThrough(answer)).toBe(want));
});
