import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, configure, fireEvent, render, screen, within } from "@testing-library/react";
import { useState } from "react";
import { initI18n } from "../../core/i18n";
import { installSqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { at } from "../../test/present";
import { resetDbForTests } from "../../core/db/db";
import type { Match } from "../../core/db/matches";
import { createTeam, type Team } from "../../core/db/teams";
import { emptyVetos } from "../../core/db/vetos";
import type { MatchFields } from "./editor.rules";
import { MatchEditor } from "./MatchEditor";
import { touchedByTyping } from "../../test/typingTouches";
import { TimeInput } from "./TimeInput";

let settings: Record<string, unknown>;
beforeAll(async () => {
  // Each flow renders a whole screen over sql.js: give it room on a busy machine.
  configure({ asyncUtilTimeout: 8000 });
  await initI18n();
  Element.prototype.scrollIntoView = () => {};
});
beforeEach(async () => {
  resetDbForTests();
  settings = {};
  await installSqlFake({
    ...storeHandlers(settings),
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
  });
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 4; i++) await new Promise((r) => setTimeout(r, 5));
  });
const hoursField = () => screen.getByPlaceholderText<HTMLInputElement>("HH");
const minutesField = () => screen.getByPlaceholderText<HTMLInputElement>("MM");

function Time({ initial = [null, null] as [number | null, number | null] }) {
  const [[h, m], set] = useState(initial);
  return <TimeInput hours={h} minutes={m} onChange={(hours, minutes) => set([hours, minutes])} />;
}

describe("time input", { timeout: 30_000 }, () => {
  it.each([
    { name: "24 hours are 23, minutes set to 0", field: "h", text: "24", want: ["23", "00"] },
    { name: "75 minutes are 59, hours set to 0", field: "m", text: "75", want: ["00", "59"] },
    { name: "7.9 hours are 7", field: "h", text: "7.9", want: ["07", "00"] },
    { name: "a negative is 0", field: "m", text: "-5", want: ["00", "00"] },
  ])("keeps the typed text until blur: $name", ({ field, text, want }) => {
    render(<Time />);
    const el = field === "h" ? hoursField() : minutesField();
    fireEvent.change(el, { target: { value: text } });
    expect(el).toHaveValue(Number(text));
    fireEvent.blur(el);
    expect([hoursField().value, minutesField().value]).toEqual(want);
  });

  it("Enter commits; the clear button shows only while both are set; emptying the hours empties both", () => {
    render(<Time initial={[18, null]} />);
    expect(screen.queryByLabelText("Clear time")).toBeNull();
    fireEvent.change(minutesField(), { target: { value: "5" } });
    fireEvent.keyDown(minutesField(), { key: "Enter" });
    expect(minutesField().value).toBe("05");
    fireEvent.click(screen.getByLabelText("Clear time"));
    expect([hoursField().value, minutesField().value]).toEqual(["", ""]);
    fireEvent.change(hoursField(), { target: { value: "9" } });
    fireEvent.blur(hoursField());
    fireEvent.change(hoursField(), { target: { value: "" } });
    fireEvent.blur(hoursField());
    expect([hoursField().value, minutesField().value]).toEqual(["", ""]);
  });
});

async function twoTeams(): Promise<[Team, Team]> {
  const t = (name: string, tag: string) =>
    createTeam({
      name,
      tag,
      country: "",
      color: "#7c3aed",
      secondaryColor: "#7c3aed",
      logo: null,
      secondaryLogo: null,
      extra: "",
    });
  return [await t("Quartz Otters", "QRTZ"), await t("Northwind", "")];
}

function stored(over: Partial<Match>): Match {
  return {
    id: "m1",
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
    createdAt: 1,
    updatedAt: 1,
    ...over,
  };
}

const submit = () => fireEvent.submit(document.querySelector("form.editor-form")!);
const vetoRows = () => [...document.querySelectorAll<HTMLElement>(".veto-row")];
const vetoRow = (row: number) => at(vetoRows(), row, "veto row");
/** The row's lists in order: picker, type, map, side, winner. */
const vetoSelect = (row: number, index: number) =>
  at([...vetoRow(row).querySelectorAll<HTMLButtonElement>(".cs-select")], index, "veto list");

async function open(match: Match | null) {
  const onSave = vi.fn(async (_fields: MatchFields) => {});
  render(<MatchEditor match={match} onSave={onSave} onCancel={vi.fn()} />);
  await settle();
  return onSave;
}

