// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Tournament } from "../../core/db/tournaments";
import type { Match } from "../../core/db/matches";
import {
  cardStatus,
  championOf,
  markInk,
  filterTournaments,
  formatDateRange,
  initialTournamentFields,
  placeText,
  teamStrip,
  toggleTeam,
  tournamentInitials,
  tournamentSaveFields,
  tournamentUpdatePatch,
  typedShortCode,
  validateTournament,
} from "./tournaments.rules";

const day = (y: number, m: number, d: number) => new Date(y, m - 1, d, 12).getTime();
// Fixed formatters, so the table does not depend on the machine's locale.
const LONG = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short", year: "numeric" });
const SHORT = new Intl.DateTimeFormat("en-GB", { day: "numeric", month: "short" });
const words = { tbd: "TBD", from: (d: string) => `From ${d}`, until: (d: string) => `Until ${d}` };

describe("formatDateRange", () => {
  it.each([
    ["no dates", null, null, "TBD"],
    ["start only", day(2026, 3, 12), null, "From 12 Mar 2026"],
    ["end only", null, day(2026, 3, 15), "Until 15 Mar 2026"],
    ["same year: short start, long end", day(2026, 3, 12), day(2026, 3, 15), "12 Mar → 15 Mar 2026"],
    ["across a new year: two long dates", day(2025, 12, 30), day(2026, 1, 2), "30 Dec 2025 → 2 Jan 2026"],
    ["one day", day(2026, 6, 1), day(2026, 6, 1), "1 Jun → 1 Jun 2026"],
  ])("%s", (_, start, end, want) => {
    expect(formatDateRange(start, end, words, LONG, SHORT)).toBe(want);
  });
});

describe("team strip", () => {
  const teams = Array.from({ length: 10 }, (_, i) => ({ id: `t${i}`, name: `Team ${i}` }));
  const ids = (n: number) => teams.slice(0, n).map((t) => t.id);
  it.each([
    ["eight teams: seven tiles and +1", ids(8), 7, 1],
    ["ten teams: seven tiles and +3", ids(10), 7, 3],
    ["seven teams: no more tile", ids(7), 7, 0],
    ["ids of deleted teams are neither shown nor counted", [...ids(7), "gone", "gone-too"], 7, 0],
    ["none", [], 0, 0],
  ])("%s", (_, teamIds, tiles, more) => {
    const strip = teamStrip(teamIds, teams);
    expect(strip.tiles).toHaveLength(tiles);
    expect(strip.more).toBe(more);
  });

  it("keeps the stored order of the roster", () => {
    expect(teamStrip(["t3", "t1", "t2"], teams).tiles.map((t) => t.id)).toEqual(["t3", "t1", "t2"]);
  });
});

describe("search and card texts", () => {
  const cup = { name: "Winter cup", shortCode: "WC", organizer: "North League", city: "Oslo", venue: "Ice Dome" };
  it.each([
    ["  CUP  ", 1],
    ["wc", 1],
    ["north", 1],
    ["oslo", 1],
    ["ice dome", 0],
    ["", 1],
  ])("query %j keeps %i", (q, n) => {
    expect(filterTournaments([cup], q)).toHaveLength(n);
  });

  it.each([
    [{ name: "alpha cup", shortCode: "" }, "ALP"],
    [{ name: "alpha cup", shortCode: "AC26" }, "AC26"],
  ])("logo box text of %j", (t, want) => expect(tournamentInitials(t)).toBe(want));

  it.each([
    [
      { venue: "Ice Dome", city: "Oslo" },
      { main: "Ice Dome", sub: "Oslo", title: "Ice Dome, Oslo" },
    ],
    [
      { venue: "", city: "Oslo" },
      { main: "Oslo", sub: null, title: "Oslo" },
    ],
    [
      { venue: "Ice Dome", city: "" },
      { main: "Ice Dome", sub: null, title: "Ice Dome" },
    ],
    [{ venue: "", city: "" }, null],
  ])("place line of %j", (t, want) => expect(placeText(t)).toEqual(want));
});

