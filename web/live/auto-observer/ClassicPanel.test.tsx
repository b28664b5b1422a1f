import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { renderScreen } from "../../test/renderScreen";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecar, Reply } from "../../test/fakeSidecar";
import { at, present } from "../../test/present";
import { CLASSIC_TUNING_KEY } from "./autoObserver.rules";
import { ClassicPanel } from "./ClassicPanel";

vi.mock("../../core/account/tokens", () => ({ readTokens: async () => null }));

const autospec = {
  switchMargin: 0.12,
  minHoldMs: 1500,
  switchConfirmFrames: 4,
  holdOverrideProbability: 0.85,
  combatLockMs: 1200,
  duelDistanceThreshold: 800,
  keep: "me",
};
const status = {
  modelLoaded: true,
  modelError: null,
  mirvConnected: true,
  switchesSent: 3,
  lastSwitchTarget: "kestrel",
  lastSwitchTs: Date.now() - 65_000,
};

function sidecar() {
  let settings = { enabled: false, autospec: { ...autospec } };
  return installFakeSidecar({
    "GET /aware/settings": () => settings,
    "GET /aware/status": () => status,
    "PUT /aware/settings": (body) => {
      const b = body as { enabled?: boolean; autospec?: object };
      settings = { ...settings, ...b, autospec: { ...settings.autospec, ...(b.autospec ?? {}) } };
      return settings;
    },
  });
}

beforeEach(() => window.localStorage.clear());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const sliderOf = (member: string) => document.querySelector<HTMLInputElement>(`input[data-member="${member}"]`)!;

describe("stored tuning on opening", () => {
  it.each([
    { name: "absent", stored: undefined, puts: [] },
    { name: "not JSON", stored: "{oops", puts: [] },
    { name: "JSON null", stored: "null", puts: [] },
    { name: "present", stored: JSON.stringify({ minHoldMs: 900 }), puts: [{ autospec: { minHoldMs: 900 } }] },
    {
      name: "present with an old enabled member, which is not restored",
      stored: JSON.stringify({ enabled: true, minHoldMs: 700 }),
      puts: [{ autospec: { minHoldMs: 700 } }],
    },
  ])("$name", async ({ stored, puts }) => {
    if (stored !== undefined) window.localStorage.setItem(CLASSIC_TUNING_KEY, stored);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const fake = sidecar();
    renderScreen(<ClassicPanel />);
    await screen.findByText("advanced.title");
    // Two more polls: the tuning goes back once per opening only.
    await act(() => vi.advanceTimersByTimeAsync(3100));
    expect(fake.count("GET /aware/settings")).toBeGreaterThanOrEqual(3);
    expect(fake.bodies("PUT /aware/settings")).toEqual(puts);
    expect(screen.getByText("state.off")).toBeTruthy();
  });
});

