import { fireEvent, screen, waitFor } from "@testing-library/react";
import { renderScreen } from "../../test/renderScreen";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecar, Reply } from "../../test/fakeSidecar";
import { ToastProvider } from "../../ui/toast";
import { AO2_RULES_KEY } from "./autoObserver.rules";
import { Ao2Panel } from "./Ao2Panel";

const account = vi.hoisted(() => ({ model: 200 as number, usage: [] as string[] }));
vi.mock("../../core/account/tokens", () => ({ readTokens: async () => ({ accessToken: "a", refreshToken: "r" }) }));
vi.mock("../../core/account/api", () => ({
  apiFetch: async () =>
    account.model === 200
      ? new Response(new Uint8Array([1, 2]))
      : new Response(JSON.stringify({ error: "model_not_found" }), { status: account.model }),
  apiJson: async () => [],
}));
vi.mock("../../core/analytics", () => ({ trackEvent: (n: string) => account.usage.push(n) }));

const probs = Array.from({ length: 9 }, (_, i) => ({ name: `p${i}`, p: i / 10, alive: i !== 8, side: i % 2 ? 3 : 2 }));
// Made when the status is read, so the newest cut is "just now" however slowly the test runs.
const cuts = () => Array.from({ length: 12 }, (_, i) => ({ name: `p${i % 9}`, p: 0.666, at: Date.now() - i * 1000 }));

function sidecar({ classicOn = true } = {}) {
  let settings = {
    enabled: false,
    mapsDir: "",
    sightLock: true,
    avoidSmokes: true,
    duelLock: true,
    deathHold: 0.9,
    avoidKiller: true,
    pace: "normal",
  };
  let classic = { enabled: classicOn, autospec: {} };
  let modelLoaded = false;
  return installFakeSidecar({
    "GET /ao2/settings": () => settings,
    "PUT /ao2/settings": (b) => (settings = { ...settings, ...(b as object) }),
    "GET /ao2/status": () => ({
      modelLoaded,
      modelError: null,
      error: null,
      dll: { connected: true, gameBuild: 14108, offsetsBuild: 14100, error: null },
      mirvConnected: true,
      blockedByAware: settings.enabled && classic.enabled,
      eventsMissing: false,
      target: settings.enabled ? { name: "p8" } : null,
      switchesSent: 4,
      cuts: settings.enabled ? cuts() : [],
      map: "de_mirage",
      visibility: true,
      geometry: "ready",
      probs: settings.enabled ? probs : [],
      latencyMs: 3,
    }),
    "POST /ao2/load": () => ((modelLoaded = true), { ok: true }),
    "GET /aware/settings": () => classic,
    "PUT /aware/settings": (b) => (classic = { ...classic, ...(b as object) }),
  });
}

const mount = () =>
  renderScreen(
    <ToastProvider>
      <Ao2Panel />
    </ToastProvider>,
  );

beforeEach(() => {
  window.localStorage.clear();
  account.model = 200;
  account.usage.length = 0;
});
afterEach(() => vi.unstubAllGlobals());

describe("the ao2 panel", () => {
  it("opens with the stored rules only; enabling loads the model, turns classic off first, then shows five cards and eight chips", async () => {
    window.localStorage.setItem(AO2_RULES_KEY, JSON.stringify({ enabled: true, pace: "fast" }));
    const fake = sidecar();
    mount();
    await screen.findByText("rules.title");
    expect(fake.bodies("PUT /ao2/settings")[0]).toEqual({ pace: "fast" });
    expect(screen.getByText("connections.probeBuild")).toBeTruthy();

    fireEvent.click(screen.getByText("control.enable"));
    expect(await screen.findByText("toasts.classicOff")).toBeTruthy();
    await waitFor(() => expect(document.querySelectorAll("[data-testid=ao2-card]")).toHaveLength(5));
    const order = fake.calls.map((c) => c.key).filter((k) => k.startsWith("PUT") || k.startsWith("POST"));
    expect(order.slice(1)).toEqual(["POST /ao2/load", "PUT /aware/settings", "PUT /ao2/settings"]);
    expect(fake.bodies("PUT /aware/settings")).toEqual([{ enabled: false }]);
    expect(account.usage).toEqual(["auto_observer2_enable"]);
    const names = [...document.querySelectorAll(".ao2-player-name")].map((e) => e.textContent);
    expect(names).toEqual(["p8", "p7", "p6", "p5", "p4"]);
    const first = document.querySelector("[data-testid=ao2-card]")!;
    expect(first.className).toContain("on");
    expect(first.className).toContain("dead");
    expect(document.querySelectorAll("[data-testid=ao2-cut]")).toHaveLength(8);
    expect(document.querySelector("[data-testid=ao2-cut]")!.textContent).toBe("p0 67% age.justNow");
    expect(JSON.parse(window.localStorage.getItem(AO2_RULES_KEY)!)).toEqual({
      sightLock: true,
      avoidSmokes: true,
      duelLock: true,
      deathHold: 0.9,
      avoidKiller: true,
      pace: "fast",
    });
  });

  it("a model the account service does not have yet: the not-available text, no usage event, the engine stays off", async () => {
    account.model = 404;
    const fake = sidecar({ classicOn: false });
    mount();
    fireEvent.click(await screen.findByText("control.enable"));
    expect(await screen.findByText("errors.noModel")).toBeTruthy();
    expect(fake.count("PUT /aware/settings")).toBe(0);
    expect(fake.bodies("PUT /ao2/settings").filter((b) => (b as { enabled?: boolean }).enabled)).toEqual([]);
    expect(account.usage).toEqual([]);
    expect(screen.queryByText("toasts.classicOff")).toBeNull();
  });

  it("a refused rule change shows the sidecar's error", async () => {
    const fake = sidecar({ classicOn: false });
    fake.routes["PUT /ao2/settings"] = () =>
      new Reply(400, {
        error: "ao2.pace: one of calm, normal, fast",
        code: "engine.setting_invalid",
        values: { setting: "ao2.pace" },
      });
    mount();
    fireEvent.click(await screen.findByTestId("rule-duelLock"));
    expect(
      await screen.findByText("The observer setting ao2.pace was refused: the value is out of range."),
    ).toBeTruthy();
  });

  // The reader's state names why its file cannot be taken: another mokrel holds it, or the
  // program folder cannot be written (its lock file named).
  it.each([
    {
      why: "another mokrel of this program folder holds it",
      dll: {
        error:
          "another tavrel started from this program folder holds the memory reader's offsets /opt/lib/plovik.offsets",
        errorCode: "engine.reader_in_use",
        errorValues: { path: "/opt/lib/plovik.offsets" },
      },
      said: "Another mokrel started from this program folder is using the memory reader. Close it to use the memory reader here.",
    },
    {
      why: "its folder cannot be written",
      dll: {
        error: "cannot lock /opt/lib/plovik.offsets.lock: Read-only file system",
        errorCode: "disk.not_writable",
        errorValues: { file: "/opt/lib/plovik.offsets.lock" },
      },
      said: "/opt/lib/plovik.offsets.lock couldn’t be saved: its folder can’t be written to (read-only or no permission).",
    },
  ])("a memory reader whose file $why is said in the operator's words", async ({ dll, said }) => {
    const fake = sidecar({ classicOn: false });
    const status = fake.routes["GET /ao2/status"]!;
    fake.routes["GET /ao2/status"] = (b, url) => ({
      ...(status(b, url) as object),
      dll: { connected: false, ...dll },
    });
    mount();
    expect(await screen.findByText(said)).toBeTruthy();
  });
});
