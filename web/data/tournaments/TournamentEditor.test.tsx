import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake } from "../../test/sqlFake";
import { renderScreen } from "../../test/renderScreen";
import { touchedByTyping } from "../../test/typingTouches";
import { resetDbForTests } from "../../core/db/db";
import { createTeam, listTeams } from "../../core/db/teams";
import { createTournament, type Tournament } from "../../core/db/tournaments";
import { TournamentEditor } from "./TournamentEditor";

beforeAll(async () => {
  await initI18n();
});
beforeEach(async () => {
  resetDbForTests();
  await installSqlFake({ avatar_abs_path: (a) => `/data/${String(a?.relative)}`, delete_avatar: () => null });
});

// A tournament of 64 teams with logos, a venue and an organizer.
async function event(): Promise<Tournament> {
  const ids: string[] = [];
  for (let i = 0; i < 64; i++) {
    const team = await createTeam({
      name: `Team ${String(i + 1).padStart(2, "0")}`,
      tag: `T${i + 1}`,
      country: "DE",
      color: "#3b82f6",
      secondaryColor: "#3b82f6",
      logo: `logos/${i}.png`,
      secondaryLogo: null,
      extra: "",
    });
    ids.push(team.id);
  }
  return createTournament({
    name: "Velmora Spring Masters",
    shortCode: "VSM26",
    color: "#7c3aed",
    secondaryColor: "#7c3aed",
    logo: null,
    startDate: null,
    endDate: null,
    prizePool: "$250,000",
    organizer: "North Signal",
    country: "DE",
    city: "",
    venue: "Lanxess Arena",
    extra: "",
    format: {
      preset: "custom",
      stages: [
        { kind: "swiss", teams: 16, bo: 3 },
        { kind: "single_elim", teams: 8, bo: 3 },
      ],
    },
    bracket: null,
    teamIds: ids.slice(0, 48),
  });
}

describe("tournament editor", { timeout: 30_000 }, () => {
  // Drawing the roster and the other fields again with each key made a fast typist's keys queue
  // up in the web view, where a click could overtake them.
  it.each([
    ["trn-city", "Cologne"],
    ["trn-name", "Velmora Spring Masters 2026"],
    ["trn-extra", "Stage: hall B"],
  ])("a key typed into %s changes that field alone", async (id, typed) => {
    renderScreen(<TournamentEditor tournament={await event()} onSave={async () => {}} onCancel={() => {}} />);
    await waitFor(() => expect(document.querySelectorAll(".trn-team-tile img")).toHaveLength(64));
    const field = document.getElementById(id)!;
    const keys = [...typed].map((_, i) => typed.slice(0, i + 1));
    expect(touchedByTyping(field, keys)).toEqual([id]);
    expect(field).toHaveValue(typed);
  });

  it("hands over what was typed in each field and the roster as toggled", async () => {
    const onSave = vi.fn(async () => {});
    const trn = await event();
    renderScreen(<TournamentEditor tournament={trn} onSave={onSave} onCancel={() => {}} />);
    await waitFor(() => expect(document.querySelectorAll(".trn-team-tile img")).toHaveLength(64));
    fireEvent.change(document.getElementById("trn-city")!, { target: { value: "Cologne" } });
    fireEvent.change(document.getElementById("trn-org")!, { target: { value: "Lanxess" } });
    fireEvent.click(screen.getByText("Team 01").closest("button")!);
    fireEvent.click(screen.getByText("Team 64").closest("button")!);
    expect(document.querySelector(".trn-teams-count")).toHaveTextContent("48 / 64");
    fireEvent.submit(document.querySelector("form.editor-form")!);
    await waitFor(() => expect(onSave).toHaveBeenCalledTimes(1));
    const fields = (onSave.mock.calls[0] as unknown as [Record<string, unknown>])[0];
    expect([fields.city, fields.organizer, fields.venue]).toEqual(["Cologne", "Lanxess", "Lanxess Arena"]);
    const all = (await listTeams()).map((t) => t.id);
    expect(fields.teamIds).toEqual([...trn.teamIds.slice(1), all[63]]);
  });
});
