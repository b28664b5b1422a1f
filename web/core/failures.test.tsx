import { beforeAll, describe, expect, it } from "vitest";
import fs from "node:fs";
import path from "node:path";
import { act, render, screen } from "@testing-library/react";
import {
  ACCOUNT_UNREACHABLE,
  Failure,
  failureFromBody,
  failureText,
  SaidFailure,
  saidFailure,
  saidText,
  sayNow,
  useSay,
  type Said,
} from "./failures";
import { ApiError, markTransportFailure } from "./errors";
import { SidecarTimeoutError } from "./sidecar";
import { i18n, initI18n, SUPPORTED_LANGUAGES, switchLanguage } from "./i18n";
import { LIBRARY_REFUSALS } from "../data/brackets/failures";

const root = path.resolve(__dirname, "..");
const read = (file: string) => fs.readFileSync(path.join(root, file), "utf8");

// The codes the native side may send: every string of the codes header.
const nativeCodes = [...read("../base/include/base/error_codes.hpp").matchAll(/= "([a-z0-9_.]+)";/g)].map((m) => m[1]!);

// The codes the page makes itself: every `new Failure("…"` in its sources (and a subclass's
// `super("…"`), and the bracket library's refusals in our words.
function pageCodes(): string[] {
  const out = new Set<string>();
  const walk = (dir: string) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (e.name === "node_modules" || e.name.startsWith("dist")) continue;
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name))
        for (const m of fs.readFileSync(p, "utf8").matchAll(/(?:new Failure|super)\(\s*"([a-z0-9]+\.[a-z0-9_]+)"/g))
          out.add(m[1]!);
    }
  };
  for (const d of ["app", "core", "data", "live", "ui"]) walk(path.join(root, d));
  for (const code of Object.values(LIBRARY_REFUSALS)) out.add(code);
  return [...out].sort();
}