describe("match editor", { timeout: 30_000 }, () => {
  it("a day without a time is saved at 12:00", async () => {
    const [a, b] = await twoTeams();
    const at1830 = new Date(2026, 4, 9, 18, 30).getTime();
    const onSave = await open(stored({ teamAId: a.id, teamBId: b.id, scheduledAt: at1830 }));
    expect([hoursField().value, minutesField().value]).toEqual(["18", "30"]);
    fireEvent.click(screen.getByLabelText("Clear time"));
    submit();
    await settle();
    expect(onSave).toHaveBeenCalledWith(expect.objectContaining({ scheduledAt: new Date(2026, 4, 9, 12).getTime() }));
  });

  it("a time without a day is dropped", async () => {
    const [a, b] = await twoTeams();
    const onSave = await open(
      stored({ teamAId: a.id, teamBId: b.id, scheduledAt: new Date(2026, 4, 9, 18, 30).getTime() }),
    );
    fireEvent.click(screen.getByLabelText("Clear date"));
    fireEvent.change(hoursField(), { target: { value: "20" } });
    fireEvent.blur(hoursField());
    submit();
    await settle();
    expect(onSave).toHaveBeenCalledWith(expect.objectContaining({ scheduledAt: null }));
  });

  it.each([
    { name: "one side empty", a: 0, b: null, want: "Both teams are required" },
    { name: "the same team twice", a: 0, b: 0, want: "Teams must be different" },
  ])("refuses $name and writes nothing", async ({ a, b, want }) => {
    const teams = await twoTeams();
    const onSave = await open(stored({ teamAId: at(teams, a, "team").id, teamBId: b === null ? "" : teams[1].id }));
    if (b !== null) {
      fireEvent.click(at([...document.querySelectorAll<HTMLElement>(".team-trigger")], 1, "team trigger"));
      fireEvent.click(within(document.querySelector(".team-pop")!).getByText("Quartz Otters"));
    }
    submit();
    expect(screen.getByText(want)).toBeInTheDocument();
    expect(onSave).not.toHaveBeenCalled();
  });

  it("a bye (one team on both sides) is saved again as it is, with its bracket fields and times", async () => {
    const [a] = await twoTeams();
    const bye = stored({
      teamAId: a.id,
      teamBId: a.id,
      scoreA: 2,
      extra: "BYE",
      stageId: 1,
      roundId: 3,
      startedAt: 7,
      endedAt: 8,
    });
    const onSave = await open(bye);
    submit();
    await settle();
    const { id: _id, createdAt: _c, updatedAt: _u, ...fields } = bye;
    expect(onSave).toHaveBeenCalledWith(fields);
  });

  it("a format of none of the four: no button active, and plus stops at bo1's one win", async () => {
    const [a, b] = await twoTeams();
    await open(stored({ teamAId: a.id, teamBId: b.id, format: "bo9" as never, scoreA: 3 }));
    expect(document.querySelector(".match-format-btn.active")).toBeNull();
    const plus = at(screen.getAllByRole("button", { name: "Increment" }), 0, "Increment button");
    fireEvent.click(plus);
    expect(document.querySelector(".score-stepper-value")?.textContent).toBe("1");
  });

  it("a failed save shows its text and keeps every edit", async () => {
    const [a, b] = await twoTeams();
    const onSave = vi.fn(async () => {
      throw "UNIQUE constraint failed: matches.id";
    });
    render(<MatchEditor match={stored({ teamAId: a.id, teamBId: b.id })} onSave={onSave} onCancel={vi.fn()} />);
    await settle();
    fireEvent.change(screen.getByLabelText("Extra"), { target: { value: "Grand final" } });
    submit();
    await settle();
    expect(document.querySelector(".editor-error")?.textContent).toBe(
      "Something went wrong. The details are in the app log.",
    );
    expect(screen.getByLabelText("Extra")).toHaveValue("Grand final");
    expect(screen.getByRole("button", { name: "Save changes" })).toBeEnabled();
  });
});

