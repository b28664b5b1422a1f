import { describe, expect, it } from "vitest";
import { convertFileSrc, invoke, isNative, listen, NO_BRIDGE } from "./bridge";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { at } from "../../test/present";

describe("bridge", () => {
  it("rejects with a clear text outside the desktop program", async () => {
    expect(isNative()).toBe(false);
    await expect(invoke("gsi_port")).rejects.toBe(NO_BRIDGE);
    await expect(listen("mokrel:replays-play", () => {})).rejects.toBe(NO_BRIDGE);
  });

  it("passes replies and error texts through unchanged", async () => {
    const fake = installFakeMokrel({
      gsi_port: () => 9940,
      boom: () => {
        throw new Error("cfg dir does not exist: x");
      },
    });
    expect(isNative()).toBe(true);
    await expect(invoke<number>("gsi_port")).resolves.toBe(9940);
    await expect(invoke("boom", { a: 1 })).rejects.toBe("cfg dir does not exist: x");
    await expect(invoke("nope")).rejects.toBe("unknown command: nope");
    expect(fake.calls.map((c) => c.cmd)).toEqual(["gsi_port", "boom", "nope"]);
    expect(at(fake.calls, 1, "bridge call").args).toEqual({ a: 1 });
  });

  it("delivers events until the listener stops, once", async () => {
    const fake = installFakeMokrel();
    const got: unknown[] = [];
    const stop = await listen("mokrel:replays-stop", (e) => got.push([e.event, e.payload]));
    fake.emit("mokrel:replays-stop", null);
    fake.emit("mokrel:replays-play", null);
    stop();
    stop();
    fake.emit("mokrel:replays-stop", 1);
    expect(got).toEqual([["mokrel:replays-stop", null]]);
    expect(fake.listeners("mokrel:replays-stop")).toBe(0);
  });

  it("encodes a local path as one asset segment", () => {
    expect(convertFileSrc("/home/op/.config/mokrel/avatars/a b#1.png")).toBe(
      "asset://localhost/%2Fhome%2Fop%2F.config%2Fmokrel%2Favatars%2Fa%20b%231.png",
    );
  });
});
