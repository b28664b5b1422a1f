import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { registerConfirmHost } from "../../core/confirmDialog";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { renderScreen } from "../../test/renderScreen";
import { queryClient } from "../../core/query/queryClient";
import { at } from "../../test/present";
import { resetDbForTests } from "../../core/db/db";
import { createTeam, type Team } from "../../core/db/teams";
import { createTournament, listTournaments, type Tournament } from "../../core/db/tournaments";
import type { StageSpec } from "../brackets/format";
import { stageStructure, type BracketData } from "../brackets/store";
import { listMatches, updateMatch } from "../../core/db/matches";
import { initStageStructure } from "../brackets/generation";
import { handRow } from "../brackets/testkit";
import type { ReactNode } from "react";
import type { BracketMatchCardProps } from "./BracketMatchCard";
import { BracketDialog } from "./BracketDialog";
import { TournamentsPage } from "./TournamentsPage";

let sql: SqlFake;

// Every drawing of a match card, by its match's id: the card as the dialog has it (memoised), which
// notes each time it is drawn.
const cardDrawings = vi.hoisted(() => [] as string[]);
vi.mock("./BracketMatchCard", async (importOriginal) => {
  const real = await importOriginal<typeof import("./BracketMatchCard")>();
  const { memo } = await import("react");
  const draw = (real.BracketMatchCard as unknown as { type: (p: BracketMatchCardProps) => ReactNode }).type;
  return {
    ...real,
    BracketMatchCard: memo(function NotedCard(props: BracketMatchCardProps) {
      cardDrawings.push(props.match.id);
      return draw(props);
    }),
  };
});

beforeAll(async () => {
  configure({ asyncUtilTimeout: 8000 });
  await initI18n();
  Element.prototype.scrollIntoView = () => {};
});
beforeEach(async () => {
  resetDbForTests();
  sql = await installSqlFake({
    "plugin:dialog|message": () => true,
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
    track_event: () => null,
  });
});

async function teams(n: number): Promise<Team[]> {
  const out: Team[] = [];
  for (let i = 0; i < n; i++) {
    const name = `Team ${String.fromCharCode(65 + i)}`;
    out.push(
      await createTeam({
        name,
        tag: `T${String.fromCharCode(65 + i)}`,
        country: "",
        color: "#3b82f6",
        secondaryColor: "#3b82f6",
        logo: null,
        secondaryLogo: null,
        extra: "",
      }),
    );
  }
  return out;
}

async function tournament(stages: StageSpec[], teamIds: string[]): Promise<Tournament> {
  return createTournament({
    name: "Spring Cup",
    shortCode: "",
    color: "#7c3aed",
    secondaryColor: "#7c3aed",
    logo: null,
    startDate: null,
    endDate: null,
    prizePool: "",
    organizer: "",
    country: "",
    city: "",
    venue: "",
    extra: "",
    format: { preset: "custom", stages },
    bracket: null,
    teamIds,
  });
}

/** An elimination of `n` teams, not generated, then a final already played between its first two teams. */
async function playedFinalAfter(n: number): Promise<Tournament> {
  const list = await teams(n);
  const t = await tournament(
    [
      { kind: "single_elim", teams: n, bo: 1, finalBo: 1, advance: 2 },
      { kind: "single_elim", teams: 2, bo: 3, finalBo: 3 },
    ],
    list.map((x) => x.id),
  );
  await initStageStructure(t, 1);
  const [final] = await stageRowsOf(t.id, 1);
  await updateMatch(final!.id, { teamAId: at(list, 0, "team").id, teamBId: at(list, 1, "team").id, scoreA: 1 });
  return t;
}

const stored = async (id: string) => (await listTournaments()).find((t) => t.id === id)!;
const matchRows = () => sql.rows("SELECT * FROM matches ORDER BY stage_id, group_id, round_id, match_number");
const matchRow = (index: number) => at(matchRows(), index, "match row");
const scoreWrites = () => sql.statements.filter((s) => s.query.startsWith("UPDATE matches SET score_a")).length;
const stageRowsOf = async (id: string, stage: number) =>
  (await listMatches())
    .filter((m) => m.tournamentId === id && m.stageId === stage)
    .sort((a, b) => (a.bracketMatchId ?? 0) - (b.bracketMatchId ?? 0));
