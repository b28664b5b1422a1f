import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ACCOUNT_TIMEOUT_MS,
  AccountTimeoutError,
  apiBaseUrl,
  apiFetch,
  apiJson,
  onSessionEnded,
  refreshTokens,
} from "./api";
import { ApiError, isTransportFailure } from "../errors";
import { fetchCurrentUser, googleStartUrl, loginAccount, logoutAccount } from "./account";
import { failureCode, failureText } from "../failures";
import { initI18n } from "../i18n";
import { resetDeviceIdForTests, type EarlyAccountAnswer } from "../native/services";
import { installFakeMokrel, type FakeMokrel } from "../../test/fake-mokrel";
import { storeHandlers } from "../../test/storeFake";
import { at } from "../../test/present";

const BASE = "http://127.0.0.1:9950";
const DEVICE = "ab".repeat(32);

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: string | undefined;
  credentials: RequestCredentials | undefined;
}

type Route = (req: Sent, signal?: AbortSignal | null) => Response | Promise<Response>;

/** A service behind `fetch`: routes by path, every request recorded as sent. */
function service(routes: Record<string, Route>) {
  const sent: Sent[] = [];
  const fetchFn = vi.fn(async (input: string, init: RequestInit = {}) => {
    const req: Sent = {
      url: input,
      method: init.method ?? "GET",
      headers: { ...(init.headers as Record<string, string>) },
      body: init.body as string | undefined,
      credentials: init.credentials,
    };
    sent.push(req);
    const route = routes[new URL(input).pathname];
    if (!route) return new Response(JSON.stringify({ error: "not_found" }), { status: 404 });
    return route(req, init.signal);
  });
  vi.stubGlobal("fetch", fetchFn);
  return { sent, to: (path: string) => sent.filter((r) => new URL(r.url).pathname === path) };
}

const json = (v: unknown, status = 200) => new Response(JSON.stringify(v), { status });

/** A server that accepts and never answers: the request ends only when it is aborted. */
const hung = (_req: Sent, signal?: AbortSignal | null) =>
  new Promise<Response>((_, reject) => signal?.addEventListener("abort", () => reject(signal.reason)));

/** The bridge with auth.json in memory and the device identifier. */
function host(tokens: Record<string, string> = { accessToken: "old-a", refreshToken: "old-r" }, deviceOk = true) {
  const file: Record<string, unknown> = { ...tokens };
  const fake: FakeMokrel = installFakeMokrel({
    ...storeHandlers(file),
    device_id: () => {
      if (!deviceOk) throw new Error("machine id unreadable");
      return DEVICE;
    },
    append_app_log: () => null,
  });
  const logged = () =>
    fake.calls.filter((c) => c.cmd === "append_app_log").map((c) => String(c.args?.line).replace(/^\S+ /, ""));
  return { file, fake, logged };
}

/** A protected route that takes only the given access token. */
const protectedBy =
  (token: string, reply: unknown = { ok: true }): Route =>
  (req) =>
    req.headers.Authorization === `Bearer ${token}` ? json(reply) : json({ error: "unauthorized" }, 401);

