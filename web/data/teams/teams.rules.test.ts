// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Team } from "../../core/db/teams";
import {
  colorBar,
  initialTeamFields,
  logoFallback,
  rostersByTeam,
  teamSaveFields,
  teamUsage,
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