describe("tournament editor values", () => {
  const stored: Tournament = {
    id: "x",
    name: "Spring",
    shortCode: "SP",
    color: "#112233",
    secondaryColor: "#445566",
    logo: null,
    startDate: null,
    endDate: null,
    prizePool: "",
    organizer: "",
    country: "",
    city: "",
    venue: "",
    extra: "",
    format: { preset: "custom", stages: [] },
    bracket: { _swissSeed: [] },
    teamIds: ["a"],
    createdAt: 1,
    updatedAt: 2,
  };

  it.each([
    ["a blank name", { name: "   ", startDate: null, endDate: null }, "nameRequired"],
    [
      "an end before the start",
      { name: "Cup", startDate: day(2026, 3, 15), endDate: day(2026, 3, 12) },
      "endBeforeStart",
    ],
    ["the same day twice", { name: "Cup", startDate: day(2026, 3, 12), endDate: day(2026, 3, 12) }, null],
    ["only an end date", { name: "Cup", startDate: null, endDate: day(2026, 3, 12) }, null],
  ])("%s", (_, f, want) => expect(validateTournament(f)).toBe(want));

  it("trims the one-line texts and keeps the notes as typed", () => {
    const f = {
      ...initialTournamentFields(null),
      name: "  Cup ",
      shortCode: " C ",
      city: " Oslo ",
      venue: " Dome ",
      organizer: " Org ",
      prizePool: " $1 ",
      extra: "  notes  ",
    };
    expect(tournamentSaveFields(f)).toMatchObject({
      name: "Cup",
      shortCode: "C",
      city: "Oslo",
      venue: "Dome",
      organizer: "Org",
      prizePool: "$1",
      extra: "  notes  ",
    });
  });

  it("an update leaves the format and the bracket to the bracket dialog", () => {
    const patch = tournamentUpdatePatch(tournamentSaveFields(initialTournamentFields(stored)));
    expect("format" in patch || "bracket" in patch).toBe(false);
    expect(patch).toMatchObject({ name: "Spring", teamIds: ["a"], secondaryColor: "#445566" });
  });

  it("a new tournament starts with one colour for both", () => {
    expect(initialTournamentFields(null)).toMatchObject({
      color: "#7c3aed",
      secondaryColor: "#7c3aed",
      teamIds: [],
      format: null,
      bracket: null,
    });
  });

  it("short codes keep fourteen characters; tiles add at the end and remove in place", () => {
    expect(typedShortCode("ABCDEFGHIJKLMNOPQRST")).toBe("ABCDEFGHIJKLMN");
    expect(toggleTeam(toggleTeam(["a", "b", "c"], "b"), "b")).toEqual(["a", "c", "b"]);
  });
});

describe("mark on a team colour", () => {
  it.each([
    ["#ffffff", "#000"],
    ["#fff", "#000"],
    ["#facc15", "#000"],
    ["#7c3aed", "#fff"],
    ["#000000", "#fff"],
    ["white", "#fff"],
    ["", "#fff"],
  ])("%s takes %s", (color, ink) => {
    expect(markInk(color)).toBe(ink);
  });
});

