// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Team } from "../../core/db/teams";
import type { Match } from "../../core/db/matches";
import type { Tournament } from "../../core/db/tournaments";
import {
  colorBar,
  initialTeamFields,
  logoFallback,
  rostersByTeam,
  teamSaveFields,
  teamUsage,
  tournamentHolding,
  typedTag,
  withPrimaryColor,
} from "./teams.rules";

const team: Team = {
  id: "t1",
  name: "Quartz Otters",
  tag: "qrtzotters",
  country: "BR",
  color: "#7c3aed",
  secondaryColor: "#ec4899",
  logo: null,
  secondaryLogo: null,
  extra: "",
  createdAt: 1,
  updatedAt: 1,
};

describe("team tag", () => {
  it.each([
    ["qrtz", "QRTZ"],
    ["qrtzabc", "QRTZAB"],
    ["  a", "  A"],
    ["çé", "ÇÉ"],
  ])("typing %j keeps %j", (typed, kept) => expect(typedTag(typed)).toBe(kept));

  it.each([
    ["  qrtz ", "QRTZ"],
    [" a", "A"],
    ["longertag", "LONGERTAG"],
  ])("saving %j hands over %j", (tag, want) =>
    expect(teamSaveFields({ ...initialTeamFields(null), name: "x", tag }).tag).toBe(want),
  );
});

describe("secondary colour follows the primary only when the two are the same text", () => {
  it.each([
    { name: "new team", color: "#7c3aed", secondary: "#7c3aed", pick: "#3B82F6", want: ["#3B82F6", "#3B82F6"] },
    {
      name: "different secondary stays",
      color: "#7c3aed",
      secondary: "#ec4899",
      pick: "#3B82F6",
      want: ["#3B82F6", "#ec4899"],
    },
    {
      name: "differ only in case: secondary stays",
      color: "#7c3aed",
      secondary: "#7C3AED",
      pick: "#3B82F6",
      want: ["#3B82F6", "#7C3AED"],
    },
  ])("$name", ({ color, secondary, pick, want }) => {
    const f = withPrimaryColor({ ...initialTeamFields(null), color, secondaryColor: secondary }, pick);
    expect([f.color, f.secondaryColor]).toEqual(want);
  });

  it("an existing team without a secondary colour starts with its primary", () => {
    expect(initialTeamFields({ ...team, secondaryColor: null as unknown as string }).secondaryColor).toBe("#7c3aed");
  });
});

describe("team card", () => {
  it.each([
    [{ color: "#7c3aed", secondaryColor: "#7C3AED" }, "#7c3aed"],
    [{ color: "#7c3aed", secondaryColor: "" }, "#7c3aed"],
    [{ color: "#7c3aed", secondaryColor: "#ec4899" }, "linear-gradient(135deg, #7c3aed, #ec4899)"],
  ])("bar of %j", (t, want) => expect(colorBar(t)).toBe(want));

  it.each([
    [{ name: "Quartz Otters", tag: "" }, "QUA"],
    [{ name: "Quartz Otters", tag: "QRTZ" }, "QRTZ"],
    [{ name: "ab", tag: "" }, "AB"],
  ])("logo fallback of %j", (t, want) => expect(logoFallback(t)).toBe(want));

  it("lists each team's players in locale order of nicknames, whatever order they came in", () => {
    const players = [
      { id: "1", nickname: "zeta", teamId: "t1" },
      { id: "2", nickname: "Élan", teamId: "t1" },
      { id: "3", nickname: "alpha", teamId: "t1" },
      { id: "4", nickname: "free", teamId: null },
      { id: "5", nickname: "gone", teamId: "t-deleted" },
    ];
    const rosters = rostersByTeam(players, new Intl.Collator("en").compare);
    expect(rosters.get("t1")?.map((p) => p.nickname)).toEqual(["alpha", "Élan", "zeta"]);
    expect([...rosters.keys()].sort()).toEqual(["t-deleted", "t1"]);
  });
});

