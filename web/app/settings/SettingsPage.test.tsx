import { act, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeMokrel, type FakeMokrel } from "../../test/fake-mokrel";
import { storeHandlers } from "../../test/storeFake";
import { initI18n } from "../../core/i18n";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/query/queryClient";
import { ToastProvider } from "../../ui/toast";
import { SettingsPage } from "./SettingsPage";
import { HealthBanner } from "../shell/HealthBanner";
import { LanguageMenu } from "../shell/LanguageMenu";
import { setLanguage } from "../../core/i18n";

await initI18n();
// Each step of the screen is several bridge round trips: give waits room on a loaded machine.
configure({ asyncUtilTimeout: 5000 });

const cs2 = {
  installed: true,
  install_dir: "/steam/cs2",
  cfg_dir: "/steam/cs2/game/csgo/cfg",
  exe_path: "/steam/cs2/game/bin/win64/cs2.exe",
};
const installedStatus = {
  gsi_cfg_installed: true,
  gsi_cfg_path: "/steam/cs2/game/csgo/cfg/gamestate_integration_mokrel.cfg",
  mjs_installed: true,
  mjs_path: "/data/mirv/mokrel.mjs",
  script_cfg_installed: true,
  script_cfg_path: "/x/mokrel_mirv.cfg",
};

let fake: FakeMokrel;
let stored: Record<string, unknown>;
let userCfg: string;
let hlae: { installed: boolean; exe_path: string | null };
let requests: string[];

function setup() {
  stored = {};
  fake = installFakeMokrel({
    ...storeHandlers(stored),
    "plugin:app|version": () => "0.1.0",
    detect_steam: () => ({ installed: true, path: "/steam", libraries: [] }),
    detect_cs2: () => cs2,
    detect_hlae: () => hlae,
    installation_status: () => installedStatus,
    read_user_cfg: () => userCfg,
    write_user_cfg: (a) => void (userCfg = String(a?.content)),
    install_gsi_cfg: () => "/ok",
    install_mirv_mjs: () => "/ok",
    install_script_cfg: () => "/ok",
    append_app_log: () => null,
  });
}

/** The screen, with the shell's CS2-files banner and language menu beside it on the same cache. */
async function mount() {
  render(
    <QueryClientProvider client={makeQueryClient()}>
      <ToastProvider>
        <LanguageMenu />
        <HealthBanner />
        <SettingsPage />
      </ToastProvider>
    </QueryClientProvider>,
  );
  await screen.findByText("/steam/cs2");
  await waitFor(() => expect(fake.calls.some((c) => c.cmd === "read_user_cfg")).toBe(true));
}

beforeEach(() => {
  userCfg = "fps_max 0\nvolume 0.3\ncl_hud_color 3";
  hlae = { installed: true, exe_path: "/hlae/HLAE.exe" };
  requests = [];
  vi.stubGlobal("fetch", async (url: string, init?: RequestInit) => {
    requests.push(`${init?.method ?? "GET"} ${url}`);
    throw new TypeError("Load failed");
  });
  vi.spyOn(console, "info").mockImplementation(() => {});
  setup();
});
afterEach(() => vi.unstubAllGlobals());

const editor = () => screen.getByLabelText("mokrel_user.cfg") as HTMLTextAreaElement;
const gutter = () => editor().previousElementSibling!.children.length;
const writes = () => fake.calls.filter((c) => c.cmd === "write_user_cfg");

describe("commands editor", () => {
  it("saves with Ctrl+S only when changed, and numbers at least ten lines", async () => {
    await mount();
    await waitFor(() => expect(editor().value).toBe(userCfg));
    expect(screen.getByText("Saved")).toBeInTheDocument();
    expect(gutter()).toBe(10);

    fireEvent.keyDown(editor(), { key: "s", ctrlKey: true });
    expect(writes()).toEqual([]);

    fireEvent.change(editor(), { target: { value: Array.from({ length: 14 }, (_, i) => `bind ${i} x`).join("\n") } });
    expect(screen.getByText("Unsaved")).toBeInTheDocument();
    expect(gutter()).toBe(14);
    const ev = new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true, cancelable: true });
    await act(async () => void editor().dispatchEvent(ev));
    expect(ev.defaultPrevented).toBe(true);
    await screen.findByText("Commands saved");
    expect(writes().map((c) => c.args)).toEqual([{ cs2CfgDir: cs2.cfg_dir, content: userCfg }]);
    expect(screen.getByText("Saved")).toBeInTheDocument();
  });
});

