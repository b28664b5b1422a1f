import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { answerConfirms } from "../../test/confirms";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { renderScreen } from "../../test/renderScreen";
import { at } from "../../test/present";
import { resetDbForTests } from "../../core/db/db";
import { createMatch, type MatchInput } from "../../core/db/matches";
import { createTeam } from "../../core/db/teams";
import { emptyVetos } from "../../core/db/vetos";
import { MatchesPage } from "./MatchesPage";

let sql: SqlFake;
let file: Record<string, unknown>;
let writes: [string, unknown][];

beforeAll(async () => {
  // Each flow renders a whole screen over sql.js: give it room on a busy machine.
  configure({ asyncUtilTimeout: 8000 });
  await initI18n();
  Element.prototype.scrollIntoView = () => {};
});
beforeEach(async () => {
  resetDbForTests();
  file = {};
  writes = [];
  const store = storeHandlers(file);
  sql = await installSqlFake({
    ...store,
    "plugin:store|set": (a) => {
      writes.push([String(a?.key), a?.value]);
      return store["plugin:store|set"]!(a);
    },
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
    track_event: () => null,
  });
});

async function teams() {
  const t = (name: string, tag: string, color: string) =>
    createTeam({ name, tag, country: "", color, secondaryColor: color, logo: null, secondaryLogo: null, extra: "" });
  return { otters: await t("Quartz Otters", "QRTZ", "#3b82f6"), owls: await t("Night Owls", "", "#f97316") };
}

function input(over: Partial<MatchInput>): MatchInput {
  return {
    tournamentId: null,
    teamAId: "",
    teamBId: "",
    format: "bo3",
    vetos: emptyVetos(),
    scoreA: 0,
    scoreB: 0,
    scheduledAt: null,
    startedAt: null,
    endedAt: null,
    extra: "",
    stageId: null,
    groupId: null,
    roundId: null,
    matchNumber: null,
    bracketMatchId: null,
    ...over,
  };
}

const rows = () => [...document.querySelectorAll<HTMLElement>(".matches-row")];
const row = (index: number) => at(rows(), index, "match row");
const activeRows = () => rows().filter((r) => r.classList.contains("matches-row-active"));
const sideTags = (row: HTMLElement) => [...row.querySelectorAll(".matches-side-tag")].map((e) => e.textContent);
const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 5));
  });

async function shown(n: number) {
  await waitFor(() => expect(rows()).toHaveLength(n));
  await settle();
}

