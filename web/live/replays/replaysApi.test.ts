// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { replaysApi } from "./replaysApi";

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
