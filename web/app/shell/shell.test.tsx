import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ConfirmHost } from "./ConfirmHost";
import { UpdateBanner, type UpdateOps } from "./UpdateBanner";
import { HealthBanner, type HealthOps } from "./HealthBanner";
import { LanguageMenu } from "./LanguageMenu";
import { RoleName } from "../../ui/RoleName";
import { createSwapToggle, postSidecar } from "../../core/hotkeys";
import { confirmAction } from "../../core/confirmDialog";
import { currentLanguage, initI18n, setLanguage } from "../../core/i18n";
import { listenAll } from "../../core/native/useNativeEvents";
import type { UpdateFound } from "../../core/updater";
import type { InstallationStatus } from "../../core/native/game";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { storeHandlers } from "../../test/storeFake";
import { ToastProvider } from "../../ui/toast";
import { createMemoryHistory, createRootRoute, createRouter, RouterProvider } from "@tanstack/react-router";
import type { ReactNode } from "react";
import { QueryClientProvider } from "@tanstack/react-query";
import { makeQueryClient } from "../../core/query/queryClient";

/** Renders `ui` as the page of a one-route router (links need one). */
function inRouter(ui: ReactNode) {
  const router = createRouter({
    routeTree: createRootRoute({ component: () => <>{ui}</> }),
    history: createMemoryHistory(),
  });
  return render(<RouterProvider router={router} />);
}

/** `ui` over a query cache of its own. */
const withCache = (ui: ReactNode) => <QueryClientProvider client={makeQueryClient()}>{ui}</QueryClientProvider>;