// The codes the account service answers, as our stand-in of it does on the routes the program
// calls (sign-in, profile, devices, content); the page says each as "account.<code>".
const ACCOUNT_SOURCES = ["auth_routes", "account_service", "google_signin", "account_server", "content_routes"];
const accountCodes = [
  ...new Set(
    ACCOUNT_SOURCES.flatMap((f) =>
      [
        ...read(`../devservices/account/src/${f}.cpp`).matchAll(
          /(?:error_reply\(\d+, |error_response\([^;]*?|_error = |\? )"([a-z_]+)"/g,
        ),
      ].map((m) => `account.${m[1]!}`),
    ),
  ),
].sort();

const enTable = JSON.parse(read("i18n/en/failures.json")) as Record<string, unknown>;
const tableCodes = Object.entries(enTable).flatMap(([area, v]) =>
  v && typeof v === "object" ? Object.keys(v).map((name) => `${area}.${name}`) : [],
);

// Values for every placeholder a sentence may hold.
const values = { path: "/x/y", max: "100", slug: "toolkit", entry: "index.html", field: "slug" };
const sample = { ...values, file: "manifest.json", clip: "r3", status: "recording", setting: "ao2.pace", seconds: "8" };
const more = { round: "2", have: "3", need: "4", port: "9940", teams: "Saffron Tide", n: "1" };

beforeAll(async () => {
  await initI18n();
});

describe("the codes", () => {
  it("every native code, every code the page makes and every account code has a sentence", () => {
    expect(nativeCodes.length).toBeGreaterThan(30);
    expect(accountCodes).toContain("account.device_not_found");
    expect(accountCodes).toContain("account.handle_taken");
    const codes = [...nativeCodes, ...pageCodes(), ...accountCodes, ACCOUNT_UNREACHABLE];
    expect(codes.filter((c) => !tableCodes.includes(c))).toEqual([]);
  });

  it("the table holds no code nobody sends", () => {
    const sent = new Set([...nativeCodes, ...pageCodes(), ...accountCodes, ACCOUNT_UNREACHABLE]);
    expect(tableCodes.filter((c) => !sent.has(c))).toEqual([]);
  });
});

describe("failureText", () => {
  it.each([...SUPPORTED_LANGUAGES])("%s: every code is said in the language, its values filled in", async (lang) => {
    await switchLanguage(i18n, lang);
    const generic = failureText("anything");
    const problems: string[] = [];
    for (const code of tableCodes) {
      const raw = `raw English text of ${code}`;
      const text = failureText(new Failure(code, raw, { ...sample, ...more }));
      if (text === raw || text === generic || text.includes("{{") || text === code) problems.push(code);
    }
    expect(problems).toEqual([]);
    await switchLanguage(i18n, "en");
  });

  it.each([...SUPPORTED_LANGUAGES])("%s: anything without a known code gets the generic sentence", async (lang) => {
    await switchLanguage(i18n, lang);
    const generic = i18n.t("generic", { ns: "failures" });
    expect(generic).not.toBe("generic");
    if (lang !== "en") expect(generic).not.toBe(i18n.getResource("en", "failures", "generic"));
    for (const e of [
      "invalid zip: not a zip archive",
      new Error("The library only supports a participant count which is a power of two."),
      new Failure("hud.unheard_of", "zip bomb"),
      new Failure("generic", "the table's own key"),
      new Failure("hud", "a whole area"),
      new Failure("hud.invalid_zip.x", "deeper than a code"),
      { error: "no clip is ready to play" },
      new ApiError(423, { error: "account_frozen" }),
      new ApiError(400, { error: "invalid_handle.x" }),
      new TypeError("Load failed"),
      null,
    ])
      expect(failureText(e)).toBe(generic);
    expect(failureText("raw", "the screen's own sentence")).toBe("the screen's own sentence");
    // A reply without one of the service's codes is said by its status, never generically.
    for (const [e, code] of [
      [new ApiError(500, "<html>"), "account.service_failed"],
      [new ApiError(503, null), "account.service_failed"],
      [new ApiError(404, "Not Found"), "account.service_failed"],
      [new ApiError(302, ""), "account.foreign_reply"],
    ] as const) {
      const status = String(e.status);
      expect(failureText(e)).toBe(i18n.t(code as never, { ns: "failures", status }));
      expect(failureText(e)).toContain(status);
    }
    await switchLanguage(i18n, "en");
  });

  it("fills the values in as text: never read as texts of the tables, a long one cut", async () => {
    await switchLanguage(i18n, "de");
    expect(failureText(new Failure("json.duplicate_field", "x", { file: "manifest.json", field: "slug" }))).toBe(
      "manifest.json nennt das Feld „slug“ zweimal.",
    );
    expect(failureText(new Failure("hud.slug_reserved", "x", { slug: "$t(generic) {{slug}}" }))).toBe(
      "Der Kurzname „$t(generic) {{slug}}“ ist für mokrel reserviert; wähle in der manifest.json einen anderen.",
    );
    expect(failureText(new SidecarTimeoutError(8000))).toBe("Der Sidecar hat nicht innerhalb von 8 s geantwortet.");
    const long = failureText(new Failure("hud.entry_missing", "x", { entry: "a".repeat(5000) }));
    expect(long.length).toBeLessThan(300);
    expect(long).toContain(`„${"a".repeat(119)}…“`);
    await switchLanguage(i18n, "en");
  });
});

describe("the account service's refusals", () => {
  it.each([...SUPPORTED_LANGUAGES])("%s: each code it answers is said by its sentence", async (lang) => {
    await switchLanguage(i18n, lang);
    const generic = failureText("anything");
    const unsaid = accountCodes.filter((code) => {
      const text = failureText(new ApiError(400, { error: code.slice("account.".length) }));
      return text === generic || text === code;
    });
    expect(unsaid).toEqual([]);
    await switchLanguage(i18n, "en");
  });

  it("a request that never reached the service is said as such", () => {
    const down = new TypeError("Load failed");
    markTransportFailure(down);
    expect(failureText(down)).toBe("Can't reach the mokrel account service.");
  });
});

// What a screen keeps to tell is put into words when shown, in the language of that moment.
describe("Said", () => {
  const refusal = saidFailure(new ApiError(409, { error: "handle_taken" }));
  it.each<[string, Said, string, string]>([
    ["a failure", refusal, "That handle is already taken.", "Dieser Benutzername ist bereits vergeben."],
    [
      "a text with a failure among its values",
      saidText("common", "shell.update.failed", { error: refusal }),
      "Update failed: That handle is already taken.",
      "Aktualisierung fehlgeschlagen: Dieser Benutzername ist bereits vergeben.",
    ],
    [
      "a failure without a code, said by the screen's own sentence",
      saidFailure(new Error("disk full"), saidText("auth", "login.googleFailed")),
      "The Google sign-in couldn’t be completed. Try again.",
      "Die Google-Anmeldung konnte nicht abgeschlossen werden. Versuche es erneut.",
    ],
    [
      "a failure the page says in its own words",
      saidFailure(new SaidFailure(saidText("teams", "editor.errors.nameRequired"))),
      "Name is required",
      "Name ist erforderlich",
    ],
  ])("%s", async (_, said, en, de) => {
    expect(sayNow(said)).toBe(en);
    try {
      await switchLanguage(i18n, "de");
      expect(sayNow(said)).toBe(de);
    } finally {
      await switchLanguage(i18n, "en");
    }
  });

  it("a component that shows one says it again when the language changes", async () => {
    function Line({ said }: { said: Said }) {
      const say = useSay();
      return <p role="alert">{say(said)}</p>;
    }
    render(<Line said={saidFailure(new Failure("hud.invalid_zip", "invalid zip: x"))} />);
    expect(screen.getByRole("alert")).toHaveTextContent("The HUD package is not a valid .zip file.");
    try {
      await act(() => switchLanguage(i18n, "ru"));
      expect(screen.getByRole("alert")).toHaveTextContent("Пакет HUD не является корректным .zip-файлом.");
    } finally {
      await act(() => switchLanguage(i18n, "en"));
    }
    expect(screen.getByRole("alert")).toHaveTextContent("The HUD package is not a valid .zip file.");
  });
});

describe("failureFromBody", () => {
  it.each([
    [
      { error: "t", code: "replays.no_clip" },
      { code: "replays.no_clip", message: "t", values: {} },
    ],
    [
      { error: "t", code: "hud.too_large", values: { size: 120.5, max: "100", bad: { x: 1 } } },
      { code: "hud.too_large", message: "t", values: { size: "120.5", max: "100" } },
    ],
    [{ code: "hud.invalid_zip" }, { code: "hud.invalid_zip", message: "hud.invalid_zip", values: {} }],
  ])("%j", (body, want) => {
    const f = failureFromBody(body);
    expect(f).toBeInstanceOf(Failure);
    expect({ code: f?.code, message: f?.message, values: f?.values }).toEqual(want);
  });

  it.each([["text"], [{ error: "t" }], [{ error: "t", code: "" }], [{ code: 3 }], [null], [[1]]])(
    "%j carries no code",
    (body) => expect(failureFromBody(body)).toBeUndefined(),
  );
});

// A failure reaches the screen only through failureText: no screen turns an error into text
// itself. The error's own text may go to the app log (`alog`) and the console only.
describe("every failure a screen shows goes through failureText", () => {
  const SHOWS_RAW = /\berrStr\(|\berrorMessage\(|\.message\b|\bString\((e|err|error)\)/;
  // The account service's refusals are codes, said through their own tables; a confirm
  // question's message is a text of ours.
  const ALLOWED = /\balog\(|console\.|instanceof ApiError|confirm-message/;
  // Where the bracket library's texts are read to become codes.
  const MAPS_CODES = path.join("data", "brackets", "failures.ts");
  // A sentence kept in state stays in the language it was made in: state keeps a Said.
  const STORES_WORDS = /\bset(?!Timeout|Interval)[A-Z]\w*\(.*(\bfailureText\(|\bsayNow\(|\bt[cm]?\(|`\$\{)/;
  it("no screen keeps a finished sentence in its state", () => {
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) walk(p);
        else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name))
          fs.readFileSync(p, "utf8")
            .split("\n")
            .forEach((line, i) => {
              if (STORES_WORDS.test(line)) offenders.push(`${path.relative(root, p)}:${i + 1}: ${line.trim()}`);
            });
      }
    };
    for (const d of ["app", "data", "live", "ui"]) walk(path.join(root, d));
    expect(offenders).toEqual([]);
  });

  it("in app/, data/, live/ and ui/", () => {
    const offenders: string[] = [];
    const walk = (dir: string) => {
      for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
        const p = path.join(dir, e.name);
        if (e.isDirectory()) walk(p);
        else if (/\.tsx?$/.test(e.name) && !/\.test\.tsx?$/.test(e.name) && !p.endsWith(MAPS_CODES))
          fs.readFileSync(p, "utf8")
            .split("\n")
            .forEach((line, i) => {
              if (SHOWS_RAW.test(line) && !ALLOWED.test(line))
                offenders.push(`${path.relative(root, p)}:${i + 1}: ${line.trim()}`);
            });
      }
    };
    for (const d of ["app", "data", "live", "ui"]) walk(path.join(root, d));
    expect(offenders).toEqual([]);
  });
});
