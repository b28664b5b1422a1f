import { act, fireEvent, render as renderBare, screen } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import type { ReactElement, ReactNode } from "react";
import { makeQueryClient } from "../../core/query/queryClient";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { installFakeSidecar, Reply } from "../../test/fakeSidecar";
import { at } from "../../test/present";
import { initI18n } from "../../core/i18n";
import type { PlayerStats, StatsTeam } from "../stats/statsClient";
import type { HeatRound } from "./heat.types";
import { HeatMapView } from "./HeatMapView";

beforeAll(async () => {
  window.localStorage.setItem("mokrel:lang", "en");
  await initI18n();
});

const p = (sid: string, team: string): PlayerStats =>
  ({ sid, team, nick: sid, avatar: null, registered: true, adr: 0 }) as PlayerStats;
const teams: StatsTeam[] = [
  { key: "A", name: "Nordlys", tag: "", color: "#3b82f6", logo: null, score: 0 },
  { key: "B", name: "Ravenhold", tag: "", color: "#f97316", logo: null, score: 0 },
];
const rounds: HeatRound[] = [1, 2].map((n) => ({
  n,
  live: n === 2,
  winner: n === 1 ? 2 : null,
  sides: { a1: 2, a2: 2, b1: 3 },
  heat: {
    pos: { a1: [10, 0, 0, 0, 12, 0, 0, 0], b1: [10, 0, 0, 0] },
    kills: [["a1", "b1", 50, [0, 0, 0], [10, 10, 0], null, true]],
    nades: [],
  },
}));

beforeEach(() => {
  client = makeQueryClient();
  installFakeMokrel({});
  vi.spyOn(HTMLCanvasElement.prototype, "getContext").mockReturnValue(null);
  installFakeSidecar({
    "GET /stats/maps/m1/heat": () => ({ rounds }),
    "GET /stats/maps/m2/heat": () => new Reply(404),
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

// Each test with a cache of its own.
let client = makeQueryClient();
const wrapper = ({ children }: { children: ReactNode }) => (
  <QueryClientProvider client={client}>{children}</QueryClientProvider>
);
const render = (ui: ReactElement) => renderBare(ui, { wrapper });

const count = (layer: string) => screen.getByTestId(`heat-count-${layer}`).textContent;
const selected = () => [...document.querySelectorAll(".heat-player.sel")].map((e) => e.getAttribute("data-sid"));
// The heat query's read (the sidecar's watch asked first) and its answer drawn.
const flush = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
  });

describe("HeatMapView", () => {
  it("narrows by player, team and round; keeps the selection while only the ADR order changes", async () => {
    const players = [p("a1", "A"), p("a2", "A"), p("b1", "B")];
    const { rerender } = render(
      <HeatMapView mapId="m1" mapName="de_mirage" live={false} players={players} teams={teams} />,
    );
    await flush();
    expect([count("presence"), count("kills"), count("deaths")]).toEqual(["3 s", "2", "2"]);

    fireEvent.click(document.querySelector('[data-sid="b1"]')!);
    expect(selected()).toEqual(["b1"]);
    expect([count("presence"), count("kills"), count("deaths")]).toEqual(["1 s", "0", "2"]);
    fireEvent.click(document.querySelector('[data-sid="a1"]')!, { ctrlKey: true });
    expect(selected()).toEqual(["a1", "b1"]);

    rerender(
      <HeatMapView
        mapId="m1"
        mapName="de_mirage"
        live={false}
        players={[at(players, 2, "player"), at(players, 0, "player"), at(players, 1, "player")]}
        teams={teams}
      />,
    );
    expect(selected().sort()).toEqual(["a1", "b1"]);
    rerender(
      <HeatMapView mapId="m1" mapName="de_mirage" live={false} players={[...players, p("b2", "B")]} teams={teams} />,
    );
    expect(selected().sort()).toEqual(["a1", "a2", "b1", "b2"]);

    const teamBtn = screen.getByText("RAVENHOLD").closest("button")!;
    fireEvent.click(teamBtn);
    expect(selected()).toEqual(["b1", "b2"]);
    fireEvent.click(teamBtn);
    expect(selected()).toHaveLength(4);

    const r2 = document.querySelector('[data-round="2"]') as HTMLElement;
    expect(r2).toHaveClass("live");
    expect((document.querySelector('[data-round="1"]') as HTMLElement).style.borderBottomColor).toBe(
      "rgb(59, 130, 246)",
    );
    fireEvent.click(r2);
    expect(count("kills")).toBe("1");
    fireEvent.click(r2);
    expect(count("kills")).toBe("2");
  });

  it("says so when the map has no radar, and when the sidecar has no heat for it", async () => {
    render(<HeatMapView mapId="m1" mapName="cs_office" live={false} players={[]} teams={[]} />);
    await flush();
    expect(screen.getByText("No radar for cs_office.")).toBeInTheDocument();
    render(<HeatMapView mapId="m2" mapName="nuke" live={false} players={[]} teams={[]} />);
    await flush();
    expect(screen.getByText(/No map data for this map yet/)).toBeInTheDocument();
  });
});
