// @vitest-environment node
import { describe, expect, it } from "vitest";
import { ApiError, errorCode, errorCodeText, errorMessage, errStr } from "./errors";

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

  const table: Record<string, string> = { "errors.invalid_credentials": "Wrong email or password." };
  const translate = (k: string) => table[k];
  it.each([
    ["a known code", "invalid_credentials", "Wrong email or password."],
    ["an unknown plain code", "account_locked", "account_locked"],
    ["a code with a dot is never a key path", "invalid_credentials.x", "invalid_credentials.x"],
    ["a code with a namespace separator", "common:save", "common:save"],
    ["a code with capitals", "Invalid_Credentials", "Invalid_Credentials"],
  ])("%s", (_, code, want) => expect(errorCodeText(code, translate)).toBe(want));

  it("asks for nothing but errors.<code> of a plain code", () => {
    const asked: string[] = [];
    errorCodeText("../x", (k) => void asked.push(k));
    errorCodeText("ok_code", (k) => void asked.push(k));
    expect(asked).toEqual(["errors.ok_code"]);
  });
});