describe("championOf", () => {
  const row = (stageId: number, bracketMatchId: number, scoreA: number, scoreB: number, format = "bo3") => ({
    tournamentId: "t",
    stageId,
    bracketMatchId,
    teamAId: `a${bracketMatchId}`,
    teamBId: `b${bracketMatchId}`,
    scoreA,
    scoreB,
    format: format as "bo3",
  });
  const cup = (...kinds: string[]) => ({
    id: "t",
    format: { stages: kinds.map((kind) => ({ kind, teams: 4, bo: 3 })) },
  });
  it.each<[string, ReturnType<typeof cup>, ReturnType<typeof row>[], string | null]>([
    ["the final's winner", cup("single_elim"), [row(0, 0, 2, 0), row(0, 2, 1, 3, "bo5")], "b2"],
    ["nobody while the final is open", cup("single_elim"), [row(0, 0, 2, 0), row(0, 2, 2, 1, "bo5")], null],
    [
      "the last stage's final, not the first's",
      cup("round_robin", "double_elim"),
      [row(0, 9, 2, 0), row(1, 5, 2, 0)],
      "a5",
    ],
    ["nobody after a round robin", cup("single_elim", "round_robin"), [row(1, 5, 2, 0)], null],
    ["nobody without rows", cup("single_elim"), [], null],
  ])("%s", (_, tournament, rows, want) => expect(championOf(tournament, rows)).toBe(want));
});

describe("the card's status counts the bracket's rows", () => {
  const format = { preset: "custom", stages: [{ kind: "single_elim", teams: 2, bo: 1 }] };
  const final = (scoreA: number, startedAt: number | null = null) =>
    ({
      id: "f",
      tournamentId: "t",
      teamAId: "a",
      teamBId: "b",
      format: "bo1",
      vetos: [],
      scoreA,
      scoreB: 0,
      scheduledAt: null,
      startedAt,
      endedAt: null,
      extra: "",
      stageId: 0,
      groupId: 0,
      roundId: 0,
      matchNumber: 1,
      bracketMatchId: 1,
      createdAt: 1,
      updatedAt: 1,
    }) as Match;
  const now = 1_000_000;
  const trn = (startDate: number | null, endDate: number | null) => ({ id: "t", format, startDate, endDate });
  it.each([
    { what: "no dates, no rows", t: trn(null, null), rows: [], want: "tbd" },
    { what: "no dates, the final generated", t: trn(null, null), rows: [final(0)], want: "tbd" },
    { what: "no dates, the final under way", t: trn(null, null), rows: [final(0, now - 5)], want: "running" },
    {
      what: "a start date to come, the final under way",
      t: trn(now + 9, null),
      rows: [final(0, now - 5)],
      want: "running",
    },
    { what: "the final won", t: trn(null, null), rows: [final(1)], want: "completed" },
    { what: "dates running, no rows", t: trn(now - 9, now + 9), rows: [], want: "running" },
    { what: "an end date passed, no rows", t: trn(null, now - 9), rows: [], want: "completed" },
    {
      what: "a Swiss left last that sends teams on, every row played",
      t: {
        ...trn(null, null),
        format: {
          preset: "custom",
          stages: [{ kind: "swiss", teams: 2, bo: 1, winsToQualify: 1, lossesToEliminate: 1, advance: 1 }],
        },
      },
      rows: [{ ...final(1), bracketMatchId: null }],
      want: "running",
    },
    {
      what: "no bracket, a match given it on the matches screen played",
      t: trn(null, null),
      rows: [{ ...final(2), stageId: null, bracketMatchId: null }],
      want: "running",
    },
    {
      what: "a start date to come, a match of its own under way",
      t: trn(now + 9, null),
      rows: [{ ...final(0, now - 5), stageId: null, bracketMatchId: null }],
      want: "running",
    },
    {
      what: "no bracket, a match of its own only scheduled",
      t: trn(null, null),
      rows: [{ ...final(0), stageId: null, bracketMatchId: null }],
      want: "tbd",
    },
    {
      what: "an end date passed, a match of its own played",
      t: trn(null, now - 9),
      rows: [{ ...final(2), stageId: null, bracketMatchId: null }],
      want: "completed",
    },
    {
      what: "a row of another tournament",
      t: trn(null, null),
      rows: [{ ...final(0, now - 5), tournamentId: "x" }],
      want: "tbd",
    },
  ])("$what: $want", ({ t, rows, want }) => {
    expect(cardStatus(t, rows, now)).toBe(want);
  });
});
