import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { answerConfirms } from "../../test/confirms";
import { act, configure, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { renderScreen } from "../../test/renderScreen";
import { at, present } from "../../test/present";
import { resetDbForTests } from "../../core/db/db";
import { createMatch, type MatchInput } from "../../core/db/matches";
import { createTeam } from "../../core/db/teams";
import { emptyVetos } from "../../core/db/vetos";
import { measureBoxesAsAWindow } from "../../test/windowLayout";
import { MatchesPage } from "./MatchesPage";

let sql: SqlFake;
let file: Record<string, unknown>;
let writes: [string, unknown][];

beforeAll(async () => {
  // Each flow renders a whole screen over sql.js: give it room on a busy machine.
  configure({ asyncUtilTimeout: 8000 });
  await initI18n();
  measureBoxesAsAWindow();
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

describe("matches screen: a long list", { timeout: 60_000 }, () => {
  const COUNT = 1000;
  const MINUTE = 60_000;
  // Match k is scheduled k minutes after the first, so the list (latest first) shows it at
  // index COUNT - 1 - k; its team A is the k-th of 40 teams.
  async function seed() {
    const teamIds: string[] = [];
    for (let n = 0; n < 40; n++)
      teamIds.push(
        (
          await createTeam({
            name: `Team ${n}`,
            tag: `T${n}`,
            country: "",
            color: "#3b82f6",
            secondaryColor: "#3b82f6",
            logo: null,
            secondaryLogo: null,
            extra: "",
          })
        ).id,
      );
    const start = Date.UTC(2030, 0, 1);
    sql.raw.run("BEGIN");
    for (let k = 0; k < COUNT; k++)
      sql.raw.run(
        "INSERT INTO matches (id, team_a_id, team_b_id, format, vetos, scheduled_at, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?)",
        [`m${k}`, teamIds[k % 40]!, teamIds[(k + 1) % 40]!, "bo3", "[]", start + k * MINUTE, 1, 1],
      );
    sql.raw.run("COMMIT");
  }
  const idAt = (index: number) => `m${COUNT - 1 - index}`;
  const teamAt = (index: number) => `T${(COUNT - 1 - index) % 40}`;
  const body = () => present(document.querySelector<HTMLElement>(".matches-body"), "matches body");
  const indexes = () => rows().map((r) => Number(r.dataset.index));
  const drawnRow = (index: number) =>
    present(rows().find((r) => Number(r.dataset.index) === index) ?? null, `row ${index}`);
  async function scrollTo(px: number) {
    body().scrollTop = px;
    fireEvent.scroll(body());
    await settle();
  }

  it("draws a window of the rows and, scrolled, the rows at the new place", async () => {
    await seed();
    renderScreen(<MatchesPage />);
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    await settle();
    expect(document.querySelector(".matches-table")).toHaveAttribute("data-count", String(COUNT));
    expect(rows().length).toBeLessThan(60);
    expect(indexes()[0]).toBe(0);
    expect(rows().map((r) => r.querySelector(".matches-team-name")?.textContent)).toEqual(indexes().map(teamAt));
    // The first rows enter one after another, from the first row's 0 ms to 440 ms at the 21st.
    expect([0, 1, 20, 21].map((i) => drawnRow(i).style.animationDelay)).toEqual(["0ms", "22ms", "440ms", "440ms"]);
    expect(drawnRow(21).classList.contains("matches-row-enter")).toBe(true);
    // The rows' box is as tall as all of them, drawn or not.
    const box = present(document.querySelector<HTMLElement>(".matches-rows"), "rows box");
    expect(parseFloat(box.style.height)).toBeGreaterThan(COUNT * 40);

    await scrollTo(600 * 47);
    await waitFor(() => expect(indexes()).toContain(600));
    expect(indexes()).not.toContain(0);
    expect(rows().length).toBeLessThan(60);
    const shown600 = drawnRow(600);
    expect(shown600.querySelector(".matches-team-name")?.textContent).toBe(teamAt(600));
    // Rows scrolled into view after the entrance are drawn at rest.
    expect(shown600.classList.contains("matches-row-enter")).toBe(false);

    await scrollTo(parseFloat(box.style.height));
    await waitFor(() => expect(indexes()).toContain(COUNT - 1));
  });

  it("edit and delete on a row far down the list act on that row's match", async () => {
    await seed();
    const confirms = answerConfirms(true);
    renderScreen(<MatchesPage />);
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    await scrollTo(700 * 47);
    await waitFor(() => expect(indexes()).toContain(702));

    fireEvent.click(within(drawnRow(702)).getByRole("button", { name: "Edit" }));
    fireEvent.click(await screen.findByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(document.querySelector(".match-editor")).toBeNull());
    expect(sql.rows("SELECT id FROM matches WHERE updated_at > 1")).toEqual([{ id: idAt(702) }]);

    fireEvent.click(within(drawnRow(705)).getByRole("button", { name: "Delete" }));
    await waitFor(() =>
      expect(document.querySelector(".matches-table")).toHaveAttribute("data-count", String(COUNT - 1)),
    );
    expect(sql.rows("SELECT id FROM matches WHERE id = ?", [idAt(705)])).toEqual([]);
    expect(sql.rows("SELECT COUNT(*) AS n FROM matches")).toEqual([{ n: COUNT - 1 }]);
    // The row after it takes its place, where the list was scrolled to.
    await waitFor(() => expect(drawnRow(705).querySelector(".matches-team-name")?.textContent).toBe(teamAt(706)));
    expect(body().scrollTop).toBe(700 * 47);
    confirms.stop();
  });

  it("a search narrows the list to the rows it finds, drawn from the top", async () => {
    await seed();
    renderScreen(<MatchesPage />);
    await waitFor(() => expect(rows().length).toBeGreaterThan(0));
    await scrollTo(500 * 47);
    fireEvent.change(screen.getByPlaceholderText("Search matches…"), { target: { value: "Team 7" } });
    // "Team 7" is team A or team B of every match with team 6 or 7 in it.
    await waitFor(() => expect(document.querySelector(".matches-table")).toHaveAttribute("data-count", "50"));
    await scrollTo(0);
    expect(rows().length).toBeGreaterThan(0);
    expect(rows().every((r) => r.textContent?.includes("T7"))).toBe(true);
  });
});
