// @vitest-environment node
import { describe, expect, it } from "vitest";
import type { Player } from "../../core/db/players";
import { initialPlayerFields, playerSaveFields } from "./playerFields";

const stored: Player = {
  id: "p1",
  nickname: "br1ar",
  realName: "",
  country: "DE",
  avatar: "avatars/a.png",
  steamId: "7656",
  teamId: "t-gone",
  extra: "  notes  ",
  createdAt: 1,
  updatedAt: 2,
};

describe("player editor start values", () => {
  it.each([
    {
      name: "a new player with a prefill takes its fields, the others stay at defaults",
      player: null,
      prefill: { nickname: "zeta", steamId: "7656119", teamId: "t1" },
      want: { nickname: "zeta", realName: "", country: "", avatar: null, steamId: "7656119", teamId: "t1", extra: "" },
    },
    {
      name: "an existing player's empty real name beats the prefill's",
      player: stored,
      prefill: { realName: "Ivo", nickname: "other" },
      want: {
        nickname: "br1ar",
        realName: "",
        country: "DE",
        avatar: "avatars/a.png",
        steamId: "7656",
        teamId: "t-gone",
        extra: "  notes  ",
      },
    },
    {
      name: "a null column falls to the prefill",
      player: { ...stored, avatar: null, teamId: null },
      prefill: { teamId: "t2" },
      want: {
        nickname: "br1ar",
        realName: "",
        country: "DE",
        avatar: null,
        steamId: "7656",
        teamId: "t2",
        extra: "  notes  ",
      },
    },
  ])("$name", ({ player, prefill, want }) => {
    expect(initialPlayerFields(player, prefill)).toEqual(want);
  });
});

describe("player editor saved values", () => {
  it("trims the names and the Steam ID, keeps the notes, turns empty image and team into null", () => {
    expect(
      playerSaveFields({
        nickname: "  br1ar ",
        realName: " Ivo Stellmark  ",
        country: "",
        avatar: "",
        steamId: " 7656abc ",
        teamId: "",
        extra: "  keep  ",
      }),
    ).toEqual({
      nickname: "br1ar",
      realName: "Ivo Stellmark",
      country: "",
      avatar: null,
      steamId: "7656abc",
      teamId: null,
      extra: "  keep  ",
    });
  });

  it("hands back a team id that names no team unchanged", () => {
    expect(playerSaveFields(initialPlayerFields(stored)).teamId).toBe("t-gone");
  });
});
