// @vitest-environment node
import { describe, expect, it } from "vitest";
import { mapDisplayName } from "./maps";

describe("map names", () => {
  it.each([
    ["dust2", "Dust II"],
    ["mirage", "Mirage"],
    ["de_dust2", "De_dust2"],
    ["cobblestone", "Cobblestone"],
    ["", ""],
    ["toString", "ToString"],
  ])("%s → %s", (map, want) => expect(mapDisplayName(map)).toBe(want));
});
