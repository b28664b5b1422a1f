import { readFileSync } from "node:fs";
import { join } from "node:path";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { installFakeMokrel, type FakeMokrel } from "../../test/fake-mokrel";
import { at } from "../../test/present";
import { ToastProvider } from "../../ui/toast";
import { gsiView } from "./gsiView";
import { HudStudioScreen } from "./HudStudioScreen";
import { initI18n } from "../../core/i18n";
import {
  defaultConfig,
  panelBackground,
  parseStoredConfig,
  previewScale,
  radarDot,
  readStudioConfig,
  savedLayout,
  STORAGE_KEY,
} from "./studio.rules";

await initI18n();

describe("studio geometry", () => {
  it.each([
    [960, 540, 0.5],
    [1920, 1080, 1],
    [2000, 540, 0.5],
    [960, 2000, 0.5],
    [null, null, 0.5],
  ])("a %s x %s stage draws the canvas at %s", (w, h, want) => expect(previewScale(w, h)).toBe(want));

  it.each([
    [0, "T", { left: 40, top: 50 }],
    [4, "T", { left: 232, top: 80 }],
    [5, "CT", { left: 50, top: 260 }],
    [9, "CT", { left: 242, top: 200 }],
  ] as const)("radar dot %i (%s)", (i, side, want) => expect(radarDot(i, side)).toEqual(want));

  it.each([
    [{ panelBg: "#000000", panelOpacity: 0.92 }, "rgba(0, 0, 0, 0.92)"],
    [{ panelBg: "#15151c", panelOpacity: 1 }, "rgba(21, 21, 28, 1)"],
    [{ panelBg: "#zz1200", panelOpacity: 0.5 }, "rgba(21, 18, 0, 0.5)"],
  ])("panel background %j", (theme, want) => expect(panelBackground(theme)).toBe(want));
});

describe("stored layouts are checked member by member", () => {
  it("a theme-only copy keeps the default elements; bad members fall back one by one", () => {
    const d = defaultConfig();
    const c = readStudioConfig({ theme: { accent: "#112233", radius: 99, font: "Comic Sans", panelBg: "red" } });
    expect(c.elements).toEqual(d.elements);
    expect(c.theme).toEqual({ ...d.theme, accent: "#112233", radius: 20 });
  });

  it("a NaN or text position takes the default; a missing element keeps its own default", () => {
    const c = readStudioConfig({
      elements: [
        { type: "radar", styleId: "horus", x: Number.NaN, y: "12", visible: false, scale: 3 },
        { type: "matchbar", styleId: "hydra", x: 10, y: 20 },
      ],
    });
    expect(c.elements.map((e) => [e.type, e.styleId, e.x, e.y, e.visible, e.scale])).toEqual([
      ["matchbar", "hydra", 10, 20, true, 1],
      ["radar", "lucid", 32, 90, false, 1.6],
      ["players", "lucid", 32, 470, true, 1],
      ["observed", "hydra", 760, 940, true, 1],
    ]);
  });

  it.each([null, "", "{not json", "[1,2]", "42"])("stored text %j gives the defaults", (text) =>
    expect(parseStoredConfig(text)).toEqual(defaultConfig()),
  );

  it.each([
    [{}, null],
    [{ general: { rounds: 12 } }, null],
    [{ theme: "dark" }, null],
    [{ theme: { accent: "#112233" } }, { ...defaultConfig(), theme: { ...defaultConfig().theme, accent: "#112233" } }],
    [{ elements: [] }, defaultConfig()],
  ])("a HUD configuration %j holds the layout %j", (cfg, want) => expect(savedLayout(cfg)).toEqual(want));
});

describe("the Studio HUD's view of a recorded post", () => {
  it("reads the observed player of a live round", () => {
    const fixtures = process.env.MOKREL_FIXTURES ?? join(__dirname, "../../../../shared/fixtures");
    const post = JSON.parse(readFileSync(join(fixtures, "gsi/04-round-live.json"), "utf8"));
    const v = gsiView(post);
    expect(v).toMatchObject({ round: 1, phase: "live", map: "de_dust2", ct: { score: 0 }, t: { score: 0 } });
    expect(v.players).toEqual([
      expect.objectContaining({
        steamId: "11111111111111111",
        side: "CT",
        health: 100,
        money: 800,
        weapon: "HKP2000",
        observed: true,
      }),
    ]);
  });

  it("survives a post with nothing in it", () => {
    expect(gsiView(null)).toMatchObject({ round: 1, players: [], clock: "" });
  });
});

describe("HUD Studio screen", () => {
  let fake: FakeMokrel;
  beforeEach(() => {
    localStorage.clear();
    fake = installFakeMokrel({
      write_hud_config: () => {
        throw new Error("no such HUD: studio");
      },
    });
  });

  const mount = () =>
    render(
      <ToastProvider>
        <HudStudioScreen />
      </ToastProvider>,
    );

  it("opens on the defaults and writes them under the key at once", () => {
    mount();
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!)).toEqual(defaultConfig());
  });

  it("opens on the layout saved in the Studio HUD, over a working copy of defaults", async () => {
    const saved = readStudioConfig({ theme: { accent: "#112233" }, elements: [{ type: "radar", x: 400, y: 300 }] });
    fake.on("read_hud_config", () => saved);
    mount();
    await act(async () => {});
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!)).toEqual(saved);
    expect(document.querySelector<HTMLElement>('.studio-canvas [data-element="radar"]')!.style.left).toBe("400px");
    // The selected match bar's fields show the loaded layout in the same render as its row.
    const matchbar = saved.elements.find((e) => e.type === "matchbar")!;
    expect(screen.getByLabelText<HTMLInputElement>("X").value).toBe(String(matchbar.x));
  });

  it("X keeps what is typed until blur, stores a number and puts back the value for anything else", () => {
    mount();
    const x = screen.getByLabelText<HTMLInputElement>("X");
    const before = x.value;
    fireEvent.change(x, { target: { value: "" } });
    expect(x.value).toBe("");
    fireEvent.blur(x);
    expect(x.value).toBe(before);
    fireEvent.change(x, { target: { value: "321" } });
    fireEvent.blur(x);
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).elements[0].x).toBe(321);
    expect(x.value).toBe("321");
  });

  it("hiding the match bar removes it from the canvas and keeps its row; the change is kept", () => {
    mount();
    const row = document.querySelector('.studio-element-row[data-element="matchbar"]')!;
    fireEvent.click(row.querySelector("button")!);
    expect(document.querySelector('.studio-canvas [data-element="matchbar"]')).toBeNull();
    expect(document.querySelector('.studio-element-row[data-element="matchbar"]')).toBeTruthy();
    expect(JSON.parse(localStorage.getItem(STORAGE_KEY)!).elements[0].visible).toBe(false);
  });

  it("saving without the Studio HUD installed shows the import hint", async () => {
    mount();
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Save to HUD" }));
    });
    expect(
      await screen.findByText("Import the Studio HUD once (studio-1.0.0.zip) on the HUDs page first."),
    ).toBeTruthy();
    expect(
      at(
        fake.calls.filter((c) => c.cmd === "write_hud_config"),
        0,
        "write_hud_config call",
      ).args,
    ).toEqual({
      slug: "studio",
      config: defaultConfig(),
    });
  });
});
