import { act, fireEvent, screen, within } from "@testing-library/react";
import { installFakeMokrel } from "../../test/fake-mokrel";
import { installFakeSidecar, Reply } from "../../test/fakeSidecar";
import { renderScreen } from "../../test/renderScreen";
import { initI18n } from "../../core/i18n";
import type { MapStats, PlayerStats, StatsMapEntry } from "./statsClient";
import { StatsPage } from "./StatsPage";
import type { GamePhase } from "../feed/gameStatus";

// What the shared game-state feed says the game does.
const game = vi.hoisted(() => ({ phase: "live" as GamePhase }));
vi.mock("../feed/useGameStatus", () => ({ useGameStatus: () => ({ snapshot: null, ws: "open", phase: game.phase }) }));

beforeAll(async () => {
  window.localStorage.setItem("mokrel:lang", "en");
  await initI18n();
});

const teams = [
  { key: "nrd", name: "Nordlys" },
  { key: "rvn", name: "Ravenhold" },
];
const entry = (id: string, e: Partial<StatsMapEntry> = {}): StatsMapEntry => ({
  id,
  matchId: "m1",
  match: { teamA: { name: "Nordlys" }, teamB: { name: "Ravenhold" }, format: "bo3" },
  map: "mirage",
  live: false,
  status: "final",
  round: null,
  rounds: 22,
  score: [13, 9],
  teams,
  ...e,
});
const player = (sid: string, team: string, f: Record<string, unknown> = {}): PlayerStats =>
  ({ sid, team, nick: sid, avatar: null, registered: true, adr: 80, k: 10, d: 10, kd: 0, ...f }) as PlayerStats;
const stats = (s: Partial<MapStats> = {}): MapStats => ({
  players: [
    player("kestrel", "nrd", { adr: 91.5, kd: 4 }),
    player("vale", "nrd", { adr: 70, kd: -2, registered: false }),
    player("orrin", "rvn"),
  ],
  teams: [
    { key: "nrd", name: "Nordlys", tag: "NRD", color: "#3b82f6", logo: null, score: 13 },
    { key: "rvn", name: "Ravenhold", tag: "RVN", color: "#f97316", logo: null, score: 9 },
  ],
  round: 23,
  rounds: 22,
  dll: false,
  leaders: [
    { key: "ek", sid: "kestrel", value: 5 },
    { key: "tr", sid: "ghost", value: 2 },
  ],
  ...s,
});

let maps: StatsMapEntry[] | "down";
let byUrl: Record<string, MapStats | 404>;
let sidecar: ReturnType<typeof installFakeSidecar>;
const asked = () => sidecar.calls.map((c) => c.url.pathname + c.url.search);

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  installFakeMokrel({ avatar_abs_path: (a) => `/data/${String(a?.relative)}` });
  const map = (_: unknown, url: URL) => {
    const s = byUrl[url.pathname + url.search];
    return s === undefined || s === 404 ? new Reply(404) : s;
  };
  game.phase = "live";
  sidecar = installFakeSidecar({
    "GET /status": () => {
      if (maps === "down") throw new TypeError("Load failed");
      return { service: "tavrel", port: 9940 };
    },
    "GET /stats/maps": () => {
      if (maps === "down") throw new TypeError("Load failed");
      return maps;
    },
    "GET /stats/maps/m1-a": map,
    "GET /stats/maps/m1-b": map,
    "GET /stats/maps/m2-b": map,
  });
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const wait = (ms = 0) =>
  act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
const rows = () => [...document.querySelectorAll(".st-table tbody tr")].map((tr) => tr.textContent);

