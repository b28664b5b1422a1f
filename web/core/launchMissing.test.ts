import { beforeAll, describe, expect, it } from "vitest";
import { Failure, sayNow } from "./failures";
import { i18n, initI18n, switchLanguage } from "./i18n";
import { launchFailure } from "./launchMissing";

beforeAll(() => initI18n());

describe("launchFailure", () => {
  it.each([
    [{ ok: true, offsetsMissing: 0 } as const, null],
    [{ ok: false, kind: "paths", missing: "hlae" } as const, "HLAE not found — set its path in Settings first."],
    [{ ok: false, kind: "paths", missing: "cs2" } as const, "CS2 not found — set its install in Settings first."],
    [
      {
        ok: false,
        kind: "error",
        error: "hook DLL not found: /x",
        cause: new Failure("launch.hook_missing", "hook DLL not found: /x", { path: "/x" }),
      } as const,
      "HLAE’s AfxHookSource2.dll was not found at /x. Is this HLAE 2.x with CS2 support?",
    ],
    [
      { ok: false, kind: "error", error: "x", cause: "hook DLL not found: /x" } as const,
      "Something went wrong. The details are in the app log.",
    ],
  ])("%j", (r, want) => {
    const said = launchFailure(r);
    expect(said === null ? null : sayNow(said)).toBe(want);
  });

  it("is said in the language of the moment it is shown", async () => {
    const said = launchFailure({ ok: false, kind: "paths", missing: "hlae" });
    try {
      await switchLanguage(i18n, "de");
      expect(sayNow(said!)).toBe("HLAE nicht gefunden – lege zuerst seinen Pfad in den Einstellungen fest.");
    } finally {
      await switchLanguage(i18n, "en");
    }
  });
});