describe("veto editor in the match editor", { timeout: 30_000 }, () => {
  it("a new match shows seven empty ban rows with side, winner and score closed; the labels fall back to A and B", async () => {
    settings.activeMaps = [];
    await open(null);
    expect(vetoRows()).toHaveLength(7);
    for (const row of vetoRows()) {
      const selects = [...row.querySelectorAll<HTMLButtonElement>(".cs-select")];
      expect(selects.map((s) => s.textContent)).toEqual(["—", "Ban", "— Map —", "—", "—"]);
      expect(selects.map((s) => s.disabled)).toEqual([false, false, false, true, true]);
      expect([...row.querySelectorAll<HTMLInputElement>(".veto-score-input")].map((i) => i.disabled)).toEqual([
        true,
        true,
      ]);
    }
    expect([...vetoRow(0).querySelectorAll(".veto-score-label")].map((e) => e.textContent)).toEqual(["A", "B"]);
    fireEvent.click(vetoSelect(0, 2));
    expect([...document.querySelectorAll(".cs-pop .cs-row-label")].map((e) => e.textContent)).toEqual([
      "— Map —",
      "Ancient",
      "Anubis",
      "Dust2",
      "Inferno",
      "Mirage",
      "Nuke",
      "Overpass",
      "Train",
    ]);
  });

  it("a pick row takes a winner and map scores, which follow a reverse; a pick turned ban loses them", async () => {
    const [a, b] = await twoTeams();
    settings.activeMaps = ["de_mirage", "de_nuke"];
    const onSave = await open(stored({ teamAId: a.id, teamBId: b.id }));
    const choose = (row: number, index: number, label: string) => {
      fireEvent.click(vetoSelect(row, index));
      fireEvent.click(within(document.querySelector(".cs-pop")!).getByText(label));
    };
    const scoreFields = (row: number) => [...vetoRow(row).querySelectorAll<HTMLInputElement>(".veto-score-input")];
    const scoreField = (row: number, side: number) => at(scoreFields(row), side, "score field");
    choose(2, 1, "Pick");
    choose(2, 2, "Nuke");
    choose(2, 4, "Northwind");
    expect([...vetoRow(2).querySelectorAll(".veto-score-label")].map((e) => e.textContent)).toEqual(["QRTZ", "NORT"]);
    fireEvent.change(scoreField(2, 0), { target: { value: "11" } });
    fireEvent.blur(scoreField(2, 0));
    fireEvent.change(scoreField(2, 1), { target: { value: "13" } });
    fireEvent.keyDown(scoreField(2, 1), { key: "Enter" });

    choose(4, 1, "Pick");
    choose(4, 0, "Quartz Otters");
    choose(4, 3, "CT");
    choose(4, 4, "Quartz Otters");
    fireEvent.change(scoreField(4, 0), { target: { value: "13" } });
    fireEvent.blur(scoreField(4, 0));
    choose(4, 1, "Ban");
    expect(scoreFields(4).map((i) => [i.value, i.disabled])).toEqual([
      ["", true],
      ["", true],
    ]);

    fireEvent.click(screen.getByRole("button", { name: "Reverse teams" }));
    expect(vetoSelect(2, 4).textContent).toBe("Northwind");
    expect(scoreFields(2).map((i) => i.value)).toEqual(["13", "11"]);
    submit();
    await settle();
    const saved = onSave.mock.lastCall![0];
    expect([saved.teamAId, saved.teamBId]).toEqual([b.id, a.id]);
    expect(saved.vetos[2]).toEqual({
      pickerId: null,
      map: "de_nuke",
      type: "pick",
      winnerId: b.id,
      scoreA: 13,
      scoreB: 11,
      opponentSide: null,
    });
    expect(saved.vetos[4]).toEqual({
      pickerId: a.id,
      map: "",
      type: "ban",
      winnerId: null,
      scoreA: 0,
      scoreB: 0,
      opponentSide: null,
    });
  });
});

describe("closing the match editor", { timeout: 30_000 }, () => {
  it("Escape closes an open list first and the editor only at the next press", async () => {
    const onCancel = vi.fn();
    render(<MatchEditor match={null} onSave={vi.fn()} onCancel={onCancel} />);
    await settle();
    fireEvent.click(vetoSelect(0, 1));
    expect(document.querySelector(".cs-pop")).not.toBeNull();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(document.querySelector(".cs-pop")).toBeNull();
    expect(onCancel).not.toHaveBeenCalled();
    fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });
});

describe("match editor typing", { timeout: 30_000 }, () => {
  // The seven veto rows, the team pickers and the steppers are not drawn again with each key.
  it("a key typed into Extra changes that field alone", async () => {
    const [a, b] = await twoTeams();
    const match = stored({ teamAId: a.id, teamBId: b.id });
    render(<MatchEditor match={match} onSave={async () => {}} onCancel={() => {}} />);
    await settle();
    expect(document.querySelectorAll(".veto-row")).toHaveLength(7);
    const field = document.getElementById("match-extra")!;
    expect(touchedByTyping(field, ["c", "ca", "cas", "cast"])).toEqual(["match-extra"]);
  });
});
