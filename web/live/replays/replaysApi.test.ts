// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { replaysApi } from "./replaysApi";
import { answerWith, foreignBodies, outcomeOf } from "../../test/replyTable";

const answer = (body: string) =>
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(body, { status: 200 })),
  );

afterEach(() => vi.unstubAllGlobals());

describe("the replays client", () => {
  it.each([
    { name: "an empty record", body: "{}", restartObs: false, found: null },
    {
      name: "the restart flag and the search list",
      body: JSON.stringify({ restartObs: true, found: [{ host: "127.0.0.1", edition: "4K", version: "27" }] }),
      restartObs: true,
      found: [{ host: "127.0.0.1", edition: "4K", version: "27" }],
    },
    { name: "members of the wrong kind", body: '{"restartObs":"yes","found":{}}', restartObs: false, found: null },
  ])("hands over $name", async ({ body, restartObs, found }) => {
    answer(body);
    await expect(replaysApi.obsStartBuffer()).resolves.toEqual({ restartObs });
    await expect(replaysApi.findVmix()).resolves.toEqual(found);
  });
});

describe("the replays client's replies, checked where they enter", () => {
  const right = JSON.stringify({
    settings: { setupDone: true, enabled: true, pcs: 1, role: "main", output: "obs" },
    obs: { connected: true, error: null, replayBuffer: true, sceneReady: true },
    vmix: { connected: false, error: null, replayInput: null },
    mirvConnected: true,
    clips: [{ id: "r3-1", round: 3, status: "ready", score: 40, label: "kestrel 3k", side: "T" }, { round: 4 }],
  });
  const wrong = JSON.stringify({ ...JSON.parse(right), settings: { setupDone: "yes" } });
  it.each<[string, string, "value" | string]>([
    ["its right shape", right, "value"],
    ...foreignBodies(right, wrong).map(([n, b]): [string, string, string] => [n, b, "reply.not_sidecar"]),
  ])("the status as %s", async (_n, body, want) => {
    answerWith(body);
    const got = await outcomeOf(() => replaysApi.status());
    if (want !== "value") return expect(got).toEqual({ code: want });
    // Absent members have their defaults; a clip without its id is left out.
    expect(got).toMatchObject({
      value: {
        settings: { setupDone: true, cstvDelayMs: 0, timings: { preRollMs: 0 } },
        clips: [{ id: "r3-1", status: "ready" }],
      },
    });
    expect((got as { value: { clips: unknown[] } }).value.clips).toHaveLength(1);
  });
});
