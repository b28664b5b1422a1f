import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { renderScreen } from "../../test/renderScreen";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeSidecar, Reply } from "../../test/fakeSidecar";
import { at, present } from "../../test/present";
import { CinematicsPage } from "./CinematicsPage";
import { i18n, initI18n, switchLanguage } from "../../core/i18n";

const account = vi.hoisted(() => ({
  catalogue: [] as unknown[],
  download: (_map: string): Response => new Response(new Uint8Array([1, 2, 3])),
}));
vi.mock("../../core/account/api", () => ({
  apiJson: async () => account.catalogue,
  apiFetch: async (path: string) => account.download(decodeURIComponent(present(path.split("/")[2], `map in ${path}`))),
}));

afterEach(() => vi.unstubAllGlobals());

const status = (packs: unknown[]) => ({
  settings: { enabled: true, inRound: false, early: false, cs2Dir: "/games/cs2" },
  map: "mirage",
  active: { name: "T base", startedAt: Date.now() - 60_000, durMs: 5000 },
  next: { name: "" },
  error: null,
  packs,
  inRound: { ready: false, shots: [], reason: "off" },
});

const row = (map: string) =>
  screen
    .getByText((_, el) => el?.getAttribute("data-map") === map && el.tagName === "SPAN")
    .closest(".feature-row") as HTMLElement;

describe("cinematics", () => {
  it("offers Installed, Update and Install by the catalogue; installs a pack; a failed install and a failed toggle show an error", async () => {
    account.catalogue = [
      { map: "mirage", version: "3", spawns: ["CT1", "T1", "T2"] },
      { map: "nuke", version: "2", spawns: ["CT1"] },
      { map: "dust2", version: "1", spawns: [] },
    ];
    let packs: unknown[] = [
      { map: "mirage", version: "3", manual: false, spawns: ["CT1", "T1", "T2"] },
      { map: "nuke", version: "1", manual: false },
    ];
    const fake = installFakeSidecar({
      "GET /cinematics/status": () => status(packs),
      "POST /cinematics/install": (_b, url) => {
        packs = [
          ...packs,
          { map: url.searchParams.get("map"), version: url.searchParams.get("version"), manual: false },
        ];
        return { ok: true };
      },
      "PUT /cinematics/settings": () => new Reply(500),
    });
    renderScreen(<CinematicsPage />);
    await screen.findByText("Dust II");
    // The now line of a cinematic past its end reads 0 seconds.
    expect(screen.getByTestId("cine-now").textContent).toBe("now.playing");
    expect(within(row("mirage")).getByText("packs.installed")).toBeTruthy();
    expect(within(row("mirage")).getByText("packs.current")).toBeTruthy();
    expect(within(row("nuke")).getByText("packs.update")).toBeTruthy();
    const install = within(row("dust2")).getByText("packs.install");

    fireEvent.click(install);
    await waitFor(() => expect(within(row("dust2")).getByText("packs.installed")).toBeTruthy());
    const installs = fake.calls.filter((c) => c.key === "POST /cinematics/install");
    const sent = at(installs, 0, "install call");
    expect(sent.url.search).toBe("?map=dust2&version=1&spawns=");
    expect([...(sent.body as Uint8Array)]).toEqual([1, 2, 3]);

    account.download = () => new Response(JSON.stringify({ error: "pack_missing" }), { status: 404 });
    fireEvent.click(within(row("nuke")).getByText("packs.update"));
    expect(await screen.findByTestId("cine-install-error")).toBeTruthy();

    fireEvent.click(screen.getByTestId("cine-inround"));
    expect(await screen.findByText("Something went wrong. The details are in the app log.")).toBeTruthy();
  });

  it("says a pack install refused while another upload runs in the operator's language", async () => {
    account.catalogue = [{ map: "dust2", version: "1", spawns: [] }];
    account.download = () => new Response(new Uint8Array([1, 2, 3]));
    await initI18n();
    await switchLanguage(i18n, "de");
    installFakeSidecar({
      "GET /cinematics/status": () => status([]),
      "POST /cinematics/install": () =>
        new Reply(503, { error: "another upload is running, try again in a moment", code: "upload.busy", values: {} }),
    });
    renderScreen(<CinematicsPage />);
    fireEvent.click(await screen.findByText("Installieren"));
    const said = await screen.findByTestId("cine-install-error");
    expect(said.textContent).toContain("Ein anderer Upload läuft gerade, versuche es gleich noch einmal.");
    await switchLanguage(i18n, "en");
  });

  it("says a reason it does not know by the mode's generic sentence in the operator's language, never as it came", async () => {
    account.catalogue = [];
    await initI18n();
    await switchLanguage(i18n, "de");
    installFakeSidecar({
      "GET /cinematics/status": () => ({
        ...status([]),
        settings: { enabled: true, inRound: true, early: true, cs2Dir: "/games/cs2" },
        inRound: { ready: false, shots: [], reason: "needs_gpu" },
        early: { ready: false, routes: [], reason: "Pack {broken}" },
      }),
    });
    const { container } = renderScreen(<CinematicsPage />);
    const generic = "Nicht bereit, aus einem Grund, den diese Version von mokrel nicht kennt.";
    await waitFor(() => expect(screen.getAllByText(generic)).toHaveLength(2));
    expect(container.textContent).not.toContain("needs_gpu");
    expect(container.textContent).not.toContain("Pack {broken}");
    await switchLanguage(i18n, "en");
  });
});
