// @vitest-environment node
import { describe, expect, it } from "vitest";
import { copyOf, followPatch, manualPatch, readCopy, xrayView, type XraySettings } from "./xray.rules";

const huds = [
  { slug: "nova", name: "Nova HUD" },
  { slug: "arc", name: "Arc" },
];
const s = (over: Partial<XraySettings> = {}): XraySettings => ({
  enabled: true,
  followHud: null,
  ctColor: "#5d9cec",
  tColor: "#f2b84e",
  smokes: false,
  ...over,
});

describe("source control payloads", () => {
  it.each([
    { name: "Manual while manual", press: "manual", settings: s(), list: huds, want: { followHud: null } },
    {
      name: "Manual while following",
      press: "manual",
      settings: s({ followHud: "arc" }),
      list: huds,
      want: { followHud: null },
    },
    {
      name: "Follow while manual takes the first listed HUD",
      press: "follow",
      settings: s(),
      list: huds,
      want: { followHud: "nova" },
    },
    {
      name: "Follow while already following sends nothing",
      press: "follow",
      settings: s({ followHud: "arc" }),
      list: huds,
      want: null,
    },
    { name: "Follow without a colour-capable HUD sends nothing", press: "follow", settings: s(), list: [], want: null },
  ])("$name", ({ press, settings, list, want }) => {
    const view = xrayView(settings, list);
    expect(press === "manual" ? manualPatch() : followPatch(view, list)).toEqual(want);
  });
});

describe("what is shown", () => {
  it.each([
    {
      name: "manual colours in upper case",
      settings: s(),
      want: { following: false, locked: false, hudMissing: false, ct: "#5D9CEC", t: "#F2B84E", followedName: "" },
    },
    {
      name: "following a HUD in force: locked to its colours, named from the list",
      settings: s({ followHud: "nova", effective: { fromHud: "nova", ctColor: "#00aaff", tColor: "#ff8800" } }),
      want: { following: true, locked: true, hudMissing: false, ct: "#00AAFF", t: "#FF8800", followedName: "Nova HUD" },
    },
    {
      name: "a followed HUD the sidecar no longer applies: missing, manual pickers",
      settings: s({ followHud: "gone", effective: { fromHud: "", ctColor: "#5d9cec", tColor: "#f2b84e" } }),
      want: { following: true, locked: false, hudMissing: true, ct: "#5D9CEC", followedName: "gone" },
    },
    {
      name: "a HUD in force that is not listed: named by its slug",
      settings: s({ followHud: "other", effective: { fromHud: "other", ctColor: "#111111", tColor: "#222222" } }),
      want: { locked: true, followedName: "other" },
    },
  ])("$name", ({ settings, want }) => expect(xrayView(settings, huds)).toMatchObject(want));
});

describe("stored copy", () => {
  it("keeps the operator's members and whatever else the sidecar sent, never enabled or the sidecar's own", () => {
    expect(copyOf({ ...s(), effective: {}, lastAppliedAt: 5, future: 1 })).toEqual({
      followHud: null,
      ctColor: "#5d9cec",
      tColor: "#f2b84e",
      smokes: false,
      future: 1,
    });
  });
  it.each([
    [null, null],
    ["not json", null],
    ["null", null],
    ["[]", null],
    ['{"enabled":true}', null],
    ['{"enabled":true,"ctColor":"#ABCDEF"}', { ctColor: "#ABCDEF" }],
  ])("%s → %j", (text, want) => expect(readCopy(text)).toEqual(want));
});