describe("what a team's deletion leaves without it", () => {
  const players = [{ teamId: "t1" }, { teamId: "t1" }, { teamId: "t2" }, { teamId: null }];
  const matches = [
    { id: "m1", teamAId: "t1", teamBId: "t2" },
    { id: "m2", teamAId: "t3", teamBId: "t1" },
    { id: "m3", teamAId: "t2", teamBId: "t3" },
  ];
  it.each([
    { team: "t1", active: "m2", want: { players: 2, matches: 2, activeMatchId: "m2" } },
    { team: "t1", active: "m3", want: { players: 2, matches: 2, activeMatchId: null } },
    { team: "t3", active: null, want: { players: 0, matches: 2, activeMatchId: null } },
    { team: "t4", active: "m1", want: { players: 0, matches: 0, activeMatchId: null } },
  ])("$team with active match $active", ({ team, active, want }) => {
    expect(teamUsage(team, players, matches, active)).toEqual(want);
  });
});

describe("a tournament that has not played to its end holds its teams", () => {
  // A Swiss of four (two wins qualify, two losses eliminate), then a final of the two qualified.
  const swissThenFinal = {
    preset: "custom",
    stages: [
      { kind: "swiss", teams: 4, bo: 1, winsToQualify: 2, lossesToEliminate: 2, advance: 2 },
      { kind: "single_elim", teams: 2, bo: 3 },
    ],
  };
  const cup = (id: string, name: string, teamIds: string[], format: unknown = swissThenFinal) =>
    ({ id, name, format, teamIds }) as Pick<Tournament, "id" | "name" | "format" | "teamIds">;
  let n = 0;
  const row = (
    tournamentId: string,
    stageId: number,
    roundId: number,
    a: string,
    b: string,
    score: [number, number],
    format = "bo1",
  ) =>
    ({
      id: `m${++n}`,
      tournamentId,
      teamAId: a,
      teamBId: b,
      format,
      vetos: [],
      scoreA: score[0],
      scoreB: score[1],
      scheduledAt: null,
      startedAt: null,
      endedAt: null,
      extra: "",
      stageId,
      groupId: 0,
      roundId,
      matchNumber: 1,
      bracketMatchId: stageId === 1 ? 1 : null,
      createdAt: 1,
      updatedAt: 1,
    }) as Match;
  const teams = ["a", "b", "c", "d"];
  const swiss1 = [row("s", 0, 0, "a", "b", [1, 0]), row("s", 0, 0, "c", "d", [1, 0])];
  const swiss1Playing = [row("s", 0, 0, "a", "b", [1, 0]), row("s", 0, 0, "c", "d", [0, 0])];
  // After three rounds a (2-0) and c (2-1) qualify, b (1-2) and d (0-2) are out.
  const swiss2 = [...swiss1, row("s", 0, 1, "a", "c", [1, 0]), row("s", 0, 1, "b", "d", [1, 0])];
  const swissDone = [...swiss2, row("s", 0, 2, "c", "b", [1, 0])];
  const finalEmpty = [row("s", 1, 0, "", "", [0, 0], "bo3")];
  const finalSeeded = [row("s", 1, 0, "a", "c", [0, 0], "bo3")];
  const finalPlaying = [row("s", 1, 0, "a", "c", [1, 1], "bo3")];
  const finalWon = [row("s", 1, 0, "a", "c", [2, 1], "bo3")];
  it.each([
    { state: "before any stage: on the roster, to be seeded", rows: [], team: "d", want: "Spring Cup" },
    { state: "during the Swiss, playing", rows: swiss1Playing, team: "d", want: "Spring Cup" },
    { state: "during the Swiss, between rounds", rows: swiss1, team: "b", want: "Spring Cup" },
    {
      state: "during the Swiss, every row played, 1-1 teams still to pair",
      rows: swiss2,
      team: "b",
      want: "Spring Cup",
    },
    { state: "between the stages, qualified, the final not filled", rows: swissDone, team: "a", want: "Spring Cup" },
    {
      state: "between the stages, qualified, the final's slots empty",
      rows: [...swissDone, ...finalEmpty],
      team: "c",
      want: "Spring Cup",
    },
    { state: "between the stages, eliminated", rows: swissDone, team: "d", want: "Spring Cup" },
    { state: "the final seeded, not begun", rows: [...swissDone, ...finalSeeded], team: "c", want: "Spring Cup" },
    { state: "the final under way", rows: [...swissDone, ...finalPlaying], team: "a", want: "Spring Cup" },
    { state: "finished: the final won", rows: [...swissDone, ...finalWon], team: "a", want: null },
    { state: "finished: an eliminated team", rows: [...swissDone, ...finalWon], team: "d", want: null },
    { state: "a team the tournament never held", rows: swiss1Playing, team: "z", want: null },
  ])("$state: $team held by $want", ({ rows, team, want }) => {
    expect(tournamentHolding(team, [cup("s", "Spring Cup", teams)], rows)?.name ?? null).toBe(want);
  });

  it("a team in a row but off the roster is held too; the first holder by name is named", () => {
    const rows = [row("s", 0, 0, "a", "x", [0, 0])];
    expect(tournamentHolding("x", [cup("s", "Spring Cup", teams)], rows)?.name).toBe("Spring Cup");
    const both = [cup("s", "Spring Cup", teams), cup("w", "Autumn Cup", ["a"])];
    expect(tournamentHolding("a", both, [])?.name).toBe("Autumn Cup");
  });

  it.each([
    {
      what: "a round robin last stage with every row finished",
      format: { preset: "custom", stages: [{ kind: "round_robin", teams: 3, bo: 1 }] },
      rows: [row("r", 0, 0, "a", "b", [1, 0]), row("r", 0, 1, "a", "c", [1, 0]), row("r", 0, 2, "b", "c", [0, 1])],
      want: null,
    },
    {
      what: "a round robin last stage with a row still open",
      format: { preset: "custom", stages: [{ kind: "round_robin", teams: 3, bo: 1 }] },
      rows: [row("r", 0, 0, "a", "b", [1, 0]), row("r", 0, 1, "a", "c", [0, 0])],
      want: "Round Cup",
    },
    {
      what: "a Swiss last stage with a team still playing for its place",
      format: {
        preset: "custom",
        stages: [{ kind: "swiss", teams: 4, bo: 1, winsToQualify: 2, lossesToEliminate: 2 }],
      },
      rows: [row("r", 0, 0, "a", "b", [1, 0]), row("r", 0, 0, "c", "d", [1, 0])],
      want: "Round Cup",
    },
    { what: "no format at all", format: null, rows: [], want: "Round Cup" },
    {
      what: "a Swiss that sends teams on, left last once the playoff was removed, every team placed",
      format: { preset: "custom", stages: [swissThenFinal.stages[0]] },
      rows: swissDone.map((m) => ({ ...m, tournamentId: "r" })),
      want: "Round Cup",
    },
    {
      what: "a Swiss without qualifiers as the last stage, every team placed",
      format: {
        preset: "custom",
        stages: [{ kind: "swiss", teams: 4, bo: 1, winsToQualify: 2, lossesToEliminate: 2 }],
      },
      rows: swissDone.map((m) => ({ ...m, tournamentId: "r" })),
      want: null,
    },
    {
      what: "a round robin in groups as the last stage, every row finished",
      format: { preset: "custom", stages: [{ kind: "round_robin", teams: 4, bo: 1, groupCount: 2 }] },
      rows: [row("r", 0, 0, "a", "b", [1, 0]), row("r", 0, 0, "c", "d", [1, 0])],
      want: "Round Cup",
    },
    {
      what: "a round robin with qualifiers as the last stage, every row finished",
      format: { preset: "custom", stages: [{ kind: "round_robin", teams: 3, bo: 1, advance: 2 }] },
      rows: [row("r", 0, 0, "a", "b", [1, 0]), row("r", 0, 1, "a", "c", [1, 0]), row("r", 0, 2, "b", "c", [0, 1])],
      want: "Round Cup",
    },
  ])("$what", ({ format, rows, want }) => {
    expect(tournamentHolding("a", [cup("r", "Round Cup", ["a", "b", "c", "d"], format)], rows)?.name ?? null).toBe(
      want,
    );
  });
});
