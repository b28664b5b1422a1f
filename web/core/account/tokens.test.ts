// @vitest-environment node
import { describe, expect, it, vi } from "vitest";
import { createTokenStore } from "./tokens";
import type { KvStore } from "../native/store-types";

/** An auth.json the host refuses to read until it is set aside, then an empty one. */
function brokenFile(refusal: unknown) {
  const mem: Record<string, unknown> = {};
  let aside = false;
  const store: KvStore = {
    get: async <T>(k: string) => mem[k] as T,
    entries: async <T>() => Object.entries(mem) as [string, T][],
    set: async (k, v) => void (mem[k] = v),
    setAndSave: async (k, v) => void (mem[k] = v),
    delete: async (k) => delete mem[k],
    save: async () => {},
  };
  const putAside = vi.fn(async () => {
    aside = true;
    return "/data/auth.json.unreadable-1";
  });
  const open = async () => (aside ? store : Promise.reject(refusal));
  return { tokens: createTokenStore(open, putAside), putAside, mem };
}

describe("an auth.json the host cannot read", () => {
  it.each([
    ["not JSON", "read /data/auth.json: not valid JSON"],
    ["a folder, a FIFO or a device", "read /data/auth.json: not a regular file"],
    ["over its cap", "read /data/auth.json: larger than 1048576 bytes"],
  ])("%s: is kept aside, not written over, and the sign-in starts empty", async (_n, refusal) => {
    const { tokens, putAside, mem } = brokenFile(new Error(refusal));
    expect(tokens.keptAside()).toBeNull();
    await expect(tokens.readTokens()).resolves.toBeNull();
    expect(putAside).toHaveBeenCalledTimes(1);
    expect(tokens.keptAside()).toBe("/data/auth.json.unreadable-1");
    await tokens.writeTokens({ accessToken: "a", refreshToken: "r" });
    expect(mem).toEqual({ accessToken: "a", refreshToken: "r" });
    expect(putAside).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["no program to ask", "no bridge"],
    ["another file's refusal", new Error("read /data/settings.json: not valid JSON")],
  ])("%s is passed on, and nothing is set aside", async (_n, failure) => {
    const { tokens, putAside } = brokenFile(failure);
    await expect(tokens.readTokens()).rejects.toBe(failure);
    expect(putAside).not.toHaveBeenCalled();
    expect(tokens.keptAside()).toBeNull();
  });
});