const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 5));
  });

describe("bracket dialog", { timeout: 30_000 }, () => {
  it("seeds by clicking chips, generates, moves a winner on from the card, and saves a double click once", async () => {
    const list = await teams(4);
    const t = await tournament([{ kind: "single_elim", teams: 4, bo: 3, finalBo: 5 }], []);
    renderScreen(<BracketDialog tournament={t} onClose={() => {}} />);
    await screen.findByText("Seeding (0/4)");
    for (const team of [2, 0, 3, 1].map((i) => at(list, i, "team")))
      fireEvent.click(await screen.findByRole("button", { name: new RegExp(team.name) }));
    expect(screen.getByText("Seeding (4/4)")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Generate matches" }));
    await waitFor(() => expect(matchRows()).toHaveLength(3));
    await waitFor(() => expect(screen.queryByText(/^Seeding/)).toBeNull());
    const bracket = (await stored(t.id)).bracket as BracketData;
    expect(bracket._swissSeed!.map((s) => s.name)).toEqual(["Team C", "Team A", "Team D", "Team B"]);
    // Seed 1 (Team C) meets seed 4 (Team B) in the first match.
    const first = matchRow(0);
    expect([first.team_a_id, first.team_b_id]).toEqual([at(list, 2, "team").id, at(list, 1, "team").id]);

    await waitFor(() => expect(document.querySelectorAll(".match-row")).toHaveLength(3));
    const up = () =>
      document.querySelector<HTMLButtonElement>(".match-row .match-side-left + .match-row-score .score-stepper-up")!;
    const before = scoreWrites();
    fireEvent.click(up());
    fireEvent.click(up());
    await waitFor(() => expect(document.querySelector(".match-row .score-stepper-num")?.textContent).toBe("1"));
    await settle();
    expect(scoreWrites() - before).toBe(1);
    expect(matchRow(0).score_a).toBe(1);

    fireEvent.click(up());
    await waitFor(() =>
      expect(document.querySelector(".match-row")?.classList.contains("match-row-complete")).toBe(true),
    );
    // The final's row waits from the start and takes the winner.
    const final = stageStructure((await stored(t.id)).bracket, 0)!.match!.find((m) => m.id === 2)!;
    expect((final.opponent1 as { id: number }).id).toBe(0);
    await waitFor(() => expect(matchRow(2).team_a_id).toBe(at(list, 2, "team").id));
  });

  it("a correction the bracket refuses is told at its card, naming the later match, and the card keeps its result", async () => {
    const list = await teams(4);
    const t = await tournament(
      [{ kind: "single_elim", teams: 4, bo: 1, finalBo: 3 }],
      list.map((x) => x.id),
    );
    renderScreen(<BracketDialog tournament={t} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Generate matches" }));
    await waitFor(() => expect(document.querySelectorAll(".match-row .score-stepper")).toHaveLength(4));
    const rowAt = (i: number) => at([...document.querySelectorAll(".match-row")], i, "bracket card row");
    const press = (i: number, side: "left" | "right", dir: "up" | "down") => {
      const steppers = [...rowAt(i).querySelectorAll<HTMLButtonElement>(`.score-stepper-${dir}`)];
      fireEvent.click(at(steppers, side === "left" ? 0 : 1, `${dir} stepper`));
    };
    press(0, "left", "up");
    await waitFor(() => expect(rowAt(0).classList.contains("match-row-complete")).toBe(true));
    press(1, "left", "up");
    await waitFor(() => expect(rowAt(2).querySelectorAll(".score-stepper")).toHaveLength(2));
    press(2, "left", "up");
    await waitFor(() => expect(matchRow(2).score_a).toBe(1));
    press(0, "left", "down");
    const told = await screen.findByRole("alert");
    const final = matchRow(2);
    const name = (id: unknown) => list.find((x) => x.id === id)?.name;
    expect(told.textContent?.trim()).toBe(
      `This can no longer change: ${name(final.team_a_id)} vs ${name(final.team_b_id)} (Round 2), which it sent a team to, has already started.`,
    );
    expect(told.previousElementSibling).toBe(rowAt(0));
    expect(document.querySelector(".bracket-err")).toBeNull();
    expect(matchRow(0).score_a).toBe(1);
    expect(rowAt(0).querySelector(".score-stepper-num")?.textContent).toBe("1");

    // A result entered at another card (the final's) leaves the message where it is: the cards
    // below it do not move up under the pointer.
    press(2, "right", "up");
    await waitFor(() => expect(matchRow(2).score_b).toBe(1));
    expect(screen.getByRole("alert")).toBe(told);
    // The final set back to 0:0, the refused card's own next result goes through and takes it away.
    press(2, "right", "down");
    await waitFor(() => expect(matchRow(2).score_b).toBe(0));
    press(2, "left", "down");
    await waitFor(() => expect(matchRow(2).score_a).toBe(0));
    expect(screen.getByRole("alert")).toBe(told);
    press(0, "left", "down");
    await waitFor(() => expect(matchRow(0).score_a).toBe(0));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("Generate on stage 1 keeps stage 2's rows, results and structure", async () => {
    const t = await playedFinalAfter(12);
    const later = await stageRowsOf(t.id, 1);
    const structure = stageStructure((await stored(t.id)).bracket, 1);
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    // Twelve teams make a bracket of sixteen: four byes for the top seeds.
    fireEvent.click(await screen.findByRole("button", { name: "Generate matches" }));
    await waitFor(async () => expect(await stageRowsOf(t.id, 0)).toHaveLength(15));
    expect((await stageRowsOf(t.id, 0)).filter((m) => m.extra === "BYE")).toHaveLength(4);
    expect(await stageRowsOf(t.id, 1)).toEqual(later);
    expect(stageStructure((await stored(t.id)).bracket, 1)).toEqual(structure);
  });

  it("moves stages that have nothing built, and refuses, saying why, to move or remove one that would shift a built stage", async () => {
    const t = await tournament(
      [
        { kind: "single_elim", teams: 4, bo: 1, finalBo: 1 },
        { kind: "double_elim", teams: 4, bo: 1, finalBo: 3 },
        { kind: "single_elim", teams: 2, bo: 3, finalBo: 3 },
      ],
      [],
    );
    await initStageStructure(t, 2);
    const stage3 = await stageRowsOf(t.id, 2);
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    await screen.findByText("Stage 3");
    const kinds = async () => ((await stored(t.id)).format as { stages: StageSpec[] }).stages.map((s) => s.kind);
    const press = (name: string, i: number) => fireEvent.click(at(screen.getAllByRole("button", { name }), i, name));
    press("Move down", 0);
    await waitFor(async () => expect(await kinds()).toEqual(["double_elim", "single_elim", "single_elim"]));
    press("Move down", 1);
    expect(document.querySelector(".bracket-err")?.textContent?.trim()).toBe(
      "Stage 3 already has matches or a bracket, and they belong to its place: clear that stage first to change the order.",
    );
    await settle();
    expect(await kinds()).toEqual(["double_elim", "single_elim", "single_elim"]);
    // Removing stage 1 would move stage 3's rows and structure up under another stage.
    press("Remove stage", 0);
    await waitFor(() =>
      expect(document.querySelector(".bracket-err")?.textContent?.trim()).toBe(
        "Stage 3 already has matches or a bracket, and they belong to its place: clear that stage first to remove this one.",
      ),
    );
    await settle();
    expect(await kinds()).toEqual(["double_elim", "single_elim", "single_elim"]);
    expect(await stageRowsOf(t.id, 2)).toEqual(stage3);
  });

  it("Clear bracket asks with the counts of every stage's matches and results it deletes", async () => {
    const t = await playedFinalAfter(4);
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Generate matches" }));
    await waitFor(() => expect(matchRows()).toHaveLength(4));
    const asked: string[] = [];
    const stop = registerConfirmHost((r) => (asked.push(r.message), r.resolve(false)));
    fireEvent.click(await screen.findByRole("button", { name: "Clear bracket" }));
    await waitFor(() => expect(asked).toHaveLength(1));
    expect(asked[0]).toBe(
      "Clearing the bracket deletes its 4 matches of every stage, 1 of them with results, and every stage's structure. Hand-added and Swiss matches stay. Continue?",
    );
    expect(matchRows()).toHaveLength(4);
    stop();
  });

  it("a typed team count is saved once on blur, and the estimate follows", async () => {
    const t = await tournament([{ kind: "single_elim", teams: 8, bo: 3, finalBo: 5 }], []);
    renderScreen(<BracketDialog tournament={t} onClose={() => {}} />);
    await screen.findByText("≈ 7 matches · 1 stage");
    const field = document.querySelector<HTMLInputElement>(".bracket-stage-fields .num-input-field")!;
    const formatWrites = () => sql.statements.filter((s) => s.query.startsWith("UPDATE tournaments SET format")).length;
    fireEvent.change(field, { target: { value: "1" } });
    fireEvent.change(field, { target: { value: "16" } });
    expect(formatWrites()).toBe(0);
    fireEvent.blur(field);
    await screen.findByText("≈ 15 matches · 1 stage");
    expect(formatWrites()).toBe(1);
    expect((await stored(t.id)).format as { stages: StageSpec[]; preset: string }).toMatchObject({
      preset: "custom",
      stages: [{ teams: 16 }],
    });
  });

  it("an operation whose reading again fails says so, and the next reading shows what it wrote", async () => {
    const t = await tournament([{ kind: "single_elim", teams: 8, bo: 3, finalBo: 5 }], []);
    renderScreen(<BracketDialog tournament={t} onClose={() => {}} />);
    await screen.findByText("≈ 7 matches · 1 stage");
    const field = document.querySelector<HTMLInputElement>(".bracket-stage-fields .num-input-field")!;
    sql.beforeStatement = (q) => {
      if (q.startsWith("SELECT * FROM teams")) throw new Error("database is locked");
    };
    fireEvent.change(field, { target: { value: "16" } });
    fireEvent.blur(field);
    await waitFor(() => expect(document.querySelector(".bracket-err")).not.toBeNull());
    sql.beforeStatement = null;
    await act(() => queryClient.refetchQueries());
    await screen.findByText("≈ 15 matches · 1 stage");
  });

  it("refuses Rounds below the rounds a Swiss stage has matches in, saying so, and the field keeps the stored value", async () => {
    const list = await teams(4);
    const t = await tournament(
      [{ kind: "swiss", teams: 4, bo: 1, rounds: 4, winsToQualify: 3, lossesToEliminate: 3, advance: 2 }],
      list.map((x) => x.id),
    );
    // Rounds 1 and 2 played, round 3 paired.
    for (const [roundId, scoreA] of [
      [0, 1],
      [1, 1],
      [2, 0],
    ])
      await handRow({ tournamentId: t.id, stageId: 0, roundId, teamAId: list[0]!.id, teamBId: list[1]!.id, scoreA });
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    await screen.findByText(/3 rounds \(of 4\)/);
    const rounds = () =>
      at([...document.querySelectorAll<HTMLInputElement>(".bracket-stage-fields .num-input-field")], 1, "Rounds");
    const storedRounds = async () => ((await stored(t.id)).format as { stages: StageSpec[] }).stages[0]!.rounds;
    fireEvent.change(rounds(), { target: { value: "2" } });
    fireEvent.blur(rounds());
    expect(document.querySelector(".bracket-err")?.textContent?.trim()).toBe(
      "Stage 1 already has matches in 3 rounds: its Rounds can’t be set below 3.",
    );
    await settle();
    expect(await storedRounds()).toBe(4);
    expect(rounds().value).toBe("4");
    // As many rounds as it has is allowed, and so is raising them again.
    fireEvent.change(rounds(), { target: { value: "3" } });
    fireEvent.blur(rounds());
    await waitFor(async () => expect(await storedRounds()).toBe(3));
    await screen.findByText(/3 rounds \(of 3\)/);
    expect(document.querySelector(".bracket-err")).toBeNull();
  });

  it("a Swiss first stage records the seeding and creates no match; round 1 is paired from the panel", async () => {
    const list = await teams(4);
    const t = await tournament(
      [{ kind: "swiss", teams: 4, bo: 1, rounds: 2, winsToQualify: 2, lossesToEliminate: 2, advance: 2 }],
      list.map((x) => x.id),
    );
    renderScreen(<BracketDialog tournament={t} onClose={() => {}} />);
    fireEvent.click(await screen.findByRole("button", { name: "Generate Swiss round 1" }));
    await waitFor(async () => expect(((await stored(t.id)).bracket as BracketData)?._swissSeed).toHaveLength(4));
    expect(matchRows()).toHaveLength(0);
    fireEvent.click(await screen.findByRole("button", { name: "Auto-pair round 1" }));
    await waitFor(() => expect(matchRows()).toHaveLength(2));
    await screen.findByText("Stage 1 · Swiss · 2 matches across 1 round (of 2)");
    expect(screen.getByText("Standings")).toBeTruthy();
  });
});

describe("the dialog's reads through the cache", { timeout: 30_000 }, () => {
  // The marks leave the timeline at once, so the drawings are counted as they are marked.
  let marked: string[] = [];
  beforeEach(() => {
    marked = [];
    const mark = performance.mark.bind(performance);
    vi.spyOn(performance, "mark").mockImplementation((name: string, options?: PerformanceMarkOptions) => {
      marked.push(name);
      return mark(name, options);
    });
  });
  afterEach(() => vi.restoreAllMocks());
  const drawn = () => marked.filter((n) => n === "bracket-drawn").length;

  it("an unchanged read draws nothing; a score written elsewhere is drawn at the next read, in its card only", async () => {
    const list = await teams(4);
    const t = await tournament(
      [{ kind: "single_elim", teams: 4, bo: 3, finalBo: 5 }],
      list.map((x) => x.id),
    );
    await initStageStructure(t, 0);
    const [first, second] = await stageRowsOf(t.id, 0);
    await updateMatch(first!.id, { teamAId: at(list, 0, "team").id, teamBId: at(list, 3, "team").id });
    await updateMatch(second!.id, { teamAId: at(list, 1, "team").id, teamBId: at(list, 2, "team").id });
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    await waitFor(() => expect(document.querySelectorAll(".match-row .score-stepper")).toHaveLength(4));
    await settle();
    const rows = () => [...document.querySelectorAll(".match-row")];
    const before = drawn();
    cardDrawings.length = 0;
    await act(() => queryClient.refetchQueries());
    await settle();
    expect(drawn()).toBe(before);
    expect(cardDrawings).toEqual([]);

    // Another writer (a hotkey, another screen) sets a score without telling the cache.
    sql.raw.run("UPDATE matches SET score_b = 1 WHERE id = ?", [second!.id]);
    const [untouched] = rows();
    await act(() => queryClient.refetchQueries());
    await waitFor(() =>
      expect(rows().map((r) => [...r.querySelectorAll(".score-stepper-num")].map((e) => e.textContent))).toEqual([
        ["0", "0"],
        ["0", "1"],
        [],
      ]),
    );
    expect(drawn()).toBe(before + 1);
    expect(rows()[0]).toBe(untouched);
    expect(cardDrawings).toEqual([second!.id]);
  });

  it("a tournament deleted while its dialog is open stays shown as it was last read", async () => {
    const list = await teams(4);
    const t = await tournament(
      [{ kind: "single_elim", teams: 4, bo: 3, finalBo: 5 }],
      list.map((x) => x.id),
    );
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    await settle();
    sql.raw.run("UPDATE tournaments SET name = ? WHERE id = ?", ["Renamed Cup", t.id]);
    await act(() => queryClient.refetchQueries());
    await waitFor(() => expect(screen.getByText("Bracket · Renamed Cup")).toBeTruthy());
    sql.raw.run("DELETE FROM tournaments WHERE id = ?", [t.id]);
    await act(() => queryClient.refetchQueries());
    await settle();
    expect(screen.getByText("Bracket · Renamed Cup")).toBeTruthy();
  });

  it("a result from a card redraws that card and the one its winner moves to, no other", async () => {
    const list = await teams(8);
    const t = await tournament(
      [{ kind: "single_elim", teams: 8, bo: 1, finalBo: 1 }],
      list.map((x) => x.id),
    );
    await initStageStructure(t, 0);
    const opening = (await stageRowsOf(t.id, 0)).filter((m) => m.roundId === 0);
    for (const [k, m] of opening.entries())
      await updateMatch(m.id, { teamAId: at(list, k, "team").id, teamBId: at(list, 7 - k, "team").id });
    renderScreen(<BracketDialog tournament={await stored(t.id)} onClose={() => {}} />);
    await waitFor(() => expect(document.querySelectorAll(".match-row .score-stepper")).toHaveLength(8));
    await settle();
    cardDrawings.length = 0;

    fireEvent.click(document.querySelector(".match-row .score-stepper-up")!);
    await waitFor(() =>
      expect(document.querySelector(".match-row")?.classList.contains("match-row-complete")).toBe(true),
    );
    await waitFor(() => expect(screen.getAllByText("Team A")).toHaveLength(2));
    await settle();
    const next = (await stageRowsOf(t.id, 0)).find((m) => m.roundId === 1 && m.teamAId === at(list, 0, "team").id)!;
    expect(new Set(cardDrawings)).toEqual(new Set([opening[0]!.id, next.id]));
  });
});

describe("tournaments screen", { timeout: 30_000 }, () => {
  it("saving from the editor leaves the format and the bracket the dialog wrote meanwhile", async () => {
    const t = await tournament([{ kind: "single_elim", teams: 8, bo: 3, finalBo: 5 }], []);
    renderScreen(<TournamentsPage />);
    await screen.findByText("Spring Cup");
    fireEvent.click(screen.getByRole("button", { name: "Edit" }));
    await screen.findByText("Edit tournament");
    // Meanwhile another writer changes the format.
    sql.raw.run("UPDATE tournaments SET format = ? WHERE id = ?", [
      JSON.stringify({ preset: "se_bo3_16", stages: [{ kind: "single_elim", teams: 16, bo: 3 }] }),
      t.id,
    ]);
    fireEvent.change(document.getElementById("trn-name")!, { target: { value: "  Summer Cup " } });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await screen.findByText("Summer Cup");
    const saved = await stored(t.id);
    expect(saved.name).toBe("Summer Cup");
    expect((saved.format as { preset: string }).preset).toBe("se_bo3_16");
  });
});

describe("what the dialog leaves behind", { timeout: 30_000 }, () => {
  it("its reload and drawing marks reach an observer, and the page's timeline keeps none of them", async () => {
    const list = await teams(4);
    const t = await tournament(
      [{ kind: "single_elim", teams: 4, bo: 1, finalBo: 1 }],
      list.map((x) => x.id),
    );
    const seen: string[] = [];
    const observer = new PerformanceObserver((l) => seen.push(...l.getEntries().map((e) => e.name)));
    observer.observe({ entryTypes: ["mark"] });
    const bracketMarks = () => performance.getEntriesByType("mark").filter((e) => e.name.startsWith("bracket-"));
    performance.clearMarks();
    const { unmount } = renderScreen(<BracketDialog tournament={t} onClose={() => {}} />);
    // The opening read, then the one after the generation: two reloads, each drawn.
    fireEvent.click(await screen.findByRole("button", { name: "Generate matches" }));
    await waitFor(() => expect(document.querySelectorAll(".match-row .score-stepper")).toHaveLength(4));
    await waitFor(() => expect(seen.filter((n) => n === "bracket-reload").length).toBeGreaterThanOrEqual(2));
    expect(new Set(seen)).toEqual(new Set(["bracket-reload", "bracket-read", "bracket-view", "bracket-drawn"]));
    expect(bracketMarks()).toEqual([]);
    unmount();
    observer.disconnect();
    expect(bracketMarks()).toEqual([]);
  });
});
