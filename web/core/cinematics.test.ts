// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const account = vi.hoisted(() => ({
  tokens: { accessToken: "a1", refreshToken: "r1" } as { accessToken: string; refreshToken: string } | null,
  replies: new Map<string, () => Response>(),
  asked: [] as string[],
}));

vi.mock("./account/tokens", () => ({ readTokens: async () => account.tokens }));
vi.mock("./account/api", () => ({
  apiFetch: async (path: string) => {
    account.asked.push(path);
    const r = account.replies.get(path);
    if (!r) throw new Error(`unexpected account call ${path}`);
    return r();
  },
  apiJson: async () => [],
}));

import {
  CinematicsPackError,
  createCinematicsLoader,
  getAo2Settings,
  getAo2Status,
  getCinematicsStatus,
  getClassicSettings,
  getClassicStatus,
  installCinematicsPack,
  prepareAo2,
  isCinematicsInRoundOn,
  loadAo2Model,
  loadClassicModel,
  ModelDownloadError,
  ObserverModelError,
  putCinematicsSettings,
  LOADER_BACKOFF_MS,
  LOADER_EVERY_MS,
  LOADER_FIRST_MS,
} from "./cinematics";
import { at } from "../test/present";
import { answerWith, foreignBodies, outcomeOf } from "../test/replyTable";

const json = (status: number, body: unknown) => () =>
  new Response(JSON.stringify(body), { status, headers: { "Content-Type": "application/json" } });
const text = (status: number, body: string) => () => new Response(body, { status });

/** Sidecar requests: "METHOD path" → reply; every request is recorded with its body. */
function sidecar(routes: Record<string, () => Response>) {
  const seen: { key: string; init?: RequestInit }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init?: RequestInit) => {
      const u = new URL(url);
      const key = `${init?.method ?? "GET"} ${u.pathname}`;
      seen.push({ key: `${key}${u.search}`, init });
      const r = routes[key];
      if (!r) throw new TypeError("Load failed");
      return r();
    }),
  );
  return seen;
}

beforeEach(() => {
  account.tokens = { accessToken: "a1", refreshToken: "r1" };
  account.replies.clear();
  account.asked = [];
});
afterEach(() => vi.unstubAllGlobals());

describe("model downloads", () => {
  it("one class under both names", () => {
    expect(ObserverModelError).toBe(ModelDownloadError);
    const e = new ModelDownloadError("http_500", 500);
    expect(e.message).toBe("http_500");
  });

  it.each<[string, "classic" | "ao2", () => Response, string, number]>([
    ["classic: a JSON error member is the code", "classic", json(403, { error: "no_plan" }), "no_plan", 403],
    ["classic: a 404 with an error member uses it", "classic", json(404, { error: "gone" }), "gone", 404],
    ["classic: a page without JSON gives http_ and the status", "classic", text(502, "<html>"), "http_502", 502],
    ["ao2: a 404 ignores the body's error", "ao2", json(404, { error: "not_found" }), "http_404", 404],
    ["ao2: a 403 uses the body's error", "ao2", json(403, { error: "not_found" }), "not_found", 403],
    ["ao2: a 401 after the client's refresh is a failure like any other", "ao2", json(401, {}), "http_401", 401],
  ])("%s", async (_, which, reply, code, status) => {
    const seen = sidecar({});
    account.replies.set(which === "classic" ? "/app-aware/model" : "/app-ao2/model", reply);
    const err = await (which === "classic" ? loadClassicModel() : loadAo2Model()).catch((e) => e);
    expect(err).toBeInstanceOf(ModelDownloadError);
    expect({ code: err.code, status: err.status }).toEqual({ code, status });
    expect(seen).toEqual([]); // the sidecar is left untouched
  });

  it("without stored tokens fails asking to sign in, before any request", async () => {
    account.tokens = null;
    const seen = sidecar({});
    const err = await loadAo2Model().catch((e) => e);
    expect({ code: err.code, message: err.message }).toEqual({ code: "model.sign_in", message: "not_authenticated" });
    expect(account.asked).toEqual([]);
    expect(seen).toEqual([]);
  });

  it("a downloaded model reaches the sidecar as octet-stream bytes", async () => {
    account.replies.set("/app-ao2/model", () => new Response(new Uint8Array([1, 2, 3])));
    const seen = sidecar({ "POST /ao2/load": json(200, { ok: true }) });
    await loadAo2Model();
    expect(seen).toHaveLength(1);
    const load = at(seen, 0, "sidecar call");
    expect((load.init?.headers as Record<string, string>)["Content-Type"]).toBe("application/octet-stream");
    expect([...(load.init?.body as Uint8Array)]).toEqual([1, 2, 3]);
  });

  it.each<[string, () => Response, string]>([
    ["the sidecar's error member", json(400, { error: "bad model" }), "bad model"],
    ["a status text otherwise", text(500, "boom"), "/aware/load failed (500)"],
  ])("a classic-model upload refused: %s", async (_, reply, msg) => {
    account.replies.set("/app-aware/model", () => new Response(new Uint8Array([9])));
    sidecar({ "POST /aware/load": reply });
    await expect(loadClassicModel()).rejects.toThrow(msg);
  });
});

