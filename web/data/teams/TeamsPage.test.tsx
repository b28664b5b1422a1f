import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { answerConfirms } from "../../test/confirms";
import { fireEvent, screen, waitFor } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { renderScreen } from "../../test/renderScreen";
import { at } from "../../test/present";
import { resetDbForTests } from "../../core/db/db";
import { createMatch, listMatches, updateMatch } from "../../core/db/matches";
import { updateTournament } from "../../core/db/tournaments";
import { generateBracket } from "../brackets/generation";
import { makeTournament } from "../brackets/testkit";
import { createPlayer } from "../../core/db/players";
import { createTeam } from "../../core/db/teams";
import { emptyVetos } from "../../core/db/vetos";
import { TeamsPage } from "./TeamsPage";

const SLOW = 30_000;
let sql: SqlFake;
let settings: Record<string, unknown>;

beforeAll(async () => {
  await initI18n();
});
beforeEach(async () => {
  resetDbForTests();
  settings = {};
  sql = await installSqlFake({
    ...storeHandlers(settings),
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
  });
});

const team = (name: string, tag: string) =>
  createTeam({
    name,
    tag,
    country: "",
    color: "#3b82f6",
    secondaryColor: "#3b82f6",
    logo: null,
    secondaryLogo: null,
    extra: "",
  });
const match = (a: string, b: string) =>
  createMatch({
    tournamentId: null,
    teamAId: a,
    teamBId: b,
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
  });

describe("deleting a team", () => {
  it(
    "says how many players and matches use it, and names the active match it plays in",
    async () => {
      const nord = await team("Nordavind", "NORD");
      const otters = await team("Quartz Otters", "QRTZ");
      await createPlayer({
        nickname: "br1ar",
        realName: "",
        country: "",
        avatar: null,
        steamId: "",
        teamId: nord.id,
        extra: "",
      });
      await createPlayer({
        nickname: "kestrel",
        realName: "",
        country: "",
        avatar: null,
        steamId: "",
        teamId: nord.id,
        extra: "",
      });
      const live = await match(otters.id, nord.id);
      await match(nord.id, otters.id);
      settings.activeMatchId = live.id;
      renderScreen(<TeamsPage />);
      const { asked, stop } = answerConfirms(false);
      await waitFor(() => expect(document.querySelectorAll(".team-card")).toHaveLength(2));
      await waitFor(() => expect(document.querySelectorAll(".team-card-player-nick")).toHaveLength(2));
      fireEvent.click(at(screen.getAllByRole("button", { name: "Delete" }), 0, "Delete button"));
      await waitFor(() => expect(asked).toHaveLength(1));
      expect(at(asked, 0, "question").title).toBe("Delete team?");
      expect(at(asked, 0, "question").message).toBe(
        'Delete team "Nordavind"?\n\nIt is used by players: 2, matches: 2.\n\nIt plays in the active match, Quartz Otters vs Nordavind.',
      );
      expect(sql.rows("SELECT count(*) AS n FROM teams")).toEqual([{ n: 2 }]);
      stop();
    },
    SLOW,
  );
});

describe("a team card's roster", () => {
  it(
    'says nothing of the roster, neither a count nor "No players", while the players are not read',
    async () => {
      await team("Nordavind", "NORD");
      sql.beforeStatement = (q) => {
        if (/FROM players/i.test(q)) throw new Error("database is locked");
      };
      renderScreen(<TeamsPage />);
      await waitFor(() => expect(document.querySelectorAll(".team-card")).toHaveLength(1));
      await waitFor(() => expect(document.querySelector(".teams-error")).not.toBeNull());
      expect(document.querySelector(".team-card-players-count")).toBeNull();
      expect(document.querySelector(".team-card-players-empty")).toBeNull();
      expect(document.querySelector(".team-card-players-head")?.textContent).toBe("Roster");
    },
    SLOW,
  );
});

describe("deleting a team that a tournament holds", () => {
  it(
    "is refused, naming the tournament, while the tournament has no champion; once it has one it is asked",
    async () => {
      const list = [await team("Nordavind", "NORD"), await team("Quartz Otters", "QRTZ")];
      const cup = await makeTournament([{ kind: "single_elim", teams: 2, bo: 1, finalBo: 1 }]);
      await updateTournament(cup.id, { name: "Spring Cup" });
      await generateBracket(cup, list);
      renderScreen(<TeamsPage />);
      const { asked, stop } = answerConfirms(false);
      await waitFor(() => expect(document.querySelectorAll(".team-card")).toHaveLength(2));
      fireEvent.click(at(screen.getAllByRole("button", { name: "Delete" }), 0, "Delete button"));
      const refusal = await screen.findByRole("alert");
      expect(refusal.textContent).toBe(
        '"Nordavind" cannot be deleted: the tournament "Spring Cup" holds it and has not finished yet.',
      );
      // Said at the card whose Delete was pressed, not above a list the operator has scrolled down.
      expect(refusal.closest(".team-card")?.querySelector("h3")?.textContent).toBe("Nordavind");
      expect(asked).toEqual([]);
      expect(sql.rows("SELECT count(*) AS n FROM teams")).toEqual([{ n: 2 }]);

      const [final] = await listMatches();
      await updateMatch(final!.id, { scoreA: 1 });
      fireEvent.click(at(screen.getAllByRole("button", { name: "Delete" }), 0, "Delete button"));
      await waitFor(() => expect(asked).toHaveLength(1));
      expect(screen.queryByRole("alert")).toBeNull();
      stop();
    },
    SLOW,
  );
});
