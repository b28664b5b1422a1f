import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake } from "../../test/sqlFake";
import { resetDbForTests } from "../../core/db/db";
import { createPlayer } from "../../core/db/players";
import { createTeam, type Team } from "../../core/db/teams";
import { TeamEditor } from "./TeamEditor";

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

beforeAll(async () => {
  await initI18n();
});
beforeEach(async () => {
  resetDbForTests();
  await installSqlFake({ avatar_abs_path: (a) => `/data/${String(a?.relative)}`, delete_avatar: () => null });
});

const settle = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 10));
  });
const submit = () => fireEvent.submit(document.querySelector("form.editor-form")!);
const tag = () => screen.getByLabelText("Tag");

async function stored(over: Partial<Team> = {}): Promise<Team> {
  return {
    ...(await createTeam({
      name: "Quartz Otters",
      tag: "QRTZ",
      country: "BR",
      color: "#7c3aed",
      secondaryColor: "#ec4899",
      logo: null,
      secondaryLogo: null,
      extra: "",
    })),
    ...over,
  };
}

describe("team editor", () => {
  it(
    "a new team: tag in capitals cut to six, name trimmed, swatch colour for both colours, no roster",
    async () => {
      const onSave = vi.fn(async () => {});
      render(<TeamEditor team={null} onSave={onSave} onCancel={vi.fn()} />);
      expect(document.querySelector(".team-roster")).toBeNull();
      fireEvent.change(screen.getByLabelText("Name *"), { target: { value: "  Quartz Otters  " } });
      fireEvent.change(tag(), { target: { value: "qrtz" } });
      expect(tag()).toHaveValue("QRTZ");
      fireEvent.change(tag(), { target: { value: "qrtzabc" } });
      expect(tag()).toHaveValue("QRTZAB");
      fireEvent.click(document.querySelector(".cpick-trigger")!);
      fireEvent.click(screen.getByLabelText("#3b82f6"));
      submit();
      expect(onSave).toHaveBeenCalledWith(
        expect.objectContaining({ name: "Quartz Otters", tag: "QRTZAB", color: "#3B82F6", secondaryColor: "#3B82F6" }),
      );
    },
    SLOW,
  );

  it(
    "a stored long lower-case tag is handed back whole in capitals until the field is touched",
    async () => {
      const onSave = vi.fn(async () => {});
      render(<TeamEditor team={await stored({ tag: "otterssquad" })} onSave={onSave} onCancel={vi.fn()} />);
      submit();
      expect(onSave).toHaveBeenLastCalledWith(
        expect.objectContaining({ tag: "OTTERSSQUAD", secondaryColor: "#ec4899" }),
      );
    },
    SLOW,
  );

  it(
    "a blank name shows the error and writes nothing",
    async () => {
      const onSave = vi.fn();
      render(<TeamEditor team={null} onSave={onSave} onCancel={vi.fn()} />);
      fireEvent.change(screen.getByLabelText("Name *"), { target: { value: "   " } });
      submit();
      expect(screen.getByText("Name is required")).toBeInTheDocument();
      expect(onSave).not.toHaveBeenCalled();
    },
    SLOW,
  );

  it(
    "an existing team shows its roster by nickname with the count, or the empty text",
    async () => {
      const team = await stored();
      const empty = render(<TeamEditor team={team} onSave={vi.fn()} onCancel={vi.fn()} />);
      await settle();
      expect(screen.getByText("No players yet. Assign this team in the Players page.")).toBeInTheDocument();
      expect(document.querySelector(".team-roster-count")).toBeNull();
      empty.unmount();
      for (const nickname of ["zeta", "Alpha"])
        await createPlayer({
          nickname,
          realName: "",
          country: "DE",
          avatar: null,
          steamId: "",
          teamId: team.id,
          extra: "",
        });
      render(<TeamEditor team={team} onSave={vi.fn()} onCancel={vi.fn()} />);
      await settle();
      expect(document.querySelector(".team-roster-count")).toHaveTextContent("2");
      expect([...document.querySelectorAll(".team-roster-item")].map((e) => e.textContent)).toEqual(["Alpha", "zeta"]);
    },
    SLOW,
  );
});
