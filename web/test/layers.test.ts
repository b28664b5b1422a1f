// @vitest-environment node
import path from "node:path";
import { fileURLToPath } from "node:url";
import fs from "node:fs";
import { describe, expect, it } from "vitest";
import { importCycles, relativeImports, sources, violations } from "./layers";

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

describe("relativeImports", () => {
  it("finds every form a module is named in, and only relative ones", () => {
    const src = [
      'import { a } from "../core/a";',
      'import type { B } from "./b";',
      'export { c } from "../core/c";',
      'export * from "./d";',
      'import "./e.css";',
      'const f = () => import("../routes/f");',
      'vi.mock("../../core/g", () => ({}));',
      'import {\n  h,\n  i,\n} from "./hi";',
      'import { useState } from "react";',
      'const text = "see ./not-an-import";',
    ].join("\n");
    expect(relativeImports(src)).toEqual([
      "../core/a",
      "./b",
      "../core/c",
      "./d",
      "./e.css",
      "../routes/f",
      "../../core/g",
      "./hi",
    ]);
  });
});

describe("violations", () => {
  it.each([
    { name: "the floor reaching a screen", file: "core/db/huds.ts", spec: "../../app/huds/view", to: "screens" },
    { name: "the floor reaching the kit", file: "core/log.ts", spec: "../ui/toast", to: "ui" },
    { name: "the kit reaching a screen", file: "ui/Button.tsx", spec: "../live/live/LivePage", to: "screens" },
    {
      name: "a screen reaching the shell",
      file: "data/matches/activeMatch.ts",
      spec: "../../app/shell/hotkeys",
      to: "top",
    },
    {
      name: "a screen reaching a route module",
      file: "live/xray/XrayPage.tsx",
      spec: "../../routes/_app.live",
      to: "top",
    },
    {
      name: "a screen of web/app/ reaching the top",
      file: "app/settings/SettingsPage.tsx",
      spec: "../screens",
      to: "top",
    },
  ])("refuses $name", ({ file, spec, to }) => {
    expect(violations(file, `import { x } from "${spec}";`)).toEqual([
      { file, imports: spec, from: expect.any(String), to },
    ]);
  });

  it.each([
    { name: "the floor within itself", file: "core/db/huds.ts", spec: "../native/huds" },
    { name: "a native area module calling the bridge", file: "core/native/huds.ts", spec: "./bridge" },
    { name: "a screen reaching down two floors", file: "live/live/LivePage.tsx", spec: "../../core/db/matches" },
    { name: "a screen reaching the kit", file: "data/teams/TeamsPage.tsx", spec: "../../ui/Button" },
    { name: "a screen beside another", file: "live/stats/StatsPage.tsx", spec: "../heat/HeatMapView" },
    { name: "the shell reaching a screen", file: "app/shell/Shell.tsx", spec: "../settings/SettingsPage" },
    {
      name: "anything reaching a picture",
      file: "live/heat/heatPictures.ts",
      spec: "../../assets/radars/de_dust2.svg",
    },
    {
      name: "a test putting a screen beside the shell",
      file: "app/settings/SettingsPage.test.tsx",
      spec: "../shell/HealthBanner",
    },
    { name: "anything reaching translation tables", file: "core/i18n.ts", spec: "../i18n/en/common.json" },
  ])("allows $name", ({ file, spec }) => {
    expect(violations(file, `import { x } from "${spec}";`)).toEqual([]);
  });
});

describe("the bridge", () => {
  const BRIDGE_ONLY = "the bridge, which only core/native/ calls";
  it.each([
    {
      name: "a table module invoking",
      file: "core/db/huds.ts",
      src: 'import { invoke } from "../native/bridge";',
      want: [BRIDGE_ONLY],
    },
    {
      name: "a screen listening",
      file: "live/panel/sidecarHealth.ts",
      src: 'import { type BridgeEvent, listen } from "../../core/native/bridge";',
      want: [BRIDGE_ONLY],
    },
    {
      name: "a native area module invoking",
      file: "core/native/huds.ts",
      src: 'import { invoke } from "./bridge";',
      want: [],
    },
    {
      name: "a screen taking the asset URL helper",
      file: "data/widgets/imageUrls.ts",
      src: 'import { convertFileSrc } from "../../core/native/bridge";',
      want: [],
    },
  ])("$name", ({ file, src, want }) => {
    expect(violations(file, src).map((v) => v.to)).toEqual(want);
  });
});

describe("the tree", () => {
  it("imports downward only", () => {
    const found = sources(WEB).flatMap((f) => violations(f, fs.readFileSync(path.join(WEB, f), "utf8")));
    expect(found.map((v) => `${v.file} (${v.from}) imports ${v.imports} (${v.to})`)).toEqual([]);
  });

  it("has no import circles", () => {
    const files = new Map(sources(WEB).map((f) => [f, fs.readFileSync(path.join(WEB, f), "utf8")]));
    expect(importCycles(files).map((c) => c.join(" ↔ "))).toEqual([]);
  });
});

describe("importCycles", () => {
  const tree = (files: Record<string, string[]>) =>
    new Map(Object.entries(files).map(([f, specs]) => [f, specs.map((s) => `import { x } from "${s}";`).join("\n")]));
  it.each<{ name: string; files: Record<string, string[]>; want: string[][] }>([
    { name: "a line of imports", files: { "core/a.ts": ["./b"], "core/b.ts": ["./c"], "core/c.ts": [] }, want: [] },
    {
      name: "two files importing each other",
      files: { "live/feed/a.ts": ["./b"], "live/feed/b.tsx": ["./a"] },
      want: [["live/feed/a.ts", "live/feed/b.tsx"]],
    },
    {
      name: "a circle of three across folders, beside a file outside it",
      files: { "core/a.ts": ["../ui/b"], "ui/b.ts": ["../data/c"], "data/c.ts": ["../core/a", "./d"], "data/d.ts": [] },
      want: [["core/a.ts", "data/c.ts", "ui/b.ts"]],
    },
    { name: "a file importing itself", files: { "core/a.ts": ["./a"] }, want: [["core/a.ts"]] },
    {
      name: "a folder's index",
      files: { "core/a.ts": ["./x"], "core/x/index.ts": ["../a"] },
      want: [["core/a.ts", "core/x/index.ts"]],
    },
    {
      name: "a test importing what imports nothing back",
      files: { "core/a.ts": [], "core/a.test.ts": ["./a"] },
      want: [],
    },
  ])("$name", ({ files, want }) => {
    expect(importCycles(tree(files))).toEqual(want);
  });
});