beforeEach(() => {
  resetDeviceIdForTests();
  vi.spyOn(console, "info").mockImplementation(() => {});
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("refresh and retry", () => {
  it("three requests failing with 401 together make one refresh and three retries", async () => {
    const { file, logged } = host();
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const svc = service({
      "/auth/refresh": async () => {
        await gate;
        return json({ accessToken: "new-a", refreshToken: "new-r" });
      },
      "/models": protectedBy("new-a", { n: 1 }),
    });
    const all = Promise.all([apiJson("/models"), apiJson("/models"), apiJson("/models")]);
    await vi.waitFor(() => expect(svc.to("/models")).toHaveLength(3));
    release();
    expect(await all).toEqual([{ n: 1 }, { n: 1 }, { n: 1 }]);
    expect(svc.to("/auth/refresh")).toHaveLength(1);
    expect(svc.to("/models").map((r) => r.headers.Authorization)).toEqual([
      "Bearer old-a",
      "Bearer old-a",
      "Bearer old-a",
      "Bearer new-a",
      "Bearer new-a",
      "Bearer new-a",
    ]);
    expect(file).toMatchObject({ accessToken: "new-a", refreshToken: "new-r" });
    expect(logged()).toEqual(["[auth] access token refreshed"]);
    expect(JSON.parse(at(svc.to("/auth/refresh"), 0, "refresh request").body!)).toEqual({ refreshToken: "old-r" });
  });

  it("a 401 that arrives after another request refreshed retries with the new token, no second refresh", async () => {
    const { file } = host();
    const svc = service({
      "/auth/refresh": () => json({ accessToken: "x", refreshToken: "x" }),
      "/models": (req) => {
        // Another request's refresh finished while this one, sent with the old token, was out.
        if (req.headers.Authorization === "Bearer old-a") {
          Object.assign(file, { accessToken: "new-a", refreshToken: "new-r" });
          return json({ error: "unauthorized" }, 401);
        }
        return protectedBy("new-a", { n: 2 })(req);
      },
    });
    await expect(apiJson("/models")).resolves.toEqual({ n: 2 });
    expect(svc.to("/auth/refresh")).toHaveLength(0);
  });

  // Only a refusal of the service's (a 400, 401 or 403 with one of its codes) ends the sign-in;
  // a reply that is not its answer keeps it, and the request fails with what was wrong.
  const html = (status: number) => () => new Response("<html>gateway</html>", { status });
  it.each([
    {
      name: "a transport failure keeps the tokens and fails the request with that error",
      refresh: (): Response => {
        throw new TypeError("Failed to fetch");
      },
      kept: true,
      line: "[auth] token refresh failed (network): TypeError: Failed to fetch — keeping session, will retry",
      error: "TypeError: Failed to fetch",
    },
    {
      name: "a reply cut short keeps the tokens",
      refresh: () =>
        new Response(
          new ReadableStream({
            start(c) {
              c.enqueue(new TextEncoder().encode('{"accessToken":'));
              c.error(new TypeError("network connection was lost"));
            },
          }),
          { status: 200 },
        ),
      kept: true,
      line: "[auth] token refresh failed (network): TypeError: network connection was lost — keeping session, will retry",
      error: "TypeError: network connection was lost",
    },
    {
      name: "a 200 that is not JSON keeps the tokens",
      refresh: html(200),
      kept: true,
      line: "[auth] token refresh answered HTTP 200 without new tokens — keeping session, will retry",
      error: "ForeignReplyError: HTTP 200",
    },
    {
      name: "an empty 200 keeps the tokens",
      refresh: () => new Response("", { status: 200 }),
      kept: true,
      line: "[auth] token refresh answered HTTP 200 without new tokens — keeping session, will retry",
      error: "ForeignReplyError: HTTP 200",
    },
    {
      name: "a 200 without a refresh token keeps the tokens",
      refresh: () => json({ accessToken: "only-a" }),
      kept: true,
      line: "[auth] token refresh answered HTTP 200 without new tokens — keeping session, will retry",
      error: "ForeignReplyError: HTTP 200",
    },
    {
      name: "a redirect keeps the tokens",
      refresh: () => new Response(null, { status: 302, headers: { Location: "http://portal.example/" } }),
      kept: true,
      line: "[auth] token refresh answered HTTP 302 without new tokens — keeping session, will retry",
      error: "ForeignReplyError: HTTP 302",
    },
    {
      name: "a 500 page keeps the tokens",
      refresh: html(500),
      kept: true,
      line: "[auth] token refresh answered HTTP 500 without new tokens — keeping session, will retry",
      error: "Failure: HTTP 500",
    },
    {
      name: "a 500 with the service's code keeps the tokens",
      refresh: () => json({ error: "server_error" }, 500),
      kept: true,
      line: "[auth] token refresh answered HTTP 500 without new tokens — keeping session, will retry",
      error: "Failure: HTTP 500",
    },
    {
      name: "a 503 keeps the tokens",
      refresh: () => json({ error: "server_busy" }, 503),
      kept: true,
      line: "[auth] token refresh answered HTTP 503 without new tokens — keeping session, will retry",
      error: "Failure: HTTP 503",
    },
    {
      name: "a 401 without a code (not the service's) keeps the tokens",
      refresh: html(401),
      kept: true,
      line: "[auth] token refresh answered HTTP 401 without new tokens — keeping session, will retry",
      error: "Failure: HTTP 401",
    },
    {
      name: "a 404 keeps the tokens",
      refresh: html(404),
      kept: true,
      line: "[auth] token refresh answered HTTP 404 without new tokens — keeping session, will retry",
      error: "Failure: HTTP 404",
    },
    {
      name: "a refused refresh clears them",
      refresh: () => json({ error: "invalid_refresh_token" }, 401),
      kept: false,
      line: "[auth] token refresh rejected (HTTP 401 invalid_refresh_token) — session cleared, user must sign in again",
      error: "ApiError: unauthorized",
    },
    {
      name: "a 400 with a code clears them",
      refresh: () => json({ error: "malformed_request" }, 400),
      kept: false,
      line: "[auth] token refresh rejected (HTTP 400 malformed_request)",
      error: "ApiError: unauthorized",
    },
    {
      name: "a 403 with a code clears them",
      refresh: () => json({ error: "device_not_found" }, 403),
      kept: false,
      line: "[auth] token refresh rejected (HTTP 403 device_not_found)",
      error: "ApiError: unauthorized",
    },
  ])("$name", async ({ refresh, kept, line, error }) => {
    const ended = !kept;
    const { file, logged } = host();
    const svc = service({ "/auth/refresh": refresh, "/models": protectedBy("new-a") });
    const heard = vi.fn();
    const stop = onSessionEnded(heard);
    const failure = await apiJson("/models").then(
      () => "resolved",
      (e: Error) => `${e.name}: ${e.message}`,
    );
    stop();
    // Only a refusal ends the sign-in; whoever listens (the shell) then sends to sign-in.
    expect(heard).toHaveBeenCalledTimes(ended ? 1 : 0);
    expect(failure.startsWith(error)).toBe(true);
    expect(svc.to("/auth/refresh")).toHaveLength(1);
    expect(svc.to("/models")).toHaveLength(1);
    expect("accessToken" in file && "refreshToken" in file).toBe(kept);
    expect(logged()).toHaveLength(1);
    expect(at(logged(), 0, "log line").startsWith(line)).toBe(true);
  });

  // The refresh's reply in each shape a peer may give: the new tokens, or the stored ones kept
  // and the request failing with a coded failure of the account service.
  const cut = () =>
    new Response(
      new ReadableStream({
        start(c) {
          c.enqueue(new TextEncoder().encode('{"accessToken":"n'));
          c.error(new TypeError("network connection was lost"));
        },
      }),
      { status: 200 },
    );
  it.each<[string, () => Response, string | null]>([
    ["its right shape", () => json({ accessToken: "new-a", refreshToken: "new-r", extra: 1 }), null],
    ["{}", () => json({}), "account.foreign_reply"],
    ["[]", () => json([]), "account.foreign_reply"],
    ["null", () => json(null), "account.foreign_reply"],
    ["a wrong-typed member", () => json({ accessToken: "new-a", refreshToken: 7 }), "account.foreign_reply"],
    ["an empty token", () => json({ accessToken: "", refreshToken: "new-r" }), "account.foreign_reply"],
    ["an HTML page", html(200), "account.foreign_reply"],
    ["a 502 page", html(502), "account.service_failed"],
    ["a cut body", cut, "account.unreachable"],
  ])("a refresh answered with %s", async (_n, refresh, code) => {
    const { file } = host();
    service({ "/auth/refresh": refresh, "/models": protectedBy("new-a") });
    const outcome = await apiJson("/models").then(
      () => null,
      (e: unknown) => failureCode(e) ?? String(e),
    );
    expect(outcome).toBe(code);
    expect(file).toMatchObject(
      code === null ? { accessToken: "new-a", refreshToken: "new-r" } : { accessToken: "old-a" },
    );
  });

  it("a 401 again after the retry fails with that response; no second refresh", async () => {
    host();
    const svc = service({
      "/auth/refresh": () => json({ accessToken: "new-a", refreshToken: "new-r" }),
      "/admin": () => json({ error: "forbidden_role" }, 401),
    });
    await expect(apiJson("/admin")).rejects.toMatchObject({ status: 401, message: "forbidden_role" });
    expect([svc.to("/auth/refresh").length, svc.to("/admin").length]).toEqual([1, 2]);
  });

  it("without a stored refresh token nothing is refreshed, cleared or logged", async () => {
    const { logged } = host({});
    const svc = service({ "/models": protectedBy("x") });
    expect((await apiFetch("/models")).status).toBe(401);
    await expect(refreshTokens()).resolves.toBeNull();
    expect(svc.to("/auth/refresh")).toHaveLength(0);
    expect(logged()).toEqual([]);
  });

  it.each([
    { name: "skipRefresh", opts: { skipRefresh: true }, auth: "Bearer old-a" },
    { name: "skipAuth", opts: { skipAuth: true }, auth: undefined },
  ])("$name: a 401 is returned as it is", async ({ opts, auth }) => {
    host();
    const svc = service({
      "/auth/refresh": () => json({ accessToken: "n", refreshToken: "n" }),
      "/x": () => json({}, 401),
    });
    expect((await apiFetch("/x", opts)).status).toBe(401);
    expect(svc.to("/auth/refresh")).toHaveLength(0);
    expect(at(svc.to("/x"), 0, "request to /x").headers.Authorization).toBe(auth);
  });
});

describe("headers per origin", () => {
  const own = { "X-Mokrel-Device": "app", "X-Mokrel-Device-Id": DEVICE, Authorization: "Bearer old-a" };
  it.each<{ name: string; url: string; opts?: object; deviceOk?: boolean; want: Record<string, string> }>([
    { name: "a path on the service", url: "/auth/me", want: own },
    { name: "the service's absolute address", url: `${BASE}/packs/a.zip`, want: own },
    {
      name: "skipAuth keeps the device headers only",
      url: "/auth/login",
      opts: { skipAuth: true },
      want: { "X-Mokrel-Device": "app", "X-Mokrel-Device-Id": DEVICE },
    },
    {
      name: "no device identifier drops its header",
      url: "/auth/me",
      deviceOk: false,
      want: { "X-Mokrel-Device": "app", Authorization: "Bearer old-a" },
    },
    { name: "the sidecar's port", url: "http://127.0.0.1:9940/replays/stop", want: {} },
    { name: "another scheme", url: "https://127.0.0.1:9950/auth/me", want: {} },
    { name: "a host that only begins like the service's", url: "http://127.0.0.1.evil.test:9950/auth/me", want: {} },
    { name: "credentials in the address", url: "http://127.0.0.1:9950@evil.test/auth/me", want: {} },
    { name: "another site", url: "https://cdn.example.org/model.bin", want: {} },
  ])("$name", async ({ url, opts, deviceOk, want }) => {
    host(undefined, deviceOk ?? true);
    const svc = service({});
    await apiFetch(url, opts);
    expect(svc.sent).toHaveLength(1);
    const req = at(svc.sent, 0, "request");
    expect(req.headers).toEqual(want);
    expect(req.credentials).toBe("omit");
  });

  it("a 401 from another origin is not refreshed", async () => {
    host();
    const svc = service({ "/model.bin": () => json({}, 401) });
    expect((await apiFetch("https://cdn.example.org/model.bin")).status).toBe(401);
    expect(svc.to("/auth/refresh")).toHaveLength(0);
  });

  it.each<{ name: string; opts: object; method: string; body: string | undefined; type: Record<string, string> }>([
    { name: "no body is a GET without a type", opts: {}, method: "GET", body: undefined, type: {} },
    {
      name: "an object is sent as JSON with a POST",
      opts: { body: { a: 1 } },
      method: "POST",
      body: '{"a":1}',
      type: { "Content-Type": "application/json" },
    },
    {
      name: "a text is sent as it is",
      opts: { body: "raw" },
      method: "POST",
      body: "raw",
      type: { "Content-Type": "application/json" },
    },
    {
      name: "the caller's type stays",
      opts: { body: "a=1", headers: { "content-type": "text/plain" } },
      method: "POST",
      body: "a=1",
      type: { "content-type": "text/plain" },
    },
    {
      name: "the caller's method stays",
      opts: { method: "PUT", body: { a: 1 } },
      method: "PUT",
      body: '{"a":1}',
      type: { "Content-Type": "application/json" },
    },
  ])("$name", async ({ opts, method, body, type }) => {
    host({});
    const svc = service({});
    await apiFetch("/x", opts);
    const req = at(svc.sent, 0, "request");
    const { "X-Mokrel-Device": _d, "X-Mokrel-Device-Id": _i, ...rest } = req.headers;
    expect([req.method, req.body, rest]).toEqual([method, body, type]);
  });
});

describe("apiJson replies", () => {
  it.each<{
    name: string;
    reply: () => Response;
    value?: unknown;
    error?: { message: string; status: number; body: unknown };
  }>([
    { name: "204 is null", reply: () => new Response(null, { status: 204 }), value: null },
    { name: "a JSON body", reply: () => json({ user: { handle: "a" } }), value: { user: { handle: "a" } } },
    { name: "a text body stays text", reply: () => new Response("pong"), value: "pong" },
    {
      name: "an error code",
      reply: () => json({ error: "invalid_credentials" }, 400),
      error: { message: "invalid_credentials", status: 400, body: { error: "invalid_credentials" } },
    },
    {
      name: "an HTML error page",
      reply: () => new Response("<h1>Bad gateway</h1>", { status: 500 }),
      error: { message: "HTTP 500", status: 500, body: "<h1>Bad gateway</h1>" },
    },
    {
      name: "an empty error",
      reply: () => new Response("", { status: 404 }),
      error: { message: "HTTP 404", status: 404, body: null },
    },
    {
      name: "an object without error",
      reply: () => json({ detail: "x" }, 422),
      error: { message: "HTTP 422", status: 422, body: { detail: "x" } },
    },
    { name: "a list", reply: () => json(["error"], 409), error: { message: "HTTP 409", status: 409, body: ["error"] } },
  ])("$name", async ({ reply, value, error }) => {
    host({});
    service({ "/x": reply });
    const got = apiJson("/x");
    if (error) {
      const e = await got.then(
        () => null,
        (x: unknown) => x,
      );
      expect(e).toBeInstanceOf(ApiError);
      expect({ message: (e as ApiError).message, status: (e as ApiError).status, body: (e as ApiError).body }).toEqual(
        error,
      );
    } else {
      await expect(got).resolves.toEqual(value);
    }
  });

  it("a network failure rejects with the transport's error, known as one; a refusal is not", async () => {
    host({});
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Load failed")));
    const down = await apiJson("/x").catch((e: unknown) => e);
    expect(down).toBeInstanceOf(TypeError);
    expect(isTransportFailure(down)).toBe(true);
    vi.stubGlobal("fetch", async () => json({ error: "nope" }, 500));
    const refused = await apiJson("/x").catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(ApiError);
    expect(isTransportFailure(refused)).toBe(false);
    expect(isTransportFailure(new TypeError("Load failed"))).toBe(false);
  });

  it.each([
    ["http://127.0.0.1:9950", "http://127.0.0.1:9950"],
    ["http://127.0.0.1:9950/", "http://127.0.0.1:9950"],
    ["https://acct.example.org///", "https://acct.example.org"],
  ])("base %s → %s", (base, want) => expect(apiBaseUrl(base)).toBe(want));
});

describe("the first check of the stored sign-in, by answer", () => {
  const page = (status: number) => () => new Response("<html>portal</html>", { status });
  const unreachable = "Can't reach the mokrel account service.";
  const failed = (status: number) =>
    `The account service answered with an error (HTTP ${status}). Try again in a moment.`;
  const foreign = "Something other than the mokrel account service answered (HTTP 200). Try again in a moment.";
  it.each<{ name: string; routes: Record<string, Route>; user?: unknown; said?: string; kept: boolean }>([
    {
      name: "200 with a user",
      routes: { "/auth/me": () => json({ user: { handle: "max" } }) },
      user: { handle: "max" },
      kept: true,
    },
    { name: "200 without a user", routes: { "/auth/me": () => json({ ok: true }) }, said: foreign, kept: true },
    { name: "200 HTML", routes: { "/auth/me": page(200) }, said: foreign, kept: true },
    { name: "200 empty", routes: { "/auth/me": () => new Response("", { status: 200 }) }, said: foreign, kept: true },
    { name: "500 HTML", routes: { "/auth/me": page(500) }, said: failed(500), kept: true },
    {
      name: "500 JSON with the service's code",
      routes: { "/auth/me": () => json({ error: "server_error" }, 500) },
      said: "The account service had a problem. Try again later.",
      kept: true,
    },
    { name: "503", routes: { "/auth/me": () => new Response(null, { status: 503 }) }, said: failed(503), kept: true },
    { name: "404 (where a redirect ended)", routes: { "/auth/me": page(404) }, said: failed(404), kept: true },
    {
      name: "cut short",
      routes: {
        "/auth/me": () =>
          new Response(
            new ReadableStream({
              start(c) {
                c.enqueue(new TextEncoder().encode('{"user":'));
                c.error(new TypeError("network connection was lost"));
              },
            }),
          ),
      },
      said: unreachable,
      kept: true,
    },
    {
      name: "401 and the refresh answered 503",
      routes: { "/auth/me": () => json({ error: "unauthorized" }, 401), "/auth/refresh": page(503) },
      said: failed(503),
      kept: true,
    },
    {
      name: "401 and the refresh refused with a code",
      routes: {
        "/auth/me": () => json({ error: "unauthorized" }, 401),
        "/auth/refresh": () => json({ error: "invalid_refresh_token" }, 401),
      },
      user: null,
      kept: false,
    },
  ])("$name", async ({ routes, user, said, kept }) => {
    await initI18n();
    const { file } = host();
    service(routes);
    const got = await fetchCurrentUser().then(
      (u) => ({ u }),
      (e: unknown) => ({ e }),
    );
    if (said === undefined) expect(got).toEqual({ u: user });
    else expect("e" in got && failureText(got.e)).toBe(said);
    expect("accessToken" in file && "refreshToken" in file).toBe(kept);
  });

  it("a sign-in answered 200 without tokens signs no one in and stores nothing", async () => {
    await initI18n();
    const { file } = host({});
    for (const reply of [
      json({ user: { handle: "max" } }),
      new Response("<html>portal</html>"),
      json({ accessToken: "a" }),
    ]) {
      service({ "/auth/login": () => reply });
      const e = await loginAccount({ email: "max@example.org", password: "x" }).catch((x: unknown) => x);
      expect(failureText(e)).toBe(foreign);
      expect(file).toEqual({});
    }
  });
});

describe("sign-in state operations", () => {
  it("without tokens the current user is null and nothing is asked", async () => {
    host({});
    const svc = service({});
    await expect(fetchCurrentUser()).resolves.toBeNull();
    expect(svc.sent).toEqual([]);
  });

  it("an expired session the service refuses to refresh ends the sign-in", async () => {
    const { file } = host();
    service({
      "/auth/me": () => json({ error: "unauthorized" }, 401),
      "/auth/refresh": () => json({ error: "expired" }, 401),
    });
    await expect(fetchCurrentUser()).resolves.toBeNull();
    expect(file).toEqual({});
  });

  it("a service that cannot be reached keeps the sign-in", async () => {
    const { file } = host();
    vi.stubGlobal("fetch", () => Promise.reject(new TypeError("Failed to fetch")));
    await expect(fetchCurrentUser()).rejects.toThrow("Failed to fetch");
    expect(file).toEqual({ accessToken: "old-a", refreshToken: "old-r" });
  });

  it("an expired access token whose refresh cannot be reached keeps the sign-in", async () => {
    const { file } = host();
    service({
      "/auth/me": () => json({ error: "unauthorized" }, 401),
      "/auth/refresh": () => {
        throw new TypeError("Failed to fetch");
      },
    });
    await expect(fetchCurrentUser()).rejects.toThrow("Failed to fetch");
    expect(file).toEqual({ accessToken: "old-a", refreshToken: "old-r" });
  });

  it.each<{ name: string; routes: Record<string, Route> }>([
    { name: "a service that accepts and never answers", routes: { "/auth/me": hung } },
    {
      name: "an expired access token whose refresh never answers",
      routes: { "/auth/me": () => json({ error: "unauthorized" }, 401), "/auth/refresh": hung },
    },
  ])("$name: the check gives up after its limit, as unreachable, and keeps the sign-in", async ({ routes }) => {
    vi.useFakeTimers();
    try {
      const { file } = host();
      service(routes);
      const check = fetchCurrentUser().catch((e: unknown) => e);
      await vi.advanceTimersByTimeAsync(ACCOUNT_TIMEOUT_MS - 1);
      let settled = false;
      void check.then(() => (settled = true));
      await vi.advanceTimersByTimeAsync(0);
      expect(settled).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      const e = await check;
      expect(e).toBeInstanceOf(AccountTimeoutError);
      expect(isTransportFailure(e)).toBe(true);
      expect(file).toEqual({ accessToken: "old-a", refreshToken: "old-r" });
    } finally {
      vi.useRealTimers();
    }
  });

  describe("the first check answered by the program, which sent it as it started", () => {
    const me = `${BASE}/auth/me`;
    const user = { handle: "max_power" };
    // `readsStore`: whether the page read auth.json itself (the program's answer makes that
    // needless, and the first screen waits on every read).
    it.each<{ name: string; early: EarlyAccountAnswer; sent: string[]; readsStore?: boolean }>([
      {
        name: "its reply is taken, nothing is sent and the store is not read",
        early: { url: me, status: 200, body: JSON.stringify({ user }) },
        sent: [],
        readsStore: false,
      },
      {
        name: "without an answer the page sends the check (refreshing the stored token)",
        early: null,
        sent: ["/auth/me", "/auth/refresh", "/auth/me"],
        readsStore: true,
      },
      {
        name: "an answer for another address is not this request's",
        early: {
          url: "http://elsewhere.example/auth/me",
          status: 200,
          body: JSON.stringify({ user: { handle: "x" } }),
        },
        sent: ["/auth/me", "/auth/refresh", "/auth/me"],
      },
      {
        name: "a redirect, which the program does not follow, is left to the page's own request",
        early: { url: me, status: 302, body: "" },
        sent: ["/auth/me", "/auth/refresh", "/auth/me"],
      },
      {
        name: "a refused token is refreshed and the check sent again with the new one",
        early: { url: me, status: 401, body: '{"error":"unauthorized"}' },
        sent: ["/auth/refresh", "/auth/me"],
      },
    ])("$name", async ({ early, sent, readsStore }) => {
      const { fake } = host();
      const svc = service({
        "/auth/me": protectedBy("new-a", { user }),
        "/auth/refresh": () => json({ accessToken: "new-a", refreshToken: "new-r" }),
      });
      await expect(fetchCurrentUser(Promise.resolve(early))).resolves.toEqual(user);
      expect(svc.sent.map((r) => new URL(r.url).pathname)).toEqual(sent);
      if (readsStore !== undefined) expect(fake.calls.some((c) => c.cmd.startsWith("plugin:store|"))).toBe(readsStore);
    });

    it("no sign-in stored, as the program read auth.json: signed out at once, nothing read or sent", async () => {
      const { fake } = host();
      const svc = service({ "/auth/me": protectedBy("old-a", { user }) });
      await expect(fetchCurrentUser(Promise.resolve({ stored: false }))).resolves.toBeNull();
      expect(svc.sent).toEqual([]);
      expect(fake.calls.filter((c) => c.cmd.startsWith("plugin:store|"))).toEqual([]);
    });

    it.each([
      { name: "not answering within its limit", timedOut: true, error: AccountTimeoutError },
      { name: "not reached", timedOut: false, error: TypeError },
    ])(
      "a service $name fails the check as unreachable, as the page's own request would",
      async ({ timedOut, error }) => {
        const { file } = host();
        const svc = service({});
        const e = await fetchCurrentUser(Promise.resolve({ url: me, error: "Connection refused", timedOut })).catch(
          (x: unknown) => x,
        );
        expect(e).toBeInstanceOf(error);
        expect(isTransportFailure(e)).toBe(true);
        expect(svc.sent).toEqual([]);
        expect(file).toEqual({ accessToken: "old-a", refreshToken: "old-r" });
      },
    );
  });

  it("signing out clears the tokens at once and tells the service without the bearer token", async () => {
    const { file, logged } = host();
    const svc = service({ "/auth/logout": () => new Promise<Response>(() => {}) });
    await logoutAccount();
    expect(file).toEqual({});
    expect(logged()).toEqual(["[auth] signed out"]);
    const req = at(svc.to("/auth/logout"), 0, "logout request");
    expect(JSON.parse(req.body!)).toEqual({ refreshToken: "old-r" });
    expect(req.headers.Authorization).toBeUndefined();
  });

  it("the Google start address carries the device and the loopback address", () => {
    expect(googleStartUrl("http://127.0.0.1:41234/cb/0a1b")).toBe(
      `${BASE}/auth/google/start?device=app&loopback=http%3A%2F%2F127.0.0.1%3A41234%2Fcb%2F0a1b`,
    );
  });
});