describe("options", () => {
  it("stores whole ports within their limits, reverting other text, and offers to reinstall on a new port", async () => {
    await mount();
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    for (const bad of ["80", "70000", "99.5", ""]) {
      fireEvent.change(port, { target: { value: bad } });
      fireEvent.blur(port);
      expect(port.value).toBe("9940");
      // The field says what it takes.
      expect(within(port.parentElement!).getByRole("alert").textContent).toBe(
        `${bad || "—"} cannot be used: enter a whole number from 1024 to 65535. 9940 is kept.`,
      );
    }
    expect(stored).not.toHaveProperty("gsiPort");
    fireEvent.change(port, { target: { value: "9951" } });
    fireEvent.keyDown(port, { key: "Enter" });
    await waitFor(() => expect(stored.gsiPort).toBe(9951));
    // The sidecar's notice (its status refused in these tests) is an alert of its own.
    const offer = screen.getByText(
      "The installed files still use port 9940. Reinstall them for port 9951?",
    ).parentElement!;
    fireEvent.click(within(offer).getByText("Reinstall"));
    await screen.findByText("Reinstalled for port 9951");
    expect(fake.calls.filter((c) => c.cmd.startsWith("install_")).map((c) => [c.cmd, c.args])).toEqual([
      ["install_gsi_cfg", { cs2CfgDir: cs2.cfg_dir, port: 9951 }],
      ["install_mirv_mjs", { wsPort: 9951 }],
      ["install_script_cfg", { cs2CfgDir: cs2.cfg_dir }],
    ]);
    expect(screen.queryByText(/Reinstall them for port/)).toBeNull();
  });

  it("a port the settings file could not take goes back on screen, with no reinstall offered for it", async () => {
    await mount();
    fake.on("plugin:store|set", () => {
      throw new Error("write settings.json: No space left on device");
    });
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "9951" } });
    fireEvent.keyDown(port, { key: "Enter" });
    await screen.findByText(
      "The setting could not be saved and keeps its earlier value: Something went wrong. The details are in the app log.",
    );
    await waitFor(() => expect(port.value).toBe("9940"));
    expect(screen.queryByText(/Reinstall them for port/)).toBeNull();
    expect(fake.calls.filter((c) => c.cmd.startsWith("install_"))).toEqual([]);
  });

  it("refuses the memory reader's port with the reason, and says what keeps the sidecar from listening", async () => {
    fake.on("sidecar_state", () => ({ running: false, failures: 3, retryInMs: 1800, cannotListen: true }));
    await mount();
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "9941" } });
    fireEvent.keyDown(port, { key: "Enter" });
    expect(screen.getByTestId("port-refused")).toHaveTextContent(
      "Port 9941 is the memory reader's own: the sidecar cannot listen there for the game state too.",
    );
    expect(port.value).toBe("9940");
    expect(stored).not.toHaveProperty("gsiPort");
    expect(fake.calls.some((c) => c.cmd === "move_sidecar_port")).toBe(false);
    const notice = await screen.findByTestId("sidecar-notice");
    expect(notice).toHaveTextContent("The sidecar cannot listen on port 9940 or on the memory reader's port.");
    expect(notice).toHaveTextContent("Next try in 2 s.");
  });

  it("stores a port typed and left for another window (Alt-Tab), which does not blur the field", async () => {
    await mount();
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    port.focus();
    fireEvent.change(port, { target: { value: "9951" } });
    act(() => void window.dispatchEvent(new Event("blur")));
    await waitFor(() => expect(stored.gsiPort).toBe(9951));
  });

  it("adds map names trimmed and lower-cased at the end, once", async () => {
    await mount();
    const field = screen.getByPlaceholderText("de_...");
    fireEvent.change(field, { target: { value: "  DE_Vertigo " } });
    fireEvent.keyDown(field, { key: "Enter" });
    await waitFor(() => expect((stored.activeMaps as string[]).at(-1)).toBe("de_vertigo"));
    fireEvent.change(field, { target: { value: "de_dust2" } });
    fireEvent.click(screen.getByText("Add"));
    expect((field as HTMLInputElement).value).toBe("");
    expect(stored.activeMaps).toHaveLength(9);
    fireEvent.click(screen.getByLabelText("Remove de_dust2"));
    await waitFor(() => expect(stored.activeMaps).not.toContain("de_dust2"));
  });

  it("stores the classic engine even with the sidecar down, after asking it to stop the ao2 engine", async () => {
    await mount();
    fireEvent.click(screen.getByText("Vuve Vedirovi 2 (recommended)"));
    fireEvent.click(await screen.findByText("Classic (GSI)"));
    await waitFor(() => expect(stored.observerEngine).toBe("classic"));
    expect(requests.filter((r) => !r.endsWith("/status"))).toEqual(["PUT http://127.0.0.1:9940/ao2/settings"]);
  });
});