describe("StatsPage", () => {
  it("says the sidecar does not answer rather than that there are no stats, and shows the maps once it does", async () => {
    maps = "down";
    byUrl = {};
    renderScreen(<StatsPage />);
    await wait();
    await wait();
    expect(screen.getByTestId("sidecar-notice")).toHaveTextContent("The sidecar does not answer.");
    expect(screen.queryByTestId("stats-empty")).toBeNull();
    maps = [entry("m1-a")];
    byUrl = { "/stats/maps/m1-a": stats() };
    await wait(2000);
    await wait();
    expect(screen.queryByTestId("sidecar-notice")).toBeNull();
    expect(screen.queryByTestId("stats-empty")).toBeNull();
    expect(screen.getByTestId("stats-matchbar")).toHaveTextContent("Nordlys");
  });

  it.each<[GamePhase, string, string]>([
    ["live", "Mirage5–3 · live · r9", "updates every second · round 9"],
    ["none", "Mirage5–3 · no game live", "no game is live · nothing has arrived from CS2 for 4 seconds"],
    ["menu", "Mirage5–3 · in the menu", "CS2 is in the menu · no game is live"],
    ["halftime", "Mirage5–3 · halftime · r9", "halftime · round 9"],
    ["warmup", "Mirage5–3 · warm-up", "warm-up"],
    ["timeoutCt", "Mirage5–3 · tactical timeout · CT", "tactical timeout · CT"],
    ["paused", "Mirage5–3 · technical pause", "technical pause"],
  ])(
    "a recorded map while the game is %s, with its live score; a stored map as unfinished",
    async (phase, chip, note) => {
      game.phase = phase;
      maps = [
        entry("m1-a", { status: "unfinished", score: [4, 5] }),
        entry("m1-b", { live: true, round: 9, rounds: 8, status: "live", score: [5, 3] }),
      ];
      byUrl = { "/stats/maps/m1-b": stats({ round: 9 }) };
      renderScreen(<StatsPage />);
      await wait();
      await wait();
      expect(screen.getAllByTestId("stats-chip").map((c) => c.textContent)).toEqual(["Mirage4–5 · unfinished", chip]);
      expect(screen.getByTestId("stats-note").textContent).toMatch(new RegExp(`^${note}`));
    },
  );

  it("says a map the sidecar could not store, and no more once it is stored", async () => {
    maps = [entry("m1-a", { notStored: "disk.full" })];
    byUrl = { "/stats/maps/m1-a": stats() };
    renderScreen(<StatsPage />);
    await wait();
    await wait();
    expect(screen.getByTestId("stats-not-stored")).toHaveTextContent(
      "Not saved: the disk is full. mokrel keeps this map while it runs and saves it as soon as there is room.",
    );
    maps = [entry("m1-a", { notStored: null })];
    await wait(2000);
    await wait();
    expect(screen.queryByTestId("stats-not-stored")).toBeNull();
  });

  it("fills the table by team and ADR, marks the best and the unregistered, and asks a side with its query", async () => {
    maps = [entry("m1-a"), entry("m1-b", { live: true, round: 5, status: "live" })];
    byUrl = {
      "/stats/maps/m1-b": stats(),
      "/stats/maps/m1-b?side=CT": stats({ players: [player("kestrel", "nrd", { kd: 9, adr: 50 })] }),
    };
    renderScreen(<StatsPage />);
    await wait();
    await wait();
    expect(rows()).toEqual([
      "NORDLYS",
      expect.stringMatching(/^Kkestrel10/),
      expect.stringMatching(/^Vvalenot in the app10/),
      "RAVENHOLD",
      expect.stringMatching(/^Oorrin10/),
    ]);
    const kd = document.querySelector('[data-sid="kestrel"] [data-col="kd"]')!;
    expect(kd).toHaveTextContent("+4");
    expect(kd).toHaveClass("st-best");
    expect(document.querySelector('[data-sid="vale"] [data-col="kd"]')).toHaveTextContent("-2");
    expect(screen.getByTestId("stats-note")).toHaveTextContent(
      "updates every second · round 23 · some stats need CS2 launched through mokrel with the memory reader",
    );
    expect(screen.getByTestId("stats-series")).toHaveTextContent("1 – 0");
    const chips = screen.getAllByTestId("stats-chip").map((c) => c.textContent);
    expect(chips).toEqual(["Mirage13–9 · final", "Mirage13–9 · live · r5"]);
    const cards = [
      ...within(screen.getByTestId("stats-highlights")).getAllByText(/./, { selector: ".st-hl-nick" }),
    ].map((e) => e.textContent);
    expect(cards).toEqual(["kestrel", "?"]);

    fireEvent.click(screen.getByRole("tab", { name: "CT" }));
    await wait();
    expect(asked()).toContain("/stats/maps/m1-b?side=CT");
    expect(document.querySelector('[data-sid="kestrel"] [data-col="kd"]')).toHaveTextContent("+9");
    fireEvent.click(screen.getByRole("tab", { name: "All" }));
    await wait();
    expect(asked().filter((a) => a === "/stats/maps/m1-b").length).toBeGreaterThan(1);
  });

  it("a selected map that vanishes gives way to the first-selection rule; a 404 empties the figures", async () => {
    maps = [entry("m1-a", { live: true })];
    byUrl = { "/stats/maps/m1-a": stats() };
    renderScreen(<StatsPage />);
    await wait();
    await wait();
    expect(rows()).toHaveLength(5);
    maps = [entry("m2-a", { matchId: "m2", live: false }), entry("m2-b", { matchId: "m2", live: false })];
    await wait(2000);
    await wait();
    expect(document.querySelector(".st-chip.sel")).toBeTruthy();
    expect(asked()).toContain("/stats/maps/m2-b");
    expect(rows()).toEqual([]);
    expect(screen.getByTestId("stats-note")).toHaveTextContent(/^0 rounds$/);
  });
});
