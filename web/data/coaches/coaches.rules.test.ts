// @vitest-environment node
import { describe, expect, it } from "vitest";
import { coachLabel, filterCoaches } from "./coaches.rules";

const coaches = [
  { name: "Mira Vance", steamId: "76561198000000001" },
  { name: "", steamId: "76561198000000777" },
];

describe("coaches search and labels", () => {
  it.each([
    ["", 2],
    ["mira", 1],
    ["VANCE", 1],
    ["0777", 1],
    ["7656119800", 2],
    ["zzz", 0],
  ])("%j finds %i", (q, n) => expect(filterCoaches(coaches, q)).toHaveLength(n));

  it("a coach without a name is named by its SteamID", () => {
    expect(coaches.map(coachLabel)).toEqual(["Mira Vance", "76561198000000777"]);
  });
});
