// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { ANY_REPLY, isSidecarTimeout, refusalText, sidecarRequest, SIDECAR_TIMEOUT_MS } from "./sidecar";
import { Failure } from "./failures";

/** Every fetch answered by `reply`; the calls are kept. */
function answer(status: number, body: string) {
  const f = vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));
  vi.stubGlobal("fetch", f);
  return f;
}
/** The call as sent, without the limit's own signal. */
const sent = (f: ReturnType<typeof answer>) =>
  f.mock.calls.map(([url, init]) => {
    const { signal: _, ...rest } = init;
    return [url, rest];
  });

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("the sidecar request", () => {
  it("GETs without a content type, says JSON for PUT and POST, and sends bytes with their own type", async () => {
    const f = answer(200, "{}");
    await sidecarRequest("GET", "/replays/status", ANY_REPLY);
    await sidecarRequest("POST", "/replays/play/ab-12", ANY_REPLY);
    await sidecarRequest("PUT", "/aware/settings", ANY_REPLY, { json: { enabled: true } });
    await sidecarRequest("POST", "/ao2/load", ANY_REPLY, {
      bytes: { body: new Uint8Array([1]), type: "application/octet-stream" },
    });
    await sidecarRequest("POST", "/cinematics/install?map=x", ANY_REPLY, { bytes: { body: new Uint8Array([2]) } });
    expect(sent(f)).toEqual([
      ["http://127.0.0.1:9940/replays/status", { method: "GET" }],
      ["http://127.0.0.1:9940/replays/play/ab-12", { method: "POST", headers: { "Content-Type": "application/json" } }],
      [
        "http://127.0.0.1:9940/aware/settings",
        { method: "PUT", headers: { "Content-Type": "application/json" }, body: '{"enabled":true}' },
      ],
      [
        "http://127.0.0.1:9940/ao2/load",
        { method: "POST", headers: { "Content-Type": "application/octet-stream" }, body: new Uint8Array([1]) },
      ],
      ["http://127.0.0.1:9940/cinematics/install?map=x", { method: "POST", body: new Uint8Array([2]) }],
    ]);
  });

  it.each([
    { name: "a JSON reply", status: 200, body: '{"a":1}', want: { a: 1 } },
    { name: "an empty reply as an empty record", status: 200, body: "", want: {} },
  ])("takes $name", async ({ status, body, want }) => {
    answer(status, body);
    await expect(sidecarRequest("GET", "/x", ANY_REPLY)).resolves.toEqual(want);
  });

  it.each([
    { name: "the reply's error", status: 409, body: '{"error":"OBS not connected"}', want: "OBS not connected" },
    { name: "an empty error gives the status", status: 400, body: '{"error":""}', want: "/stop failed (400)" },
    { name: "no error member", status: 500, body: '{"ok":false}', want: "/stop failed (500)" },
    { name: "a body that is not JSON", status: 502, body: "<html>bad gateway</html>", want: "/stop failed (502)" },
    { name: "an error that is not text", status: 404, body: '{"error":{"code":1}}', want: "/stop failed (404)" },
    { name: "a success that is not JSON", status: 200, body: "<html>", want: "/stop: not the sidecar's reply" },
  ])("a failure carries $name", async ({ status, body, want }) => {
    answer(status, body);
    await expect(sidecarRequest("POST", "/stop", ANY_REPLY)).rejects.toThrow(want);
    if (status !== 200) expect(refusalText("/stop", status, body.startsWith("{") ? JSON.parse(body) : {})).toBe(want);
  });

  it("a refusal with a code fails with that code and its values", async () => {
    answer(409, '{"error":"clip r3 is not ready (recording)","code":"replays.clip_not_ready","values":{"clip":"r3"}}');
    const failed = await sidecarRequest("POST", "/replays/play/r3", ANY_REPLY).catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(Failure);
    expect(failed).toMatchObject({
      code: "replays.clip_not_ready",
      values: { clip: "r3" },
      message: "clip r3 is not ready (recording)",
    });
  });

  it("passes the web view's own network error on", async () => {
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => {
        throw new TypeError("Load failed");
      }),
    );
    await expect(sidecarRequest("POST", "/replays/play-last", ANY_REPLY)).rejects.toThrow("Load failed");
  });

  it("gives up on a sidecar that accepts and never answers, at its limit", async () => {
    vi.useFakeTimers();
    // A request that is never answered: only its signal ends it.
    vi.stubGlobal(
      "fetch",
      vi.fn(
        (_url: string, init: RequestInit) =>
          new Promise((_, reject) => init.signal?.addEventListener("abort", () => reject(init.signal?.reason))),
      ),
    );
    const failed = sidecarRequest("GET", "/aware/status", ANY_REPLY).catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(SIDECAR_TIMEOUT_MS - 1);
    let settled = false;
    void failed.then(() => (settled = true));
    await Promise.resolve();
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    const e = await failed;
    expect(isSidecarTimeout(e)).toBe(true);
    expect(e).toMatchObject({ code: "sidecar.timeout", values: { seconds: "8" } });
  });
});
