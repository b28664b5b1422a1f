// @vitest-environment node
import { afterEach, describe, expect, it, vi } from "vitest";
import { answerWith, foreignBodies, outcomeOf } from "../../test/replyTable";

const stored = vi.hoisted(() => ({ tokens: null as { accessToken: string; refreshToken: string } | null }));
vi.mock("./tokens", () => ({
  readTokens: async () => ({ accessToken: "a1", refreshToken: "r1" }),
  writeTokens: async (t: { accessToken: string; refreshToken: string }) => void (stored.tokens = t),
  clearTokens: async () => {},
}));
vi.mock("../native/services", () => ({ getDeviceId: async () => null }));

const { changeHandle, exchangeGooglePickup, fetchCurrentUser, loginAccount } = await import("./account");
const { listCinematicsPacks } = await import("../cinematics");

afterEach(() => {
  vi.unstubAllGlobals();
  stored.tokens = null;
});

const user = { id: "u1", handle: "max_power", email: "max@example.com", role: "user", emailVerified: true };
const signedIn = { user, accessToken: "a2", refreshToken: "r2" };

describe("the account client's replies, checked where they enter", () => {
  const ROUTES = [
    { route: "the sign-in", call: () => loginAccount({ email: "m@x", password: "pw" }), right: signedIn },
    { route: "the Google pickup", call: () => exchangeGooglePickup("code"), right: signedIn },
    { route: "the stored sign-in's check", call: () => fetchCurrentUser(), right: { user } },
    { route: "a handle change", call: () => changeHandle("max_power"), right: { user } },
  ];
  const table = ROUTES.flatMap((r) => {
    const right = JSON.stringify(r.right);
    const wrong = JSON.stringify({ ...r.right, user: { ...user, handle: 42 } });
    return [
      { ...r, what: "its right shape", body: right, want: "value" },
      ...foreignBodies(right, wrong).map(([what, body]) => ({ ...r, what, body, want: "account.foreign_reply" })),
    ];
  });
  it.each(table)("$route as $what", async ({ call, body, want }) => {
    answerWith(body);
    const got = await outcomeOf(call);
    if (want === "value") expect(got).toMatchObject({ value: user });
    else expect(got).toEqual({ code: want });
  });

  it("stores the tokens of a sign-in only from a reply of its shape", async () => {
    answerWith(JSON.stringify(signedIn));
    await loginAccount({ email: "m@x", password: "pw" });
    expect(stored.tokens).toEqual({ accessToken: "a2", refreshToken: "r2" });
    stored.tokens = null;
    answerWith(JSON.stringify({ accessToken: "a3", refreshToken: "r3" }));
    await expect(loginAccount({ email: "m@x", password: "pw" })).rejects.toMatchObject({
      code: "account.foreign_reply",
    });
    expect(stored.tokens).toBeNull();
  });

  const catalogue = JSON.stringify([{ map: "de_mirage", version: 3, spawns: ["a", 2] }, { version: 1 }]);
  it.each([
    ["its right shape", catalogue, { value: [{ map: "de_mirage", version: 3, spawns: ["a"] }] }],
    ...foreignBodies(catalogue, JSON.stringify([{ map: 5 }])).map(([what, body]): [string, string, unknown] => [
      what,
      body,
      what === "a list" || what === "a member of the wrong type" ? { value: [] } : { code: "account.foreign_reply" },
    ]),
  ])("the cinematics packs as %s", async (_what, body, want) => {
    answerWith(body);
    expect(await outcomeOf(listCinematicsPacks)).toEqual(want);
  });
});