describe("matches screen: the active match", { timeout: 30_000 }, () => {
  it("an active match id without its match is written back null at the load; no row is marked", async () => {
    const { otters, owls } = await teams();
    await createMatch(input({ teamAId: otters.id, teamBId: owls.id }));
    file.activeMatchId = "0190f5a0-gone";
    file.activeMatchSwapSides = true;
    renderScreen(<MatchesPage />);
    await shown(1);
    await waitFor(() => expect(file.activeMatchId).toBeNull());
    expect(writes).toEqual([["activeMatchId", null]]);
    expect(file.activeMatchSwapSides).toBe(true);
    expect(activeRows()).toHaveLength(0);
  });

  it("making a match active unswaps the sides, a second one moves the mark, stopping keeps the sides", async () => {
    const { otters, owls } = await teams();
    const first = await createMatch(input({ teamAId: otters.id, teamBId: owls.id, scheduledAt: 2000 }));
    await createMatch(input({ teamAId: owls.id, teamBId: otters.id, scheduledAt: 1000 }));
    file.activeMatchSwapSides = true;
    renderScreen(<MatchesPage />);
    await shown(2);
    const [row1, row2] = [row(0), row(1)];
    fireEvent.click(within(row1).getByRole("button", { name: "Set as active broadcast" }));
    await waitFor(() => expect(file).toEqual({ activeMatchSwapSides: false, activeMatchId: first.id }));
    expect(writes).toEqual([
      ["activeMatchId", first.id],
      ["activeMatchSwapSides", false],
    ]);
    expect(sideTags(row(0))).toEqual(["CT", "T"]);
    expect(within(row(0)).getByRole("button", { name: "Swap CT / T sides" })).toHaveAttribute(
      "title",
      "Team A on CT — click to swap",
    );

    fireEvent.click(within(row(0)).getByRole("button", { name: "Swap CT / T sides" }));
    await waitFor(() => expect(sideTags(row(0))).toEqual(["T", "CT"]));
    await waitFor(() => expect(file.activeMatchSwapSides).toBe(true));
    expect(within(row(0)).getByRole("button", { name: "Swap CT / T sides" })).toHaveAttribute(
      "title",
      "Team A on T — click to swap",
    );

    fireEvent.click(within(row2).getByRole("button", { name: "Set as active broadcast" }));
    await waitFor(() => expect(activeRows()).toEqual([row(1)]));
    await waitFor(() => expect(file.activeMatchSwapSides).toBe(false));
    expect(sideTags(row(0))).toEqual([]);
    expect(within(row(0)).queryByRole("button", { name: "Swap CT / T sides" })).toBeNull();
    expect(sideTags(row(1))).toEqual(["CT", "T"]);

    fireEvent.click(within(row(1)).getByRole("button", { name: "Swap CT / T sides" }));
    await waitFor(() => expect(file.activeMatchSwapSides).toBe(true));
    writes = [];
    fireEvent.click(within(row(1)).getByRole("button", { name: "Stop broadcasting" }));
    await waitFor(() => expect(file.activeMatchId).toBeNull());
    await settle();
    expect(writes).toEqual([["activeMatchId", null]]);
    expect(file.activeMatchSwapSides).toBe(true);
    expect(activeRows()).toHaveLength(0);
  });

  it("a swap after the stored flag changed unseen writes the opposite of what is stored", async () => {
    const { otters, owls } = await teams();
    const m = await createMatch(input({ teamAId: otters.id, teamBId: owls.id }));
    Object.assign(file, { activeMatchId: m.id, activeMatchSwapSides: false });
    renderScreen(<MatchesPage />);
    await shown(1);
    expect(sideTags(row(0))).toEqual(["CT", "T"]);
    // The hotkey flipped the file, and the screen has not read it again.
    file.activeMatchSwapSides = true;
    fireEvent.click(screen.getByRole("button", { name: "Swap CT / T sides" }));
    await settle();
    expect(writes).toEqual([["activeMatchSwapSides", false]]);
    expect(sideTags(row(0))).toEqual(["CT", "T"]);
  });

  it("deleting the active match asks first, then clears the active id and keeps the sides", async () => {
    const { otters, owls } = await teams();
    const m = await createMatch(input({ teamAId: otters.id, teamBId: owls.id }));
    Object.assign(file, { activeMatchId: m.id, activeMatchSwapSides: true });
    const confirms = answerConfirms(false, true);
    renderScreen(<MatchesPage />);
    await shown(1);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await settle();
    expect(sql.rows("SELECT id FROM matches")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await screen.findByText("No matches yet. Click New match to add one.");
    expect(confirms.messages()).toEqual(["Delete this match?", "Delete this match?"]);
    expect(sql.rows("SELECT id FROM matches")).toEqual([]);
    expect(file).toEqual({ activeMatchId: null, activeMatchSwapSides: true });
    confirms.stop();
  });
});

describe("matches screen: rows", { timeout: 30_000 }, () => {
  it("cells of a missing team, an empty slot, a bye, no schedule and a lead", async () => {
    const { otters, owls } = await teams();
    // Latest first; the match without a scheduled time sorts by when it was made (now).
    const day = 86_400_000;
    await createMatch(input({ format: "bo5" }));
    await createMatch(
      input({ teamAId: otters.id, teamBId: owls.id, scoreA: 2, scoreB: 1, scheduledAt: Date.now() + 2 * day }),
    );
    await createMatch(input({ teamAId: "gone", teamBId: owls.id, startedAt: 5, scheduledAt: Date.now() + day }));
    await createMatch(
      input({
        teamAId: otters.id,
        teamBId: otters.id,
        scoreA: 1,
        format: "bo1",
        extra: "BYE",
        scheduledAt: Date.now() - day,
      }),
    );
    renderScreen(<MatchesPage />);
    await shown(4);
    const cells = rows().map((r) => [...r.children].slice(0, 7).map((c) => c.textContent));
    expect(cells.map((c) => c.slice(0, 5))).toEqual([
      ["Final", "QRTZ", "2:1", "Night Owls", "BO3"],
      ["LIVE", "—", "0:0", "Night Owls", "BO3"],
      ["Scheduled", "—", "—", "—", "BO5"],
      // A bye reads as one, not as a played match of a team against itself.
      ["Final", "QRTZ", "BYE", "—", "BO1"],
    ]);
    expect(at(cells, 2, "row of cells").slice(5)).toEqual(["—", "TBD"]);
    expect(row(0).querySelector(".matches-score-win")?.textContent).toBe("2");
    expect(row(1).querySelector(".matches-score-win")).toBeNull();
    expect(row(1).classList.contains("matches-row-live")).toBe(true);

    fireEvent.click(screen.getByRole("tab", { name: "Past" }));
    expect(rows()).toHaveLength(2);
    fireEvent.change(screen.getByPlaceholderText("Search matches…"), { target: { value: "owls" } });
    expect(rows()).toHaveLength(1);
    fireEvent.click(screen.getByRole("tab", { name: "Scheduled" }));
    expect(screen.getByText("No matches in this filter.")).toBeInTheDocument();
  });

  it("a load that fails shows its text and the empty state under it", async () => {
    sql.beforeStatement = (q) => {
      if (q.includes("FROM matches")) throw new Error("no such table: matches");
    };
    renderScreen(<MatchesPage />);
    await waitFor(() =>
      expect(document.querySelector(".matches-error")?.textContent).toBe(
        "Something went wrong. The details are in the app log.",
      ),
    );
    expect(screen.getByText("No matches yet. Click New match to add one.")).toBeInTheDocument();
  });
});
