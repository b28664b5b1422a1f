// @vitest-environment node
import { emptyVetos } from "../../core/db/vetos";
import type { Match } from "../../core/db/matches";
import { at, present } from "../../test/present";
import {
  typedScore,
  cmdLine,
  scheduledCount,
  fullCommand,
  mapKey,
  mapLabel,
  liveRound,
  metaText,
  pictureKey,
  pressedWinner,
  upNext,
  vetoCards,
  vetoWrite,
  type LaunchSettings,
} from "./dashboard.rules";

const base: LaunchSettings = {
  launchDisableSteamStorage: false,
  launchTools: false,
  launchWindowed: false,
  launchBorderless: false,
  launchWidth: 1920,
  launchHeight: 1080,
  netconPort: 31340,
};
const tail = "-w 1920 -h 1080 +exec mokrel_mirv -netconport 31340 -condebug";

describe("cmdLine", () => {
  it.each<[string, Partial<LaunchSettings>, string]>([
    ["no option", {}, `-insecure ${tail}`],
    ["Steam storage off", { launchDisableSteamStorage: true }, `-insecure -afxDisableSteamStorage ${tail}`],
    ["tools", { launchTools: true }, `-insecure -tools ${tail}`],
    ["windowed, not borderless", { launchWindowed: true }, `-insecure -windowed ${tail}`],
    ["borderless", { launchBorderless: true }, `-insecure -noborder ${tail}`],
    [
      "every option",
      { launchDisableSteamStorage: true, launchTools: true, launchWindowed: true, launchBorderless: true },
      `-insecure -afxDisableSteamStorage -tools -windowed -noborder ${tail}`,
    ],
    [
      "another size and port",
      { launchWidth: 1280, launchHeight: 720, netconPort: 2121 },
      "-insecure -w 1280 -h 720 +exec mokrel_mirv -netconport 2121 -condebug",
    ],
  ])("%s", (_n, s, want) => expect(cmdLine({ ...base, ...s })).toBe(want));
});

describe("fullCommand", () => {
  it.each([
    [
      "C:\\Tools\\HLAE\\HLAE.exe",
      "D:\\SteamLibrary\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe",
      '"C:\\Tools\\HLAE\\HLAE.exe" -customLoader -autoStart -noGui -hookDllPath "C:\\Tools\\HLAE\\x64\\AfxHookSource2.dll" -programPath "D:\\SteamLibrary\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe" -cmdLine "-insecure"',
    ],
    [
      "/opt/hlae/HLAE.exe",
      "/games/cs2.exe",
      '"/opt/hlae/HLAE.exe" -customLoader -autoStart -noGui -hookDllPath "/opt/hlae\\x64\\AfxHookSource2.dll" -programPath "/games/cs2.exe" -cmdLine "-insecure"',
    ],
  ])("%s", (hlae, cs2, want) => expect(fullCommand(hlae, cs2, "-insecure")).toBe(want));
});

const t = {
  boGame: (v: { format: string; game: number }) => `${v.format} · Game ${v.game}`,
  round: (v: { round: number }) => `Round ${v.round}`,
};

describe("metaText", () => {
  it.each<[string, number, number, number | null, string]>([
    ["bo3", 0, 0, null, "BO3 · Game 1"],
    ["bo3", 0, 0, 3, "BO3 · Game 1 · Round 3"],
    // The round is the feed's, never the game number again.
    ["bo3", 1, 0, 14, "BO3 · Game 2 · Round 14"],
    ["bo3", 1, 0, null, "BO3 · Game 2"],
    // A decided series reads its last game, never one past it.
    ["bo3", 2, 0, 24, "BO3 · Game 2 · Round 24"],
    ["bo3", 2, 1, 1, "BO3 · Game 3 · Round 1"],
    ["bo5", 0, 3, null, "BO5 · Game 3"],
    ["bo1", 0, 1, 30, "BO1 · Game 1 · Round 30"],
  ])("%s %d:%d, round %s", (format, a, b, round, want) =>
    expect(metaText({ format: format as Match["format"], scoreA: a, scoreB: b }, t, round)).toBe(want),
  );
});

describe("liveRound", () => {
  const at = (mapPhase: string, roundPhase: string | null, number: number) => ({
    map: { phase: mapPhase },
    round: roundPhase === null ? null : { phase: roundPhase, number },
  });
  it.each([
    ["no feed", null, null],
    ["no map (the menu)", { map: null, round: null }, null],
    ["a map without a round phase", at("warmup", null, 0), null],
    ["the first round's freeze time", at("live", "freezetime", 0), 1],
    ["the first round live", at("live", "live", 0), 1],
    ["the first round just over", at("live", "over", 1), 1],
    ["the second round live", at("live", "live", 1), 2],
    ["the fourteenth round's bomb", at("live", "bomb", 13), 14],
    ["the map over", at("gameover", "over", 24), 24],
  ])("%s", (_, snapshot, want) => expect(liveRound(snapshot)).toBe(want));
});

