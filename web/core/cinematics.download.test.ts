// The model downloads over the real account client: an expired access token is refreshed once.
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { installFakeMokrel } from "../test/fake-mokrel";
import { storeHandlers } from "../test/storeFake";
import { resetDeviceIdForTests } from "./native/services";
import { loadAo2Model, ModelDownloadError } from "./cinematics";

const file: Record<string, unknown> = {};
beforeEach(() => {
  resetDeviceIdForTests();
  Object.assign(file, { accessToken: "expired-a", refreshToken: "r1" });
  installFakeMokrel({
    ...storeHandlers(file),
    device_id: () => "ab".repeat(32),
    append_app_log: () => null,
  });
});
afterEach(() => vi.unstubAllGlobals());

function world(refreshReply: () => Response) {
  const sent: { url: string; auth?: string }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit = {}) => {
      const auth = (init.headers as Record<string, string> | undefined)?.Authorization;
      sent.push({ url, auth });
      const u = new URL(url);
      if (u.pathname === "/auth/refresh") return refreshReply();
      if (u.pathname === "/app-ao2/model")
        return auth === "Bearer fresh-a"
          ? new Response(new Uint8Array([4, 2]))
          : new Response('{"error":"token_expired"}', { status: 401 });
      if (u.pathname === "/ao2/load") return new Response("{}", { status: 200 });
      return new Response("", { status: 404 });
    }),
  );
  return sent;
}

it("a 401 on the model refreshes once and the retried download reaches the sidecar", async () => {
  const sent = world(() => new Response(JSON.stringify({ accessToken: "fresh-a", refreshToken: "r2" })));
  await loadAo2Model();
  expect(sent.map((s) => `${new URL(s.url).pathname} ${s.auth ?? "-"}`)).toEqual([
    "/app-ao2/model Bearer expired-a",
    "/auth/refresh -",
    "/app-ao2/model Bearer fresh-a",
    "/ao2/load -",
  ]);
  expect(file.accessToken).toBe("fresh-a");
});

it("a refused refresh fails the download with the 401 and leaves the sidecar alone", async () => {
  const sent = world(() => new Response('{"error":"invalid_refresh_token"}', { status: 401 }));
  const err = await loadAo2Model().catch((e) => e);
  expect(err).toBeInstanceOf(ModelDownloadError);
  expect({ code: err.code, status: err.status }).toEqual({ code: "token_expired", status: 401 });
  expect(sent.some((s) => s.url.includes("/ao2/load"))).toBe(false);
});