describe("what the screen shares with the shell", () => {
  // Which of the three files the cfg folder holds; the installs put them there.
  function files(start: { gsi: boolean; mjs: boolean; script: boolean }) {
    const on = { ...start };
    fake.on("installation_status", () => ({
      ...installedStatus,
      gsi_cfg_installed: on.gsi,
      mjs_installed: on.mjs,
      script_cfg_installed: on.script,
    }));
    fake.on("install_gsi_cfg", () => void (on.gsi = true));
    fake.on("install_mirv_mjs", () => void (on.mjs = true));
    fake.on("install_script_cfg", () => void (on.script = true));
  }
  const badges = () => [...document.querySelectorAll(".settings-badge")].slice(3, 6).map((b) => b.textContent);
  const banner = () => document.querySelector(".banner-text")?.textContent ?? null;

  it("an install on the screen takes the banner away", async () => {
    files({ gsi: false, mjs: true, script: true });
    await mount();
    await waitFor(() => expect(banner()).toMatch(/GSI config\./));
    fireEvent.click(screen.getByText("Install", { selector: "[data-action='install-gsi']" }));
    await waitFor(() => expect(banner()).toBeNull());
    expect(badges()).toEqual(["Detected", "Detected", "Detected"]);
  });

  it("a failed install reads as a failure, with the reason", async () => {
    files({ gsi: false, mjs: true, script: true });
    fake.on("install_gsi_cfg", () => {
      throw new Error("Operation not permitted");
    });
    await mount();
    fireEvent.click(screen.getByText("Install", { selector: "[data-action='install-gsi']" }));
    // An uncoded refusal is said by the generic sentence; its text goes to the log.
    await screen.findByText("Could not install the GSI cfg: Something went wrong. The details are in the app log.");
    expect(screen.queryByText(/GSI cfg installed/)).toBeNull();
  });

  it("Fix now on the banner shows the files installed here, and a new port then offers the reinstall", async () => {
    files({ gsi: false, mjs: false, script: false });
    await mount();
    await waitFor(() => expect(badges()).toEqual(["Missing", "Missing", "Missing"]));
    fireEvent.click(screen.getByRole("button", { name: "Fix now" }));
    await waitFor(() => expect(badges()).toEqual(["Detected", "Detected", "Detected"]));
    expect(banner()).toBeNull();
    const port = screen.getByLabelText("Port") as HTMLInputElement;
    fireEvent.change(port, { target: { value: "9942" } });
    fireEvent.keyDown(port, { key: "Enter" });
    expect(
      await screen.findByText("The installed files still use port 9940. Reinstall them for port 9942?"),
    ).toBeInTheDocument();
  });

  it("the language select follows a switch from the top bar", async () => {
    await setLanguage("en");
    await mount();
    const select = () =>
      screen
        .getAllByRole("button")
        .find((b) => b.closest(".settings-screen") && /English|Deutsch/.test(b.textContent ?? ""));
    expect(select()?.textContent).toContain("English");
    fireEvent.click(screen.getByRole("button", { name: "Language" }));
    fireEvent.click(screen.getByRole("menuitemradio", { name: /Deutsch/ }));
    await waitFor(() => expect(select()?.textContent).toContain("Deutsch"));
    await setLanguage("en");
  });
});

describe("test launch", () => {
  it("is disabled without HLAE", async () => {
    hlae = { installed: false, exe_path: null };
    await mount();
    expect(screen.getByText("Launch", { selector: "button" })).toBeDisabled();
  });

  it("shows the launch module's refusal under the action's label", async () => {
    await mount();
    // HLAE is gone by the time the launch detects again.
    hlae = { installed: false, exe_path: null };
    fireEvent.click(screen.getByText("Launch", { selector: "button" }));
    await screen.findByText("Could not launch CS2: HLAE not found — set its path in Settings first.");
  });
});
