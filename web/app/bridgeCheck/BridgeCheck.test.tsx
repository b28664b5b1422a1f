import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { BridgeCheck, HOTKEY_EVENTS } from "./BridgeCheck";
import { installFakeMokrel } from "../../test/fake-mokrel";

describe("bridge round-trip page", () => {
  it("shows gsi_port's reply and counts each hotkey event", async () => {
    vi.spyOn(console, "info").mockImplementation(() => {});
    const fake = installFakeMokrel({ gsi_port: () => 9940, "plugin:app|version": () => "1.1.1", append_app_log: () => null });
    render(<BridgeCheck />);
    expect(await screen.findByText("1.1.1")).toHaveAttribute("data-testid", "app-version");
    expect(fake.calls.find((c) => c.cmd === "append_app_log")?.args?.line).toMatch(/\[boot\] mokrel app v1\.1\.1$/);
    expect(await screen.findByText("9940")).toHaveAttribute("data-testid", "gsi-port");
    expect(await screen.findByText("ready")).toHaveAttribute("data-testid", "listeners-ready");
    act(() => {
      fake.emit("mokrel:toggle-swap-sides");
      fake.emit("mokrel:toggle-swap-sides");
      fake.emit("mokrel:replays-stop");
    });
    expect(screen.getByTestId("hotkey-mokrel:toggle-swap-sides")).toHaveTextContent("2");
    expect(screen.getByTestId("hotkey-mokrel:replays-play")).toHaveTextContent("0");
    expect(screen.getByTestId("hotkey-mokrel:replays-stop")).toHaveTextContent("1");
  });

  it("shows the error text and stops listening when it goes away", async () => {
    const fake = installFakeMokrel();
    const { unmount } = render(<BridgeCheck />);
    expect(await screen.findByTestId("gsi-port-error")).toHaveTextContent("unknown command: gsi_port");
    await screen.findByText("ready");
    unmount();
    for (const e of HOTKEY_EVENTS) expect(fake.listeners(e)).toBe(0);
  });

  it("removes a listener whose registration finishes after unmount", async () => {
    const fake = installFakeMokrel({ gsi_port: () => 1 });
    const { unmount } = render(<BridgeCheck />);
    unmount();
    await act(async () => {});
    for (const e of HOTKEY_EVENTS) expect(fake.listeners(e)).toBe(0);
  });
});