describe("the classic panel", () => {
  it("shows the status: watching, switches and the age of the last switch", async () => {
    sidecar();
    renderScreen(<ClassicPanel />);
    expect(await screen.findByText("kestrel")).toBeTruthy();
    expect(screen.getByTestId("stat-switches").textContent).toContain("3");
    expect(screen.getByTestId("stat-last").textContent).toContain("age.minutes");
    expect(screen.getByText("conn.on")).toBeTruthy();
  });

  it("a slider drag sends at most one change per 150 ms, the last position included, each with the whole tuning", async () => {
    const fake = sidecar();
    renderScreen(<ClassicPanel />);
    await screen.findByText("advanced.title");
    const slider = sliderOf("minHoldMs");
    // One drag, its moves within one instant: a busy machine may take longer than 150 ms over
    // the five renders, which would be two drags.
    vi.useFakeTimers({ toFake: ["Date"] });
    for (const v of [1550, 1600, 1650, 1700, 1750]) fireEvent.change(slider, { target: { value: String(v) } });
    vi.useRealTimers();
    await waitFor(() => expect(fake.bodies("PUT /aware/settings")).toHaveLength(2));
    await new Promise((r) => setTimeout(r, 250));
    const puts = fake.bodies("PUT /aware/settings") as { autospec: Record<string, unknown> }[];
    expect(puts.map((p) => p.autospec.minHoldMs)).toEqual([1550, 1750]);
    expect(at(puts, 1, "PUT").autospec).toEqual({ ...autospec, minHoldMs: 1750 });
    await waitFor(() => expect(slider.closest(".feature-row")!.textContent).toContain("1750 units.ms"));
    expect(JSON.parse(window.localStorage.getItem(CLASSIC_TUNING_KEY)!)).toMatchObject({ minHoldMs: 1750, keep: "me" });
  });

  // The cache orders what is shown: changes of the settings run one after another (one mutation
  // scope), so a reply can never overtake a newer one; and a change cancels the settings poll
  // still out, so a value read before it never lands after its reply.
  it("a second change waits for the first one's reply, so an older reply never lands after a newer one", async () => {
    const fake = sidecar();
    renderScreen(<ClassicPanel />);
    await screen.findByText("advanced.title");
    let releaseFirst!: () => void;
    const first = new Promise<void>((r) => (releaseFirst = r));
    const put = present(fake.routes["PUT /aware/settings"], "PUT /aware/settings route");
    let n = 0;
    fake.routes["PUT /aware/settings"] = async (body, url) => {
      const mine = n++;
      const reply = await put(body, url);
      if (mine === 0) await first;
      return reply;
    };
    fireEvent.change(sliderOf("minHoldMs"), { target: { value: "1550" } });
    await waitFor(() => expect(fake.count("PUT /aware/settings")).toBe(1));
    await new Promise((r) => setTimeout(r, 200));
    fireEvent.change(sliderOf("minHoldMs"), { target: { value: "2000" } });
    await new Promise((r) => setTimeout(r, 200));
    expect(fake.count("PUT /aware/settings")).toBe(1);
    await act(async () => releaseFirst());
    await waitFor(() => expect(fake.count("PUT /aware/settings")).toBe(2));
    await waitFor(() => expect(sliderOf("minHoldMs").closest(".feature-row")!.textContent).toContain("2000 units.ms"));
  });

  it("a poll still out when a change leaves is dropped, whenever it answers", async () => {
    const fake = sidecar();
    renderScreen(<ClassicPanel />);
    await screen.findByText("advanced.title");
    let releasePoll!: () => void;
    const held = new Promise<void>((r) => (releasePoll = r));
    const before = fake.count("GET /aware/settings");
    const get = present(fake.routes["GET /aware/settings"], "GET /aware/settings route");
    let n = 0;
    // The first poll from now on reads the old value and answers only after the change.
    fake.routes["GET /aware/settings"] = async (body, url) => {
      if (n++ > 0) return get(body, url);
      const old = { enabled: false, autospec: { ...autospec } };
      await held;
      return old;
    };
    await waitFor(() => expect(fake.count("GET /aware/settings")).toBe(before + 1), { timeout: 3000 });
    fireEvent.change(sliderOf("minHoldMs"), { target: { value: "2000" } });
    await waitFor(() => expect(sliderOf("minHoldMs").closest(".feature-row")!.textContent).toContain("2000 units.ms"));
    await act(async () => releasePoll());
    await new Promise((r) => setTimeout(r, 50));
    expect(sliderOf("minHoldMs").closest(".feature-row")!.textContent).toContain("2000 units.ms");
  });

  it("a refused enabling shows the failure; without sign-in the model cannot load", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const fake = sidecar();
    fake.routes["GET /aware/status"] = () => ({ ...status, modelLoaded: false });
    renderScreen(<ClassicPanel />);
    fireEvent.click(await screen.findByText("control.enable"));
    expect(await screen.findByText("Sign in to load the observer model.")).toBeTruthy();
    expect(fake.count("PUT /aware/settings")).toBe(0);

    fake.routes["GET /aware/status"] = () => status;
    fake.routes["PUT /aware/settings"] = () => new Reply(500, { error: "ignored" });
    await act(() => vi.advanceTimersByTimeAsync(1600));
    fireEvent.click(screen.getByText("control.enable"));
    expect(await screen.findByText("Something went wrong. The details are in the app log.")).toBeTruthy();
  });
});

describe("the model's failure", () => {
  it.each([
    { modelError: "not an observer model (bad magic)", modelErrorCode: "engine.model_invalid", want: /is damaged/ },
    { modelError: "no model loaded", modelErrorCode: "engine.no_model", want: /No observer model is loaded/ },
    { modelError: "disk said no", modelErrorCode: null, want: /Something went wrong/ },
  ])("$modelError is said through its code", async ({ modelError, modelErrorCode, want }) => {
    Object.assign(status, { modelError, modelErrorCode });
    try {
      sidecar();
      renderScreen(<ClassicPanel />);
      expect(await screen.findByText(want)).toBeInTheDocument();
      expect(screen.queryByText(modelError)).toBeNull();
    } finally {
      Object.assign(status, { modelError: null, modelErrorCode: null });
    }
  });
});
