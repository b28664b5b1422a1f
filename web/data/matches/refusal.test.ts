import { beforeAll, describe, expect, it } from "vitest";
import { initI18n, setLanguage } from "../../core/i18n";
import { sayNow } from "../../core/failures";
import { BracketRefusal } from "../brackets/sync";
import { refusalSaid } from "./refusal";

beforeAll(async () => {
  await initI18n();
  await setLanguage("en");
});

describe("a refusal names the started match by its place in the bracket", () => {
  const stages = (...kinds: string[]) => ({ format: { preset: "custom", stages: kinds.map((kind) => ({ kind })) } });
  const row = (stageId: number, groupId: number, roundId: number) => ({
    id: "m",
    teamAId: "a",
    teamBId: "b",
    stageId,
    groupId,
    roundId,
    matchNumber: 1,
  });
  const name = (id: string) => ({ a: "Ember Vale", b: "Moss Legion" })[id] ?? id;
  it.each([
    {
      what: "a lower-bracket match of a following double elimination",
      reason: "nextStageStarted" as const,
      other: row(1, 1, 0),
      tournament: stages("swiss", "double_elim"),
      want: "This can no longer change: stage 2, which this stage's standings filled, has started with Ember Vale vs Moss Legion (Lower · Round 1).",
    },
    {
      what: "the grand final",
      reason: "laterStarted" as const,
      other: row(0, 2, 0),
      tournament: stages("double_elim"),
      want: "This can no longer change: Ember Vale vs Moss Legion (Grand final), which it sent a team to, has already started.",
    },
    {
      what: "an upper-bracket round",
      reason: "laterStarted" as const,
      other: row(0, 0, 2),
      tournament: stages("double_elim"),
      want: "This can no longer change: Ember Vale vs Moss Legion (Round 3), which it sent a team to, has already started.",
    },
    {
      what: "a single elimination round",
      reason: "nextStageStarted" as const,
      other: row(1, 0, 1),
      tournament: stages("round_robin", "single_elim"),
      want: "This can no longer change: stage 2, which this stage's standings filled, has started with Ember Vale vs Moss Legion (Round 2).",
    },
    {
      what: "a row whose tournament is not known",
      reason: "laterStarted" as const,
      other: row(0, 1, 0),
      tournament: undefined,
      want: "This can no longer change: Ember Vale vs Moss Legion (Round 1), which it sent a team to, has already started.",
    },
  ])("$what", ({ reason, other, tournament, want }) => {
    expect(sayNow(refusalSaid(new BracketRefusal(reason, other), name, tournament))).toBe(want);
  });
});
