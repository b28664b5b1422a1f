import { describe, expect, it } from "vitest";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { load, Store } from "./store";

describe("store", () => {
  it("tells a missing key from a stored null", async () => {
    const data: Record<string, unknown> = { hlaePath: null, gsiPort: 0 };
    installFakeMokrel({
      "plugin:store|load": () => null,
      "plugin:store|get": (a) => {
        const key = a?.key as string;
        return key in data ? { present: true, value: data[key] } : { present: false, value: null };
      },
    });
    const s = await Store.load("settings.json");
    await expect(s.get("hlaePath")).resolves.toBeNull();
    await expect(s.get("gsiPort")).resolves.toBe(0);
    await expect(s.get("cs2InstallDir")).resolves.toBeUndefined();
  });

  it("names its file in every call and loads each file once", async () => {
    const fake = installFakeMokrel({
      "plugin:store|load": () => null,
      "plugin:store|set": () => null,
      "plugin:store|save": () => null,
    });
    const a = await load("auth.json");
    expect(await load("auth.json")).toBe(a);
    await a.set("accessToken", "t");
    await a.save();
    expect(fake.calls).toEqual([
      { cmd: "plugin:store|load", args: { path: "auth.json" } },
      { cmd: "plugin:store|set", args: { path: "auth.json", key: "accessToken", value: "t" } },
      { cmd: "plugin:store|save", args: { path: "auth.json" } },
    ]);
  });
});