beforeAll(async () => {
  await initI18n();
});
beforeEach(() => {
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => vi.restoreAllMocks());

describe("confirm host", () => {
  it("queues a second request until the first is answered", async () => {
    render(<ConfirmHost />);
    const first = confirmAction("Delete HUD demo?\nIts files go too.", "Delete HUD");
    const second = confirmAction("Delete player s1mple?");
    expect(await screen.findByText("Delete HUD")).toBeInTheDocument();
    expect(screen.getByText(/Its files go too/).textContent).toBe("Delete HUD demo?\nIts files go too.");
    expect(screen.queryByText("Delete player s1mple?")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Confirm" }));
    await expect(first).resolves.toBe(true);
    expect(await screen.findByText("Delete player s1mple?")).toBeInTheDocument();
    expect(screen.getByText("Are you sure?")).toBeInTheDocument();
    await act(() => setLanguage("de"));
    expect(screen.getByText("Bist du sicher?")).toBeInTheDocument();
    await act(() => setLanguage("en"));
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await expect(second).resolves.toBe(false);
    await waitFor(() => expect(document.querySelector(".confirm-modal")).toBeNull());
  });

  it.each<{ name: string; act: () => void; want: boolean | "open" }>([
    { name: "Enter answers yes", act: () => fireEvent.keyDown(document.activeElement!, { key: "Enter" }), want: true },
    { name: "Escape answers no", act: () => fireEvent.keyDown(window, { key: "Escape" }), want: false },
    {
      name: "a click on the backdrop answers no",
      act: () => fireEvent.mouseDown(document.querySelector(".confirm-backdrop")!),
      want: false,
    },
    { name: "a click inside does nothing", act: () => fireEvent.mouseDown(screen.getByText("Sure?")), want: "open" },
  ])("$name", async ({ act: press, want }) => {
    render(<ConfirmHost />);
    let answer: boolean | "open" = "open";
    void confirmAction("Sure?", "Delete").then((a) => (answer = a));
    await screen.findByText("Sure?");
    // The dialog's own effects (its Escape layer among them) run before the key comes.
    await act(async () => {});
    press();
    await act(async () => {});
    expect(answer).toBe(want);
  });

  it("unmounting answers every waiting request no", async () => {
    const { unmount } = render(<ConfirmHost />);
    const a = confirmAction("a");
    const b = confirmAction("b");
    await screen.findByText("a");
    unmount();
    await expect(Promise.all([a, b])).resolves.toEqual([false, false]);
  });
});

describe("hotkeys", () => {
  it("two quick swap-sides presses flip twice, back to the first value", async () => {
    let stored = false;
    const writes: boolean[] = [];
    const toggle = createSwapToggle({
      getSettings: async () => ({ activeMatchSwapSides: stored }),
      setSetting: async (_k, v) => {
        await new Promise((r) => setTimeout(r, 5));
        writes.push(v);
        stored = v;
      },
      changed: () => {},
    });
    await Promise.all([toggle(), toggle()]);
    expect(writes).toEqual([true, false]);
    expect(stored).toBe(false);
  });

  it("a failing toggle leaves the setting and writes the console line; the next one works", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    let stored = true;
    let fail = true;
    const toggle = createSwapToggle({
      getSettings: async () => ({ activeMatchSwapSides: stored }),
      setSetting: async (_k, v) => {
        if (fail) throw "write settings.json: read-only file system";
        stored = v;
      },
      changed: () => {},
    });
    await toggle();
    expect(stored).toBe(true);
    expect(warn).toHaveBeenCalledWith(
      "[hotkey] swap-sides toggle failed",
      "write settings.json: read-only file system",
    );
    fail = false;
    await toggle();
    expect(stored).toBe(false);
  });

  it("a replay hotkey posts once, without a body or headers, and ignores failures", async () => {
    const send = vi.fn(() => Promise.reject(new TypeError("Failed to fetch")));
    postSidecar("/replays/play-last", send as unknown as typeof fetch);
    postSidecar("/replays/stop", send as unknown as typeof fetch);
    expect(send.mock.calls).toEqual([
      ["http://127.0.0.1:9940/replays/play-last", { method: "POST" }],
      ["http://127.0.0.1:9940/replays/stop", { method: "POST" }],
    ]);
  });

  it("listeners are removed on stop, also those whose registration completes afterwards", async () => {
    const fake = installFakeMokrel();
    const seen: string[] = [];
    const stop = listenAll({
      "mokrel:replays-play": () => seen.push("play"),
      "mokrel:replays-stop": () => seen.push("stop"),
    });
    // Stopped before the registrations have resolved.
    stop();
    await act(async () => {});
    fake.emit("mokrel:replays-play");
    expect([fake.listeners("mokrel:replays-play"), fake.listeners("mokrel:replays-stop"), seen.length]).toEqual([
      0, 0, 0,
    ]);

    const stop2 = listenAll({ "mokrel:replays-play": () => seen.push("play") });
    await act(async () => {});
    fake.emit("mokrel:replays-play");
    stop2();
    fake.emit("mokrel:replays-play");
    expect(seen).toEqual(["play"]);
  });
});

const update = (notes: string | null): UpdateFound => ({
  version: "1.2.0",
  notes,
  date: null,
  raw: {} as UpdateFound["raw"],
});

describe("update banner", () => {
  it("offers the update with its notes; a failed install says so and can be tried again", async () => {
    let fail: (e: unknown) => void = () => {};
    const ops: UpdateOps = {
      check: async () => update("Faster replays."),
      install: vi.fn(() => new Promise<void>((_, reject) => (fail = reject))),
    };
    const { container } = render(<UpdateBanner ops={ops} />);
    expect(await screen.findByText("mokrel v1.2.0 is available. Faster replays.")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Update & restart" }));
    const busy = await screen.findByRole("button", { name: "Installing…" });
    expect(busy).toBeDisabled();
    expect(screen.queryByRole("button", { name: "Later" })).toBeNull();
    await act(async () => fail("signature does not verify"));
    expect(container.querySelector(".banner-text")?.textContent).toBe(
      "mokrel v1.2.0 is available. Update failed: Something went wrong. The details are in the app log.",
    );
    expect(screen.getByRole("button", { name: "Update & restart" })).toBeEnabled();
    fireEvent.click(screen.getByRole("button", { name: "Later" }));
    expect(container.querySelector(".banner")).toBeNull();
  });

  it("no update shows nothing", async () => {
    const { container } = render(<UpdateBanner ops={{ check: async () => null, install: async () => {} }} />);
    await act(async () => {});
    expect(container.querySelector(".banner")).toBeNull();
  });
});

describe("health banner", () => {
  const status = (gsi: boolean, mjs: boolean, script: boolean): InstallationStatus => ({
    gsi_cfg_installed: gsi,
    gsi_cfg_path: null,
    mjs_installed: mjs,
    mjs_path: null,
    script_cfg_installed: script,
    script_cfg_path: null,
  });

  function ops(state: { status: InstallationStatus; cfg: string | null; reads?: number }): HealthOps {
    return {
      reads: {
        getSettings: async () => ({ cs2InstallDir: null, gsiPort: 9940 }),
        detectCs2: async () => ({ installed: !!state.cfg, install_dir: null, cfg_dir: state.cfg, exe_path: null }),
        installationStatus: async () => {
          state.reads = (state.reads ?? 0) + 1;
          return state.status;
        },
      },
      installGsiCfg: async () => "",
      installMirvMjs: async () => {
        state.status = { ...state.status, mjs_installed: true };
        return "";
      },
      installScriptCfg: async () => "",
    };
  }

  it("a dismissal lasts until a check finds everything installed", async () => {
    const state: { status: InstallationStatus; cfg: string | null; reads?: number } = {
      status: status(true, false, true),
      cfg: "/cfg",
    };
    const { container } = render(withCache(<HealthBanner ops={ops(state)} />));
    // A focus of the window reads the state again; the banner has drawn what that read found.
    const focus = async () => {
      const before = state.reads ?? 0;
      window.dispatchEvent(new Event("focus"));
      await waitFor(() => expect(state.reads).toBe(before + 1));
      await act(async () => {});
    };
    expect(
      await screen.findByText(
        "CS2 is missing files mokrel needs: mirv script. Game state won't reach your HUDs until reinstalled.",
      ),
    ).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(container.querySelector(".banner")).toBeNull();
    await focus();
    expect(container.querySelector(".banner")).toBeNull();
    state.status = status(true, true, true);
    await focus();
    state.status = status(false, true, false);
    await focus();
    expect(container.querySelector(".banner-text")?.textContent).toBe(
      "CS2 is missing files mokrel needs: GSI config, launch cfg. Game state won't reach your HUDs until reinstalled.",
    );
  });

  it("Fix now installs what is missing and checks again", async () => {
    const state = { status: status(true, false, true), cfg: "/cfg" };
    const { container } = render(withCache(<HealthBanner ops={ops(state)} />));
    fireEvent.click(await screen.findByRole("button", { name: "Fix now" }));
    await waitFor(() => expect(container.querySelector(".banner")).toBeNull());
  });

  it("without a CS2 folder it offers the settings and no fix", async () => {
    inRouter(withCache(<HealthBanner ops={ops({ status: status(false, false, false), cfg: null })} />));
    expect(await screen.findByText(/Couldn't find your CS2 install/)).toBeInTheDocument();
    expect(screen.getByText("Open Settings")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Fix now" })).toBeNull();
  });
});

describe("language menu", () => {
  it("lists the ten languages with their flags and switches on a click", async () => {
    const settings: Record<string, unknown> = {};
    installFakeMokrel(storeHandlers(settings));
    await setLanguage("en");
    render(
      <ToastProvider>
        <LanguageMenu />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Language" }));
    const items = screen.getAllByRole("menuitemradio");
    expect(items.map((i) => [i.textContent, i.querySelector("img")?.dataset.flag])).toEqual([
      ["English", "gb"],
      ["Português (Portugal)", "pt"],
      ["Português (Brasil)", "br"],
      ["Español", "es"],
      ["Français", "fr"],
      ["Deutsch", "de"],
      ["Polski", "pl"],
      ["Türkçe", "tr"],
      ["Українська", "ua"],
      ["Русский", "ru"],
    ]);
    expect(items.filter((i) => i.getAttribute("aria-checked") === "true").map((i) => i.textContent)).toEqual([
      "English",
    ]);
    fireEvent.click(screen.getByText("Українська"));
    // The language's texts load first; on a busy machine that takes longer than waitFor's 1 s.
    const loaded = { timeout: 5000 };
    await waitFor(() => expect(currentLanguage()).toBe("uk"), loaded);
    expect(screen.queryByRole("menu")).toBeNull();
    await waitFor(() => expect(screen.getByRole("button", { name: "Мова" })).toBeInTheDocument(), loaded);
    expect(screen.getByRole("button", { name: "Мова" }).querySelector("img")?.dataset.flag).toBe("ua");
    expect(window.localStorage.getItem("mokrel:lang")).toBe("uk");
    expect(settings.language).toBe("uk");
    expect(screen.queryByRole("status")).toBeNull();
    // A switch made elsewhere (the settings screen) shows here too.
    await act(() => setLanguage("pt-BR"));
    expect(screen.getByRole("button", { name: "Idioma" }).querySelector("img")?.dataset.flag).toBe("br");
    await act(() => setLanguage("en"));
  });

  it("says, in the language chosen, that a choice the disk refuses will not outlive this run", async () => {
    const handlers = storeHandlers({});
    installFakeMokrel(handlers);
    await setLanguage("en");
    handlers["plugin:store|set"] = () => {
      throw {
        error: "write /data/settings.json: No space left on device",
        code: "store.not_saved",
        values: { file: "settings.json" },
      };
    };
    installFakeMokrel(handlers);
    render(
      <ToastProvider>
        <LanguageMenu />
      </ToastProvider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "Language" }));
    fireEvent.click(screen.getByText("Deutsch"));
    const toast = await screen.findByRole("status", {}, { timeout: 5000 });
    expect(toast).toHaveClass("toast-bad");
    expect(toast.textContent).toBe(
      "Die Sprache gilt jetzt, wird aber nach einem Neustart nicht beibehalten: settings.json konnte nicht gespeichert werden. Prüfe, ob der Datenordner beschreibbar ist und die Platte Platz hat.",
    );
    expect(currentLanguage()).toBe("de");
    installFakeMokrel(storeHandlers({}));
    await act(() => setLanguage("en"));
  });
});

describe("role name", () => {
  it.each([
    { role: "observer", lang: "de", want: "Beobachter" },
    { role: "OBSERVER", lang: "tr", want: "Gözlemci" },
    { role: "admin", lang: "ru", want: "Администратор" },
    { role: "user", lang: "pt-BR", want: "Usuário" },
    { role: "caster", lang: "de", want: "Mitglied" },
  ])("$role in $lang is $want", async ({ role, lang, want }) => {
    await act(() => setLanguage(lang as Parameters<typeof setLanguage>[0]));
    try {
      const { container } = render(<RoleName role={role} />);
      expect(container.textContent).toBe(want);
    } finally {
      await act(() => setLanguage("en"));
    }
  });
});
