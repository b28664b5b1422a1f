// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { makeReplaysApi, refusalText, replaysRequest } from "./replaysApi";
import { Failure } from "../../core/failures";

const answer = (status: number, body: string) =>
  vi.fn(async (_url: string, _init: RequestInit) => new Response(body, { status }));

describe("the request rule", () => {
  it("GETs without a content type and POSTs JSON without a body", async () => {
    const send = answer(200, "{}");
    const api = makeReplaysApi(send);
    await api.status();
    await api.playClip("ab-12");
    await api.update({ enabled: true });
    expect(send.mock.calls.map(([url, init]) => [url, init])).toEqual([
      ["http://127.0.0.1:9940/replays/status", { method: "GET" }],
      ["http://127.0.0.1:9940/replays/play/ab-12", { method: "POST", headers: { "Content-Type": "application/json" } }],
      [
        "http://127.0.0.1:9940/replays/settings",
        { method: "PUT", headers: { "Content-Type": "application/json" }, body: '{"enabled":true}' },
      ],
    ]);
  });

  it.each([
    { name: "the reply's error", status: 409, body: '{"error":"OBS not connected"}', want: "OBS not connected" },
    { name: "an empty error gives the status", status: 400, body: '{"error":""}', want: "request failed (400)" },
    { name: "no error member", status: 500, body: '{"ok":false}', want: "request failed (500)" },
    { name: "a body that is not JSON", status: 502, body: "<html>bad gateway</html>", want: "request failed (502)" },
    { name: "an error that is not text", status: 404, body: '{"error":{"code":1}}', want: "request failed (404)" },
  ])("a failure carries $name", async ({ status, body, want }) => {
    await expect(replaysRequest("POST", "/stop", undefined, answer(status, body))).rejects.toThrow(want);
    expect(refusalText(status, body.startsWith("{") ? JSON.parse(body) : {})).toBe(want);
  });

  it("a refusal with a code fails with that code and its values", async () => {
    const body = '{"error":"clip r3 is not ready (recording)","code":"replays.clip_not_ready","values":{"clip":"r3"}}';
    const failed = await replaysRequest("POST", "/play/r3", undefined, answer(409, body)).catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(Failure);
    expect(failed).toMatchObject({
      code: "replays.clip_not_ready",
      values: { clip: "r3" },
      message: "clip r3 is not ready (recording)",
    });
  });

  it("takes a success that is not JSON as an empty record", async () => {
    const api = makeReplaysApi(answer(200, "not json"));
    await expect(api.obsStartBuffer()).resolves.toEqual({ restartObs: false });
    await expect(api.findVmix()).resolves.toBeNull();
  });

  it("passes the web view's own network error on", async () => {
    const send = vi.fn(async () => {
      throw new TypeError("Load failed");
    });
    await expect(makeReplaysApi(send).playLast()).rejects.toThrow("Load failed");
  });

  it("hands over the restart flag and the vMix search list", async () => {
    await expect(makeReplaysApi(answer(200, '{"restartObs":true}')).obsStartBuffer()).resolves.toEqual({
      restartObs: true,
    });
    const found = [{ host: "127.0.0.1", edition: "4K", version: "27" }];
    await expect(makeReplaysApi(answer(200, JSON.stringify({ found }))).findVmix()).resolves.toEqual(found);
  });
});