describe("typedScore", () => {
  // What cannot be read keeps the stored score: the field goes back to it.
  it.each<[string, number | null]>([
    ["150", 99],
    ["-3", null],
    ["", null],
    ["  ", null],
    ["13abc", null],
    ["abc", null],
    ["13", 13],
    ["7.9", 7],
    ["99", 99],
    ["0", 0],
  ])("%j → %s", (v, want) => expect(typedScore(v)).toBe(want));
});

const match = (over: Partial<Match>): Match => ({
  id: "m",
  tournamentId: "tour",
  teamAId: "A",
  teamBId: "B",
  format: "bo3",
  vetos: emptyVetos(),
  scoreA: 0,
  scoreB: 0,
  scheduledAt: null,
  startedAt: null,
  endedAt: null,
  extra: "{}",
  stageId: 3,
  groupId: 4,
  roundId: 5,
  matchNumber: 6,
  bracketMatchId: 7,
  createdAt: 1,
  updatedAt: 2,
  ...over,
});

describe("veto results", () => {
  const rows = emptyVetos().map((r, i) => ({
    ...r,
    map: at(["de_mirage", "", "de_nuke", "", "", "", ""], i, "map"),
    type: "pick" as const,
  }));
  it("cards keep their place among the seven rows", () => {
    expect(vetoCards(rows).map((c) => c.number)).toEqual([1, 3]);
  });
  it("a write recounts the series and leaves the bracket members out", () => {
    const m = match({});
    const won = vetoWrite(m, rows, 0, { winnerId: "A" });
    expect(won).toMatchObject({ scoreA: 1, scoreB: 0, tournamentId: "tour", extra: "{}" });
    const wonVetos = present(won.vetos, "written vetos");
    expect(at(wonVetos, 0, "veto").winnerId).toBe("A");
    for (const k of ["stageId", "groupId", "roundId", "matchNumber", "bracketMatchId"])
      expect(won).not.toHaveProperty(k);
    // Pressing the highlighted winner clears it and the series drops back.
    const cleared = vetoWrite(m, wonVetos, 0, { winnerId: pressedWinner(at(wonVetos, 0, "veto"), "A") });
    expect(cleared).toMatchObject({ scoreA: 0, scoreB: 0 });
    const scored = present(
      vetoWrite(m, rows, 2, { scoreB: present(typedScore("150"), "score") }).vetos,
      "written vetos",
    );
    expect(at(scored, 2, "veto").scoreB).toBe(99);
  });
  it.each([
    ["de_mirage", "mirage", "Mirage"],
    ["de_dust2", "dust2", "Dust2"],
    ["Cache", "cache", "Cache"],
    ["  de_Nuke ", "nuke", "Nuke"],
  ])("%s", (map, key, label) => {
    expect(mapKey(map)).toBe(key);
    expect(mapLabel(map)).toBe(label);
  });
  it.each([
    ["de_cache.jpg", "cache"],
    ["de_train.PNG", "train"],
    ["Mirage.webp", "mirage"],
    ["de_x.jpeg", "x"],
  ])("picture %s", (file, key) => expect(pictureKey(file)).toBe(key));
});

describe("upNext", () => {
  it("eight scheduled give the five earliest, undated last, in list order for ties", () => {
    const list = [
      match({ id: "u1" }),
      match({ id: "d5", scheduledAt: 500 }),
      match({ id: "live", scoreA: 1 }),
      match({ id: "d1", scheduledAt: 100 }),
      match({ id: "u2" }),
      match({ id: "d3", scheduledAt: 300 }),
      match({ id: "d3b", scheduledAt: 300 }),
      match({ id: "done", scoreA: 2 }),
      match({ id: "started", startedAt: 5 }),
      match({ id: "u3" }),
      match({ id: "d9", scheduledAt: 900 }),
    ];
    expect(scheduledCount(list)).toBe(8);
    expect(upNext(list).map((m) => m.id)).toEqual(["d1", "d3", "d3b", "d5", "d9"]);
    expect(upNext(list.filter((m) => m.id.startsWith("u"))).map((m) => m.id)).toEqual(["u1", "u2", "u3"]);
  });

  it("leaves out bracket places still waiting for a team", () => {
    const list = [
      match({ id: "tba", teamAId: "", teamBId: "", scheduledAt: 100 }),
      match({ id: "half", teamBId: "", scheduledAt: 200 }),
      match({ id: "known", scheduledAt: 300 }),
    ];
    expect(upNext(list).map((m) => m.id)).toEqual(["known"]);
    expect(scheduledCount(list)).toBe(1);
  });
});
