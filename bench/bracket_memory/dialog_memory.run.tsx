// What the page keeps of tournaments that were generated, played and deleted: the tournaments
// screen stays mounted while, turn after turn, a tournament of eight teams is created, its bracket
// dialog opened, its matches generated, its first round played from the cards' steppers, the
// dialog closed, the editor opened and closed, and the tournament deleted, as the event-data soak
// does in the real program. Every few turns it collects the garbage and prints the heap in use,
// the DOM's size, the page's holders (query cache entries, user-timing entries) and how many of
// the closed dialogs' tournaments and panels are still reachable.
//
// Two runs side by side: the tournament's rows left in the table, as deleting a tournament does,
// and the rows deleted with it, so the table keeps its size: what the first grows by and the
// second does not is data, what both grow by is kept.
//
// Usage: cd web && npx vitest run --config ../bench/bracket_memory/vitest.config.ts
//   BENCH_TURNS (default 120) turns per run, BENCH_EVERY (default 20) turns between samples.
import { beforeAll, it } from "vitest";
import { cleanup, configure, fireEvent, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../web/core/i18n";
import { registerConfirmHost } from "../../web/core/confirmDialog";
import { installSqlFake, type SqlFake } from "../../web/test/sqlFake";
import { renderScreen } from "../../web/test/renderScreen";
import { resetDbForTests } from "../../web/core/db/db";
import { createTeam } from "../../web/core/db/teams";
import type { Tournament } from "../../web/core/db/tournaments";
import { makeTournament } from "../../web/data/brackets/testkit";
import { listMatches } from "../../web/core/db/matches";
import { queryClient } from "../../web/core/query/queryClient";
import { tournamentsChanged } from "../../web/core/query/tables";
import { TournamentsPage } from "../../web/data/tournaments/TournamentsPage";
import { MatchesPage } from "../../web/data/matches/MatchesPage";

const TURNS = Number(process.env.BENCH_TURNS ?? 120);
const EVERY = Number(process.env.BENCH_EVERY ?? 20);
const gc = (globalThis as { gc?: () => void }).gc;

const mb = (bytes: number) => `${(bytes / 1048576).toFixed(1)} MB`;

async function collect(): Promise<number> {
  // jsdom's selector engine keeps a tree walker for each document, standing on the last node it
  // visited: a detached subtree stays reachable through it until a query walks the live document.
  document.querySelector("#none-such");
  for (let i = 0; i < 4; i++) {
    gc?.();
    await new Promise((r) => setTimeout(r, 10));
  }
  return process.memoryUsage().heapUsed;
}

beforeAll(async () => {
  configure({ asyncUtilTimeout: 15000 });
  await initI18n();
  Element.prototype.scrollIntoView = () => {};
  if (!gc) console.log("bench bracket memory: run without --expose-gc; the heap figures are not after a collection");
});

async function run(dropRows: boolean): Promise<void> {
  const label = dropRows ? "rows deleted with the tournament" : "rows left in the table";
  resetDbForTests();
  const sql: SqlFake = await installSqlFake({
    "plugin:dialog|message": () => true,
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
    track_event: () => null,
  });
  const stopConfirm = registerConfirmHost((r) => r.resolve(true));
  const teamIds: string[] = [];
  for (let i = 0; i < 8; i++) {
    const name = `Bench Team ${String.fromCharCode(65 + i)}`;
    const team = await createTeam({
      name,
      tag: `B${String.fromCharCode(65 + i)}`,
      country: "DE",
      color: "#3b82f6",
      secondaryColor: "#3b82f6",
      logo: null,
      secondaryLogo: null,
      extra: "",
    });
    teamIds.push(team.id);
  }
  renderScreen(<TournamentsPage />);
  await screen.findByText(/^No tournaments yet/);

  const opened: WeakRef<object>[] = [];
  const panels: WeakRef<object>[] = [];
  const startHeap = await collect();
  let lastHeap = startHeap;
  let lastTurn = 0;
  console.log(`bench bracket memory (${label}): start: heap ${mb(startHeap)}`);

  for (let turn = 1; turn <= TURNS; turn++) {
    const name = `Bench Cup ${turn}`;
    const kind = turn % 2 ? "double_elim" : "single_elim";
    const made: Tournament = await makeTournament([{ kind, teams: 8, bo: 3, finalBo: 3 }], null, {
      name,
      shortCode: `BC${turn % 100}`,
      teamIds,
    });
    await tournamentsChanged();
    const card = await waitFor(() => {
      const found = [...document.querySelectorAll(".trn-card")].find(
        (c) => c.querySelector("h3")?.textContent === name,
      );
      if (!found) throw new Error(`no card of ${name}`);
      return found;
    });
    fireEvent.click(card.querySelector('[aria-label="Bracket"]')!);
    fireEvent.click(await screen.findByRole("button", { name: "Generate matches" }));
    await waitFor(() => {
      if (document.querySelectorAll(".bracket-panel .match-row .score-stepper").length < 8) throw new Error("no cards");
    });
    const panel = document.querySelector(".bracket-panel")!;
    panels.push(new WeakRef(panel));
    // The first round won 2–0 by the left side, from the cards' steppers.
    for (let i = 0; i < 4; i++) {
      for (let s = 1; s <= 2; s++) {
        const row = [...document.querySelectorAll(".bracket-panel .match-row")].filter((r) =>
          r.querySelector(".score-stepper"),
        )[i]!;
        fireEvent.click(row.querySelector<HTMLButtonElement>(".score-stepper-up")!);
        await waitFor(() => {
          const shown = [...document.querySelectorAll(".bracket-panel .match-row")].filter((r) =>
            r.querySelector(".score-stepper"),
          )[i]!;
          if (shown.querySelector(".score-stepper-num")?.textContent !== String(s)) throw new Error("not shown yet");
        });
      }
    }
    fireEvent.click(screen.getAllByRole("button", { name: "Close" }).at(-1)!);
    await waitFor(() => {
      if (document.querySelector(".bracket-panel")) throw new Error("still open");
    });
    // The editor opened right after, and left with Escape.
    const again = [...document.querySelectorAll(".trn-card")].find((c) => c.querySelector("h3")?.textContent === name)!;
    fireEvent.click(again.querySelector('[aria-label="Edit"]')!);
    await screen.findByText("Edit tournament");
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => {
      if (document.querySelector(".tournament-editor")) throw new Error("editor still open");
    });
    fireEvent.click(
      [...document.querySelectorAll(".trn-card")]
        .find((c) => c.querySelector("h3")?.textContent === name)!
        .querySelector('[aria-label="Delete"]')!,
    );
    await waitFor(() => {
      if ([...document.querySelectorAll(".trn-card h3")].some((h) => h.textContent === name))
        throw new Error("card still there");
    });
    if (dropRows) sql.raw.run("DELETE FROM matches WHERE tournament_id = ?", [made.id]);
    opened.push(new WeakRef(made));
    // The fake host's own records of the calls and statements are the harness's, not the page's.
    sql.statements.length = 0;
    sql.fake.calls.length = 0;

    if (turn % EVERY === 0 || turn === TURNS) {
      const heap = await collect();
      const alive = (refs: WeakRef<object>[]) => refs.filter((r) => r.deref() !== undefined).length;
      console.log(
        `bench bracket memory (${label}): turn ${turn}: heap ${mb(heap)} ` +
          `(${((heap - lastHeap) / (turn - lastTurn) / 1024).toFixed(1)} KB a turn since turn ${lastTurn}), ` +
          `DOM ${document.getElementsByTagName("*").length} elements, ` +
          `${(await listMatches()).length} match rows, ` +
          `query cache ${queryClient.getQueryCache().getAll().length} entries, ` +
          `user timing ${performance.getEntries().length} entries, ` +
          `reachable: ${alive(opened)}/${opened.length} tournaments, ${alive(panels)}/${panels.length} panels`,
      );
      lastHeap = heap;
      lastTurn = turn;
    }
  }
  stopConfirm();
  cleanup();
  const end = await collect();
  console.log(
    `bench bracket memory (${label}): ${TURNS} turns: heap ${mb(startHeap)} → ${mb(end)} after the screen unmounted, ` +
      `${((end - startHeap) / TURNS / 1024).toFixed(1)} KB a turn`,
  );
}

