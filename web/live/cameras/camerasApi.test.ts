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
  // No session yet is an empty record, the sidecar's own answer; a member of the wrong type is dropped.
  const wants: Record<string, unknown> = {
    "its right shape": { value: JSON.parse(right) },
    "an empty object": { value: EMPTY },
    "a member of the wrong type": { value: EMPTY },
  };
  it.each([["its right shape", right] as [string, string], ...foreignBodies(right, wrong)])(
    "the session as %s",
    async (what, body) => {
      answerWith(body);
      expect(await outcomeOf(getSession)).toEqual(wants[what] ?? { code: "reply.not_sidecar" });
    },
  );
});
