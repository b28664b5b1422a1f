// @vitest-environment node
import { describe, expect, it } from "vitest";
import { filterPlayers, teamLabel, teamsById } from "./players.rules";

const teams = teamsById([
  { id: "t1", name: "Quartz Otters", tag: "QRTZ", color: "#111111" },
  { id: "t2", name: "Night Owls", tag: "", color: "#222222" },
]);
const players = [
  { nickname: "br1ar", realName: "Ivo Stellmark", country: "DE", steamId: "76561199482017365", teamId: "t1" },
  { nickname: "kestrel", realName: "", country: "BR", steamId: "", teamId: "t2" },
  { nickname: "orphan", realName: "", country: "", steamId: "", teamId: "t-deleted" },
  { nickname: "solo", realName: "Ana Quartz", country: "", steamId: "765", teamId: null },
];
const nicks = (q: string) => filterPlayers(players, teams, q).map((p) => p.nickname);

describe("players search", () => {
  it.each([
    ["", ["br1ar", "kestrel", "orphan", "solo"]],
    ["   ", ["br1ar", "kestrel", "orphan", "solo"]],
    ["qrtz", ["br1ar"]],
    ["QUARTZ", ["br1ar", "solo"]],
    ["owls", ["kestrel"]],
    ["9948201", ["br1ar"]],
    ["br", ["br1ar", "kestrel"]],
    ["germany", []],
    ["deleted", []],
  ])("%j finds %j", (q, want) => expect(nicks(q)).toEqual(want));

  it("names a team by its tag, or its name without one", () => {
    expect(teamLabel(teams.get("t1")!)).toBe("QRTZ");
    expect(teamLabel(teams.get("t2")!)).toBe("Night Owls");
  });
});
