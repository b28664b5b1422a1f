import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { ToastProvider } from "../../ui/toast";
import { at } from "../../test/present";
import type { ReplaysClip, ReplaysStatus } from "./replaysApi";
import { TIMING_RESET } from "./replays.rules";
import { ReplaysWizard } from "./ReplaysWizard";
import { ReplaysHome } from "./ReplaysHome";

beforeAll(async () => {
  await initI18n();
});
afterEach(() => vi.unstubAllGlobals());

function status(over: Partial<ReplaysStatus> = {}, settings: Partial<ReplaysStatus["settings"]> = {}): ReplaysStatus {
  return {
    settings: {
      setupDone: true,
      enabled: true,
      pcs: 1,
      role: "main",
      output: "obs",
      obs: { host: "", port: 4455, password: "" },
      vmix: { host: "127.0.0.1", port: 8088, password: "", mainTab: 1, archiveTab: 2 },
      timings: { ...TIMING_RESET },
      cstvDelayMs: 0,
      peer: null,
      ...settings,
    },
    obs: { connected: false, error: "no address set", version: "", replayBuffer: false, sceneReady: false },
    vmix: { connected: true, error: null, edition: "4K", version: "27.0.0.49", replayInput: 1 },
    mirvConnected: true,
    playing: null,
    clips: [],
    following: null,
    ...over,
  };
}

// A sidecar that answers each path with the given status and body, recording the requests.
function sidecar(answers: Record<string, [number, unknown]>) {
  const calls: { method: string; path: string; body?: string }[] = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      const path = url.replace("http://127.0.0.1:9940/replays", "");
      calls.push({ method: init.method ?? "GET", path, body: init.body as string | undefined });
      const [code, body] = answers[path] ?? [200, {}];
      return new Response(JSON.stringify(body), { status: code });
    }),
  );
  return calls;
}

const clip = (over: Partial<ReplaysClip>): ReplaysClip => ({
  id: "c1",
  round: 3,
  status: "ready",
  score: 20,
  label: "kill · kestrel → vortex · ak47",
  side: "T",
  lengthMs: 3000,
  ...over,
});

describe("the wizard", () => {
  it("keeps Continue off until OBS is connected, its buffer runs and the scene exists", () => {
    const { rerender } = render(<ReplaysWizard status={status()} refresh={async () => {}} onFinish={() => {}} />);
    const next = () => screen.getByRole("button", { name: /Continue/ });
    expect(next()).toBeDisabled();
    expect(screen.getByRole("button", { name: "Turn on" })).toBeDisabled();
    expect(screen.getByRole("button", { name: "Create" })).toBeDisabled();
    expect(screen.getByText("no address set")).toBeInTheDocument();
    const ready = status({
      obs: { connected: true, error: null, version: "5.4.2", replayBuffer: true, sceneReady: false },
    });
    rerender(<ReplaysWizard status={ready} refresh={async () => {}} onFinish={() => {}} />);
    expect(next()).toBeDisabled();
    rerender(
      <ReplaysWizard
        status={{ ...ready, obs: { ...ready.obs, sceneReady: true } }}
        refresh={async () => {}}
        onFinish={() => {}}
      />,
    );
    expect(next()).toBeEnabled();
    expect(screen.getByText("Connected · OBS WebSocket 5.4.2")).toBeInTheDocument();
  });

  it("sends the connection as typed, shows a refusal and keeps what the operator typed", async () => {
    const calls = sidecar({
      "/settings": [400, { error: "obs.port: a whole number from 1 to 65535", code: "replays.settings_invalid" }],
    });
    render(<ReplaysWizard status={status()} refresh={async () => {}} onFinish={() => {}} />);
    fireEvent.change(screen.getByLabelText("Address"), { target: { value: "  10.0.0.4 " } });
    fireEvent.change(screen.getByLabelText("Port"), { target: { value: "9a9999" } });
    expect(screen.getByLabelText("Port")).toHaveValue("99999");
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "pw" } });
    fireEvent.click(screen.getByRole("button", { name: "Connect" }));
    await screen.findByText("The replay settings were refused: a value is out of range.");
    expect(JSON.parse(at(calls, 0, "call").body!)).toEqual({ obs: { host: "10.0.0.4", port: 99999, password: "pw" } });
    expect(screen.getByLabelText("Address")).toHaveValue("10.0.0.4");
  });

  it("speaks of vMix for vMix, steps its tabs within 1 to 20 and shows a failed search as none found", async () => {
    const s = status(
      { vmix: { connected: false, error: "no address set", replayInput: null } },
      { output: "vmix", vmix: { host: "", port: 8088, password: "", mainTab: 20, archiveTab: 1 } },
    );
    const calls = sidecar({ "/vmix/find": [500, {}] });
    render(<ReplaysWizard status={s} refresh={async () => {}} onFinish={() => {}} />);
    expect(screen.getByRole("heading", { name: "Connect vMix" })).toBeInTheDocument();
    expect(screen.queryByText(/OBS/)).toBeNull();
    fireEvent.click(at(screen.getAllByRole("button", { name: "+" }), 0, "+ button"));
    fireEvent.click(at(screen.getAllByRole("button", { name: "−" }), 1, "− button"));
    await waitFor(() => expect(calls.length).toBe(2));
    expect(calls.map((c) => JSON.parse(c.body!).vmix)).toEqual([
      { host: "", port: 8088, password: "", mainTab: 20, archiveTab: 1 },
      { host: "", port: 8088, password: "", mainTab: 20, archiveTab: 1 },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Find vMix" }));
    await screen.findByText("No vMix found on this network.");
  });
});

