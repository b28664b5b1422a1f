import { fireEvent, screen, waitFor } from "@testing-library/react";
import { renderScreen } from "../../test/renderScreen";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecar } from "../../test/fakeSidecar";
import { XRAY_COPY_KEY } from "./xray.rules";
import { XrayPage } from "./XrayPage";

const usage = vi.hoisted(() => [] as string[]);
vi.mock("../../core/analytics", () => ({ trackEvent: (name: string) => usage.push(name) }));

function sidecar() {
  let settings: Record<string, unknown> = {
    enabled: true,
    followHud: null,
    ctColor: "#5d9cec",
    tColor: "#f2b84e",
    smokes: false,
    lastAppliedAt: 1,
  };
  return installFakeSidecar({
    "GET /xray/settings": () => settings,
    "PUT /xray/settings": (patch) =>
      (settings = { ...settings, ...(patch as object), lastAppliedAt: 2, effective: { fromHud: "" } }),
    "GET /status": () => ({ service: "tavrel", port: 9940, mirv: { connected: false } }),
  });
}

beforeEach(() => {
  window.localStorage.clear();
  usage.length = 0;
});
afterEach(() => vi.unstubAllGlobals());

describe("x-ray", () => {
  it.each([
    { name: "no stored copy: the first request is the GET", stored: null, first: [] },
    {
      name: "a stored copy goes back whole, less enabled, before the first GET",
      stored: '{"enabled":false,"ctColor":"#112233","smokes":true}',
      first: [{ ctColor: "#112233", smokes: true }],
    },
  ])("$name", async ({ stored, first }) => {
    if (stored) window.localStorage.setItem(XRAY_COPY_KEY, stored);
    const fake = sidecar();
    renderScreen(<XrayPage />);
    await screen.findByText("colors.title");
    const keys = fake.calls.map((c) => c.key).filter((k) => k.endsWith("/xray/settings"));
    expect(keys[0]).toBe(first.length ? "PUT /xray/settings" : "GET /xray/settings");
    expect(fake.bodies("PUT /xray/settings")).toEqual(first);
    // A hand-over is not a change: nothing is stored from it and no usage event is sent.
    expect(window.localStorage.getItem(XRAY_COPY_KEY)).toBe(stored);
    expect(usage).toEqual([]);
  });

  it("sends the manual and colour payloads, shows the bridge note, keeps the copy without enabled, counts one usage", async () => {
    const fake = sidecar();
    renderScreen(<XrayPage />);
    expect(await screen.findByText("state.noBridge")).toBeTruthy();
    expect(screen.getByTestId("xray-ct-hex").textContent).toBe("#5D9CEC");
    expect(screen.getByText("colors.noHuds")).toBeTruthy();
    expect((screen.getByText("colors.follow") as HTMLButtonElement).disabled).toBe(true);

    fireEvent.click(screen.getByText("colors.manual"));
    await waitFor(() => expect(fake.bodies("PUT /xray/settings")).toEqual([{ followHud: null }]));
    fireEvent.click(document.querySelector('[data-side="t"] .cpick-trigger')!);
    fireEvent.click(await screen.findByLabelText("#ef4444"));
    await waitFor(() =>
      expect(fake.bodies("PUT /xray/settings")).toEqual([{ followHud: null }, { tColor: "#EF4444" }]),
    );
    await waitFor(() => expect(screen.getByTestId("xray-t-hex").textContent).toBe("#EF4444"));
    expect(JSON.parse(window.localStorage.getItem(XRAY_COPY_KEY)!)).toEqual({
      followHud: null,
      ctColor: "#5d9cec",
      tColor: "#EF4444",
      smokes: false,
    });
    expect(usage).toEqual(["xray_used"]);
  });
});
