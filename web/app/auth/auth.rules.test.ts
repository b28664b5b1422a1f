// @vitest-environment node
import { describe, expect, it } from "vitest";
import { canSignIn, canSignUp, handleAfterEmailBlur, isEmail, normaliseEmail, suggestHandle } from "./auth.rules";

describe("handle suggestion", () => {
  it.each([
    ["Max.Power+1@example.com", "max_power_1"],
    ["max@x.io", "max"],
    ["Jürgen-Ø@mail.de", "j_rgen__"],
    ["a@b@c.io", "a"],
    ["averyveryverylongmailboxname_2024@x.io", "averyveryverylongmailbox"],
    ["no-at-sign", "no_at_sign"],
    ["@x.io", ""],
  ])("%s → %s", (email, handle) => expect(suggestHandle(email)).toBe(handle));

  it.each<[string, string, string, string]>([
    ["fills an empty handle", "Max.Power+1@example.com", "", "max_power_1"],
    ["never overwrites a typed handle", "Max.Power+1@example.com", "maxi", "maxi"],
    ["leaves it empty when the e-mail is empty", "", "", ""],
  ])("leaving the e-mail field %s", (_, email, handle, want) => expect(handleAfterEmailBlur(email, handle)).toBe(want));
});

describe("form checks", () => {
  it.each([
    ["  Ana@Example.COM ", "ana@example.com"],
    ["x@y", "x@y"],
  ])("normaliseEmail(%j) = %j", (raw, want) => expect(normaliseEmail(raw)).toBe(want));

  it.each<[string, boolean]>([
    ["ana@example.com", true],
    ["  ana@example.com  ", true],
    ["ana@localhost", true],
    ["ana", false],
    ["ana@", false],
    ["@example.com", false],
    ["ana @example.com", false],
    ["", false],
  ])("isEmail(%j) = %s", (email, ok) => expect(isEmail(email)).toBe(ok));

  it.each<[string, { email: string; handle: string; password: string }, boolean]>([
    ["a complete form", { email: "a@b.io", handle: "ana_1", password: "12345678" }, true],
    ["a handle of two characters", { email: "a@b.io", handle: "ab", password: "12345678" }, false],
    ["a handle of 25 characters", { email: "a@b.io", handle: "a".repeat(25), password: "12345678" }, false],
    ["a handle with a dot", { email: "a@b.io", handle: "an.a", password: "12345678" }, false],
    ["a handle with a non-ASCII letter", { email: "a@b.io", handle: "anä", password: "12345678" }, false],
    ["a password of 7", { email: "a@b.io", handle: "ana", password: "1234567" }, false],
    ["a bad e-mail", { email: "a@", handle: "ana", password: "12345678" }, false],
  ])("sign-up: %s", (_, f, ok) => expect(canSignUp(f)).toBe(ok));

  it.each<[{ email: string; password: string }, boolean]>([
    [{ email: "a@b.io", password: "x" }, true],
    [{ email: "a@b.io", password: "" }, false],
    [{ email: "a", password: "x" }, false],
  ])("sign-in %j → %s", (f, ok) => expect(canSignIn(f)).toBe(ok));
});
