// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError, errorCode, errorMessage, errStr } from "./errors";

describe("errStr", () => {
  class CfgError extends Error {
    name = "CfgError";
  }
  it.each<[string, unknown, string]>([
    ["an error object", new TypeError("bad thing"), "TypeError: bad thing"],
    ["an error subclass", new CfgError("no cfg"), "CfgError: no cfg"],
    ["a plain text", "cfg dir does not exist: C:\\x", "cfg dir does not exist: C:\\x"],
    ["null", null, "null"],
    ["undefined", undefined, "undefined"],
    ["a number", 42, "42"],
    ["an object without a prototype", Object.assign(Object.create(null), { code: 7 }), '{"code":7}'],
    [
      "an object whose toString throws",
      {
        toString: () => {
          throw new Error("no");
        },
        a: 1,
      },
      '{"a":1}',
    ],
    ["a cycle whose toString throws", cyclic(), "[object Object]"],
    ["an error whose message getter throws", brokenError(), "[object Error]"],
    ["a revoked proxy", revoked(), "[unprintable value]"],
    ["a symbol", Symbol("s"), "Symbol(s)"],
  ])("%s", (_, value, want) => expect(errStr(value)).toBe(want));

  function cyclic() {
    const o: Record<string, unknown> = {
      toString: () => {
        throw new Error("no");
      },
    };
    o.self = o;
    return o;
  }
  function brokenError() {
    const e = new Error("x");
    Object.defineProperty(e, "message", {
      get: () => {
        throw new Error("no");
      },
    });
    Object.defineProperty(e, "toString", {
      value: () => {
        throw new Error("no");
      },
    });
    return e;
  }
  function revoked() {
    const { proxy, revoke } = Proxy.revocable({}, {});
    revoke();
    return proxy;
  }
});

describe("errorMessage", () => {
  it.each<[string, unknown, string]>([
    ["an error object gives its message alone", new TypeError("bad thing"), "bad thing"],
    ["a plain text", "cfg dir does not exist", "cfg dir does not exist"],
    ["an object without a prototype", Object.assign(Object.create(null), { code: 7 }), '{"code":7}'],
  ])("%s", (_, value, want) => expect(errorMessage(value)).toBe(want));
});

describe("error codes", () => {
  it.each<[string, unknown, string]>([
    ["an ApiError with a text code", new ApiError(401, { error: "invalid_credentials" }), "invalid_credentials"],
    ["an ApiError with a numeric code", new ApiError(400, { error: 7 }), "fallback_code"],
    ["an ApiError with an HTML page", new ApiError(500, "<html>"), "fallback_code"],
    ["an ApiError without a body", new ApiError(502, null), "fallback_code"],
    ["a transport failure", new TypeError("Load failed"), "fallback_code"],
  ])("%s", (_, e, want) => expect(errorCode(e, "fallback_code")).toBe(want));
});
