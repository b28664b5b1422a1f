// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  handleAfterEmailBlur,
  isEmail,
  normaliseEmail,
  signInRefusal,
  signUpRefusal,
  suggestHandle,
} from "./auth.rules";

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

  const refused = (code: string | null) => (code === null ? null : { ns: "failures", key: `account.${code}` });
  it.each<[string, { email: string; handle: string; password: string }, string | null]>([
    ["a complete form", { email: "a@b.io", handle: "ana_1", password: "12345678" }, null],
    ["a handle of two characters", { email: "a@b.io", handle: "ab", password: "12345678" }, "invalid_handle"],
    ["a handle of 25 characters", { email: "a@b.io", handle: "a".repeat(25), password: "12345678" }, "invalid_handle"],
    ["a handle with a dot", { email: "a@b.io", handle: "an.a", password: "12345678" }, "invalid_handle"],
    ["a handle with a non-ASCII letter", { email: "a@b.io", handle: "anä", password: "12345678" }, "invalid_handle"],
    ["a password of 7", { email: "a@b.io", handle: "ana", password: "1234567" }, "password_too_short"],
    ["a bad e-mail", { email: "a@", handle: "ana", password: "12345678" }, "invalid_email"],
    ["a bad e-mail before a bad handle", { email: "a@", handle: "a", password: "1" }, "invalid_email"],
    ["an empty field", { email: "a@b.io", handle: " ", password: "12345678" }, "invalid_payload"],
  ])("sign-up: %s", (_, f, code) => {
    const got = signUpRefusal(f);
    if (code === null) expect(got).toBeNull();
    else expect(got).toMatchObject(refused(code)!);
  });

  it.each<[{ email: string; password: string }, string | null]>([
    [{ email: "a@b.io", password: "x" }, null],
    [{ email: "a@b.io", password: "" }, "invalid_payload"],
    [{ email: "", password: "x" }, "invalid_payload"],
    [{ email: "a", password: "x" }, "invalid_email"],
  ])("sign-in %j → %s", (f, code) => {
    const got = signInRefusal(f);
    if (code === null) expect(got).toBeNull();
    else expect(got).toMatchObject(refused(code)!);
  });
});
