// @vitest-environment node
import { describe, expect, it } from "vitest";
import { supersededImages } from "./imageLedger";

describe("which stored images an editor deletes", () => {
  it.each([
    {
      name: "saved with a new image: the old one goes",
      initial: ["avatars/old.png"],
      uploaded: ["avatars/new.png"],
      kept: ["avatars/new.png"],
      want: ["avatars/old.png"],
    },
    {
      name: "saved after two uploads: the first upload and the old one go",
      initial: ["avatars/old.png"],
      uploaded: ["avatars/a.png", "avatars/b.png"],
      kept: ["avatars/b.png"],
      want: ["avatars/old.png", "avatars/a.png"],
    },
    {
      name: "saved after a removal: the old one goes",
      initial: ["logos/old.png", null],
      uploaded: [],
      kept: [null, null],
      want: ["logos/old.png"],
    },
    {
      name: "saved unchanged: nothing goes",
      initial: ["logos/a.png", "logos/b.png"],
      uploaded: [],
      kept: ["logos/a.png", "logos/b.png"],
      want: [],
    },
    {
      name: "logos swapped between fields: nothing goes",
      initial: ["logos/a.png", "logos/b.png"],
      uploaded: [],
      kept: ["logos/b.png", "logos/a.png"],
      want: [],
    },
    {
      name: "cancelled: only this session's uploads go",
      initial: ["avatars/old.png"],
      uploaded: ["avatars/new.png"],
      kept: null,
      want: ["avatars/new.png"],
    },
    {
      name: "cancelled without uploads: nothing goes",
      initial: ["avatars/old.png"],
      uploaded: [],
      kept: null,
      want: [],
    },
  ])("$name", ({ initial, uploaded, kept, want }) => {
    expect(supersededImages(initial, uploaded, kept)).toEqual(want);
  });
});