describe("sidecar texts", () => {
  it.each<[string, () => Promise<unknown>, Record<string, () => Response>, string]>([
    ["classic settings", () => getClassicSettings(), { "GET /aware/settings": text(503, "") }, "settings failed (503)"],
    [
      "ao2 with an error member",
      () => getAo2Status(),
      { "GET /ao2/status": json(500, { error: "engine down" }) },
      "engine down",
    ],
    ["ao2 without one", () => getAo2Status(), { "GET /ao2/status": text(500, "x") }, "/ao2/status failed (500)"],
    [
      "cinematics settings",
      () => putCinematicsSettings({ enabled: true }),
      { "PUT /cinematics/settings": text(400, "") },
      "/cinematics/settings failed (400)",
    ],
    ["an unreachable sidecar gives the transport's error", () => getAo2Status(), {}, "Load failed"],
  ])("%s", async (_, call, routes, msg) => {
    sidecar(routes);
    await expect(call()).rejects.toThrow(msg);
  });

  it.each<[string, Record<string, () => Response>, boolean]>([
    ["on and in rounds", { "GET /cinematics/status": json(200, { settings: { enabled: true, inRound: true } }) }, true],
    [
      "on, not in rounds",
      { "GET /cinematics/status": json(200, { settings: { enabled: true, inRound: false } }) },
      false,
    ],
    ["the sidecar down", {}, false],
  ])("isCinematicsInRoundOn: %s", async (_, routes, want) => {
    sidecar(routes);
    expect(await isCinematicsInRoundOn()).toBe(want);
  });
});

describe("installCinematicsPack", () => {
  const pack = { map: "de_mirage v2", version: 3, spawns: ["ct1", "t 2"] };

  it("downloads by the encoded map and installs with the form-encoded query and no content type", async () => {
    account.replies.set("/app-cinematics/de_mirage%20v2/download", () => new Response(new Uint8Array([7, 7])));
    const seen = sidecar({ "POST /cinematics/install": json(200, {}) });
    await installCinematicsPack(pack);
    const install = at(seen, 0, "sidecar call");
    expect(install.key).toBe("POST /cinematics/install?map=de_mirage+v2&version=3&spawns=ct1%2Ct+2");
    expect(install.init?.headers).toBeUndefined();
  });

  it.each<[string, () => Response, () => Response, string]>([
    ["a refused download with a code", json(403, { error: "pack_locked" }), json(200, {}), "pack_locked"],
    ["a refused download without one", text(500, ""), json(200, {}), "http_500"],
  ])("%s", async (_, download, install, code) => {
    account.replies.set("/app-cinematics/de_mirage%20v2/download", download);
    sidecar({ "POST /cinematics/install": install });
    const err = await installCinematicsPack(pack).catch((e) => e);
    expect(err).toBeInstanceOf(CinematicsPackError);
    expect(err.code).toBe(code);
  });

  it("a refused install fails by the sidecar's rule", async () => {
    account.replies.set("/app-cinematics/de_mirage%20v2/download", () => new Response(new Uint8Array([1])));
    sidecar({ "POST /cinematics/install": json(413, { error: "too_large" }) });
    await expect(installCinematicsPack(pack)).rejects.toThrow("too_large");
  });
});

