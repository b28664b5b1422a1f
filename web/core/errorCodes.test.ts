import { describe, expect, it } from "vitest";
import { ApiError } from "./account/api";
import { errorCode, errorText } from "./errorCodes";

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
  ])("%s", (_, code, want) => expect(errorText(code, translate)).toBe(want));

  it("asks for nothing but errors.<code> of a plain code", () => {
    const asked: string[] = [];
    errorText("../x", (k) => void asked.push(k));
    errorText("ok_code", (k) => void asked.push(k));
    expect(asked).toEqual(["errors.ok_code"]);
  });
});