it("tournaments generated, played and deleted, their rows left in the table", () => run(false));
it("tournaments generated, played and deleted with their rows", () => run(true));

// The matches screen, which the soak opens on its way to every bracket dialog, shown and left
// again over a table of a long event's rows: how much of each visit stays reachable.
it("the matches screen opened and left over many rows", async () => {
  const ROWS = Number(process.env.BENCH_ROWS ?? 1000);
  const VISITS = Number(process.env.BENCH_VISITS ?? 30);
  resetDbForTests();
  const sql = await installSqlFake({ avatar_abs_path: (a) => `/data/${String(a?.relative)}`, track_event: () => null });
  await listMatches(); // loads the database, its migrations run
  const now = Date.now();
  for (let i = 0; i < ROWS; i++)
    sql.raw.run(
      "INSERT INTO matches (id, tournament_id, team_a_id, team_b_id, format, vetos, score_a, score_b, extra, created_at, updated_at, stage_id, round_id, bracket_match_id) VALUES (?, ?, ?, ?, 'bo3', '[]', 2, 0, '', ?, ?, 0, ?, ?)",
      [`m-${i}`, `t-${Math.floor(i / 14)}`, `a-${i % 8}`, `b-${i % 8}`, now + i, now + i, i % 4, i % 14],
    );
  const rows: WeakRef<object>[] = [];
  const start = await collect();
  for (let v = 1; v <= VISITS; v++) {
    const { unmount } = renderScreen(<MatchesPage />);
    await waitFor(() => {
      // The screen draws only the rows in view (none in a document without layout); the table
      // says how many it holds.
      if (document.querySelector(".matches-table")?.getAttribute("data-count") !== String(ROWS))
        throw new Error("rows not all read");
    });
    rows.push(new WeakRef(document.querySelector(".matches-table")!));
    unmount();
    sql.statements.length = 0;
    sql.fake.calls.length = 0;
  }
  const end = await collect();
  cleanup();
  queryClient.clear();
  const cleared = await collect();
  if (process.env.BENCH_SNAPSHOT) (await import("node:v8")).writeHeapSnapshot(process.env.BENCH_SNAPSHOT);
  console.log(
    `bench bracket memory (matches screen, ${ROWS} rows): ${VISITS} visits: heap ${mb(start)} → ${mb(end)}, ` +
      `${((end - start) / VISITS / 1024).toFixed(1)} KB a visit, ` +
      `reachable: ${rows.filter((r) => r.deref() !== undefined).length}/${rows.length} tables of a left screen; ` +
      `${mb(cleared)} once the test's containers and the query cache are emptied`,
  );
});
