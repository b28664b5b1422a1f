import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { answerConfirms } from "../../test/confirms";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { renderScreen } from "../../test/renderScreen";
import { resetDbForTests } from "../../core/db/db";
import { createCoach } from "../../core/db/coaches";
import { CoachesPage } from "./CoachesPage";

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

let sql: SqlFake;
beforeAll(async () => {
  await initI18n();
});
beforeEach(async () => {
  resetDbForTests();
  sql = await installSqlFake();
});

const names = () => [...document.querySelectorAll(".coaches-name")].map((e) => e.textContent);

async function addCoach(name: string, steamId: string) {
  fireEvent.click(screen.getByRole("button", { name: "New coach" }));
  fireEvent.change(screen.getByLabelText("Name"), { target: { value: name } });
  fireEvent.change(screen.getByLabelText("SteamID"), { target: { value: steamId } });
  fireEvent.click(screen.getByRole("button", { name: "Save" }));
}

describe("coaches screen", () => {
  it(
    "adds coaches, refuses a SteamID another coach has, naming that coach, and searches",
    async () => {
      renderScreen(<CoachesPage />);
      await screen.findByText("No coaches yet. Click New coach to add one.");
      await addCoach("  Mira Vance ", " 76561198000000001 ");
      await waitFor(() => expect(names()).toEqual(["Mira Vance"]));
      expect(document.querySelector(".editor")).toBeNull();

      await addCoach("Copy", "76561198000000001");
      const error = await waitFor(() => {
        const e = document.querySelector(".editor-error");
        expect(e).not.toBeNull();
        return e!;
      });
      expect(error.textContent).toBe("This SteamID already belongs to Mira Vance.");
      expect(screen.getByRole("button", { name: "Save" })).toBeEnabled();
      fireEvent.click(screen.getByRole("button", { name: "Cancel" }));

      await addCoach("   ", "76561198000000777");
      await waitFor(() => expect(names()).toEqual(["—", "Mira Vance"]));
      fireEvent.change(screen.getByPlaceholderText("Search coaches…"), { target: { value: "0777" } });
      expect(names()).toEqual(["—"]);
      fireEvent.change(screen.getByPlaceholderText("Search coaches…"), { target: { value: "nobody" } });
      expect(screen.getByText("No matches.")).toBeInTheDocument();
    },
    SLOW,
  );

  it(
    "a SteamID of blanks is refused before anything is stored",
    async () => {
      renderScreen(<CoachesPage />);
      await screen.findByText("No coaches yet. Click New coach to add one.");
      await addCoach("Mira", "   ");
      expect(screen.getByText("SteamID is required")).toBeInTheDocument();
      expect(sql.rows("SELECT * FROM coaches")).toEqual([]);
    },
    SLOW,
  );

  it(
    "deleting a coach without a name asks with its SteamID",
    async () => {
      await createCoach({ name: "", steamId: "76561198000000777" });
      const confirms = answerConfirms(true);
      renderScreen(<CoachesPage />);
      fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
      await screen.findByText("No coaches yet. Click New coach to add one.");
      expect(confirms.messages()).toEqual(['Delete coach "76561198000000777"?']);
      confirms.stop();
    },
    SLOW,
  );
});
