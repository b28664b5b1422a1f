// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { getSession } from "./camerasApi";
import { answerWith, foreignBodies, outcomeOf } from "../../test/replyTable";

vi.mock("../../core/account/api", () => ({ apiBaseUrl: () => "http://127.0.0.1:9950", apiFetch: vi.fn() }));

afterEach(() => vi.unstubAllGlobals());

describe("the cameras client's replies, checked where they enter", () => {
  const room = { server: "http://127.0.0.1:9950", roomId: "r1", token: "t1" };
  const right = JSON.stringify({ room, assignments: [{ slotId: "a1", label: "cam", steamid: "7656" }], delayMs: 2000 });
  const wrong = JSON.stringify({ room: { ...room, token: 5 }, assignments: "none", delayMs: "2" });
  const EMPTY = { room: null, assignments: [], delayMs: 0 };
  // No session yet is the sidecar's empty record; a member of the wrong type is dropped; an object
  // without the record's members (another program's {} or its own JSON) is not the sidecar's.
  const wants: Record<string, unknown> = {
    "its right shape": { value: JSON.parse(right) },
    "no session yet": { value: EMPTY },
    "a member of the wrong type": { value: EMPTY },
  };
  const none = JSON.stringify({ room: null, assignments: [], delayMs: 0, restore: null });
  const another: [string, string] = ["another program's object", JSON.stringify({ a: [{ i: 1 }] })];
  it.each([
    ["its right shape", right] as [string, string],
    ["no session yet", none] as [string, string],
    ...foreignBodies(right, wrong),
    another,
  ])("the session as %s", async (what, body) => {
    answerWith(body);
    expect(await outcomeOf(getSession)).toEqual(wants[what] ?? { code: "reply.not_sidecar" });
  });
});