describe("background loader", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  const noModel = { settings: { enabled: true, inRound: true }, inRound: { reason: "no_model" } };

  function loaderWith(status: () => Promise<unknown>, loadAo2: () => Promise<void>) {
    const deps = { status: vi.fn(status), loadAo2: vi.fn(loadAo2), now: () => Date.now() };
    return { loader: createCinematicsLoader(deps as never), deps };
  }

  it("passes at 3 s, then every 15 s from the start, once however often it is started", async () => {
    const { loader, deps } = loaderWith(
      async () => ({ settings: { enabled: false } }),
      async () => {},
    );
    loader.start();
    loader.start();
    await vi.advanceTimersByTimeAsync(LOADER_FIRST_MS - 1);
    expect(deps.status).toHaveBeenCalledTimes(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(deps.status).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(LOADER_EVERY_MS - LOADER_FIRST_MS);
    expect(deps.status).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(LOADER_EVERY_MS * 2);
    expect(deps.status).toHaveBeenCalledTimes(4);
  });

  it("a refused download is tried once, then not again for 10 minutes", async () => {
    const { loader, deps } = loaderWith(
      async () => noModel,
      async () => Promise.reject(new ModelDownloadError("http_404", 404)),
    );
    loader.start();
    await vi.advanceTimersByTimeAsync(LOADER_FIRST_MS);
    expect(deps.loadAo2).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(LOADER_BACKOFF_MS - LOADER_EVERY_MS);
    expect(deps.loadAo2).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(LOADER_EVERY_MS * 2);
    expect(deps.loadAo2).toHaveBeenCalledTimes(2);
  });

  it.each<[string, unknown]>([
    ["cinematics off", { settings: { enabled: false }, inRound: { reason: "no_model" } }],
    ["a model already loaded", { settings: { enabled: true }, inRound: { reason: "off" } }],
  ])("loads nothing with %s", async (_, status) => {
    const { loader, deps } = loaderWith(
      async () => status,
      async () => {},
    );
    loader.start();
    await vi.advanceTimersByTimeAsync(LOADER_EVERY_MS * 3);
    expect(deps.loadAo2).not.toHaveBeenCalled();
  });

  it("a pass is skipped while the previous one still runs", async () => {
    let finish!: () => void;
    const { loader, deps } = loaderWith(
      async () => noModel,
      () => new Promise<void>((r) => (finish = r)),
    );
    loader.start();
    await vi.advanceTimersByTimeAsync(LOADER_EVERY_MS * 3);
    expect(deps.loadAo2).toHaveBeenCalledTimes(1);
    expect(deps.status).toHaveBeenCalledTimes(1);
    finish();
    await vi.advanceTimersByTimeAsync(LOADER_EVERY_MS);
    expect(deps.loadAo2).toHaveBeenCalledTimes(2);
  });
});

describe("the observers' and cinematics' replies, checked where they enter", () => {
  afterEach(() => vi.unstubAllGlobals());
  const ROUTES = [
    {
      route: "the classic status",
      call: () => getClassicStatus(),
      right: { enabled: true, modelLoaded: true, switchesSent: 3, lastSwitchTarget: "kestrel" },
      wrong: { modelLoaded: "yes" },
      reads: { enabled: true, modelLoaded: true, mirvConnected: false, switchesSent: 3, lastSwitchTarget: "kestrel" },
    },
    {
      route: "the classic settings",
      call: () => getClassicSettings(),
      right: { enabled: false, autospec: { keep: "me" } },
      wrong: { enabled: 0, autospec: {} },
      reads: { enabled: false, autospec: { keep: "me" } },
    },
    {
      route: "the ao2 status",
      call: () => getAo2Status(),
      right: { enabled: true, modelLoaded: false, probs: [{ name: "kestrel", p: 0.6 }, { p: 1 }], cuts: "none" },
      wrong: { modelLoaded: true, enabled: "on", dll: 3, probs: [{ name: 1, p: 2 }] },
      reads: {
        enabled: true,
        modelLoaded: false,
        probs: [{ name: "kestrel", p: 0.6, alive: false, side: 0 }],
        cuts: [],
      },
      // A member of the wrong type that may be absent is dropped or defaulted.
      wrongReads: { enabled: false, modelLoaded: true, probs: [] },
    },
    {
      route: "the ao2 settings",
      call: () => getAo2Settings(),
      right: { enabled: false, pace: "fast", deathHold: 2 },
      wrong: { enabled: "false" },
      reads: { enabled: false, pace: "fast", deathHold: 2 },
    },
    {
      route: "the ao2 preparation",
      call: () => prepareAo2(),
      right: { dllPath: "/opt/plovik/libplovik.so", missing: ["dwGameRules"] },
      wrong: { dllPath: 7 },
      reads: { dllPath: "/opt/plovik/libplovik.so", missing: ["dwGameRules"] },
    },
    {
      route: "the cinematics status",
      call: () => getCinematicsStatus(),
      right: {
        settings: { enabled: true, inRound: true, early: "no" },
        map: "de_mirage",
        packs: [{ map: "de_mirage" }, 3],
      },
      wrong: { settings: { enabled: "yes" } },
      reads: { settings: { enabled: true, inRound: true }, map: "de_mirage", packs: [{ map: "de_mirage" }] },
    },
  ];
  const table = ROUTES.flatMap((r) => {
    const right = JSON.stringify(r.right);
    return [
      { ...r, what: "its right shape", body: right, want: "value" },
      ...foreignBodies(right, JSON.stringify(r.wrong)).map(([what, body]) => ({
        ...r,
        what,
        body,
        want: what === "a member of the wrong type" && r.wrongReads ? "wrongReads" : "reply.not_sidecar",
      })),
    ];
  });
  it.each(table)("$route as $what", async ({ call, body, want, reads, wrongReads }) => {
    answerWith(body);
    const got = await outcomeOf(call);
    if (want === "value") expect(got).toMatchObject({ value: reads });
    else if (want === "wrongReads") expect(got).toMatchObject({ value: wrongReads });
    else expect(got).toEqual({ code: want });
  });
});