describe("the home", () => {
  it.each<[string, ReplaysClip[], boolean]>([
    ["no clips", [], false],
    [
      "only clips still recording or missed",
      [clip({ status: "recording" }), clip({ id: "c2", status: "missed" })],
      false,
    ],
    ["a ready clip", [clip({})], true],
  ])("Play last round with %s", (_n, clips, playable) => {
    render(
      <ToastProvider>
        <ReplaysHome
          status={status({ clips }, { obs: { host: "127.0.0.1", port: 4455, password: "" } })}
          refresh={async () => {}}
          onSetup={() => {}}
        />
      </ToastProvider>,
    );
    const play = screen.getByRole("button", { name: /Play last round/ });
    expect(play.hasAttribute("disabled")).toBe(!playable);
    const why = screen.queryByTestId("play-last-why");
    if (playable) expect(why).toBeNull();
    else expect(why).toHaveTextContent("No clip is ready to play yet");
  });

  it("one PC with vMix plays nothing itself: rows say in vMix, a failure beats on air", () => {
    const s = status(
      {
        playing: { clipId: "c2" },
        clips: [
          clip({ id: "c1" }),
          clip({ id: "c2", status: "failed", error: "vMix not connected" }),
          clip({ id: "c3", round: 4, status: "missed" }),
        ],
      },
      { output: "vmix" },
    );
    render(
      <ToastProvider>
        <ReplaysHome status={s} refresh={async () => {}} onSetup={() => {}} />
      </ToastProvider>,
    );
    expect(screen.queryByRole("button", { name: /Play last round/ })).toBeNull();
    expect(screen.queryByRole("button", { name: /Stop/ })).toBeNull();
    expect(screen.queryByText(/Alt\+Shift\+R/)).toBeNull();
    expect([...document.querySelectorAll(".rp-clip")].map((e) => e.getAttribute("data-end"))).toEqual([
      "missed",
      "inVmix",
      "failed",
    ]);
    expect(screen.getByText("vMix")).toBeInTheDocument(); // the pill names the output
    fireEvent.click(screen.getByRole("button", { name: "Timings" }));
    expect([...document.querySelectorAll("[data-timing]")].map((e) => e.getAttribute("data-timing"))).toEqual([
      "preRollMs",
      "postRollMs",
      "joinWindowMs",
    ]);
    expect(screen.getByText(/With one PC the clip is saved/)).toBeInTheDocument();
  });

  it("tells a failed play and stop instead of staying silent", async () => {
    sidecar({
      "/play/c1": [409, { error: "the “mokrel Replay” scene is missing in OBS", code: "replays.scene_missing" }],
      "/stop": [503, "down"],
    });
    const refresh = vi.fn(async () => {});
    const s = status({ playing: { clipId: "c9" }, clips: [clip({})] });
    render(
      <ToastProvider>
        <ReplaysHome status={s} refresh={refresh} onSetup={() => {}} />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Play" }));
    await screen.findByText("The “mokrel Replay” scene is missing in OBS. Create it in the replay setup.");
    fireEvent.click(screen.getByRole("button", { name: "Stop" }));
    await screen.findByText("Something went wrong. The details are in the app log.");
    expect(refresh).not.toHaveBeenCalled();
  });

  it("a replay observer follows the camera and sees no list, timings nor clear", () => {
    const s = status(
      { following: { name: "kestrel", at: Date.now() - 4000 }, clips: [clip({})], link: { connected: false } },
      { pcs: 2, role: "replay" },
    );
    render(
      <ToastProvider>
        <ReplaysHome status={s} refresh={async () => {}} onSetup={() => {}} />
      </ToastProvider>,
    );
    expect(screen.getByText("kestrel")).toBeInTheDocument();
    expect(screen.getByText("4 s ago")).toBeInTheDocument();
    expect(screen.getByText("Main observer not connected")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Timings" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Clear" })).toBeNull();
    expect(document.querySelector(".rp-clip")).toBeNull();
  });
});
