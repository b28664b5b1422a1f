import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { answerConfirms } from "../../test/confirms";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { QueryClientProvider } from "@tanstack/react-query";
import { queryClient } from "../../core/query/queryClient";
import { initI18n } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { renderScreen } from "../../test/renderScreen";
import { at } from "../../test/present";
import { measureBoxesAsAWindow } from "../../test/windowLayout";
import { getDb, resetDbForTests } from "../../core/db/db";
import { resetImagePathsForTests } from "../widgets/imageUrls";
import { createPlayer } from "../../core/db/players";
import { createTeam } from "../../core/db/teams";
import { PlayersPage } from "./PlayersPage";

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

let sql: SqlFake;
let pathsAsked: string[] = [];
beforeAll(async () => {
  await initI18n();
  measureBoxesAsAWindow();
});
beforeEach(async () => {
  resetDbForTests();
  resetImagePathsForTests();
  pathsAsked = [];
  sql = await installSqlFake({
    avatar_abs_path: (a) => {
      pathsAsked.push(String(a?.relative));
      return `/data/${String(a?.relative)}`;
    },
  });
});

const nicks = () => [...document.querySelectorAll(".players-nick")].map((e) => e.textContent);

describe("players screen", () => {
  it(
    "lists players with their team and country, searches, and stores a new one",
    async () => {
      const team = await createTeam({
        name: "Quartz Otters",
        tag: "QRTZ",
        country: "",
        color: "#3b82f6",
        secondaryColor: "#3b82f6",
        logo: null,
        secondaryLogo: null,
        extra: "",
      });
      await createPlayer({
        nickname: "br1ar",
        realName: "Ivo Stellmark",
        country: "DE",
        avatar: "avatars/a.png",
        steamId: "76561199482017365",
        teamId: team.id,
        extra: "",
      });
      await createPlayer({
        nickname: "kestrel",
        realName: "",
        country: "",
        avatar: null,
        steamId: "",
        teamId: "deleted",
        extra: "",
      });
      renderScreen(<PlayersPage />);
      await waitFor(() => expect(nicks()).toEqual(["br1ar", "kestrel"]));
      const rows = [...document.querySelectorAll(".players-row")];
      const [first, second] = [at(rows, 0, "player row"), at(rows, 1, "player row")];
      expect(first.querySelector(".players-team")).toHaveTextContent("QRTZ");
      expect(first.querySelector(".players-steam")).toHaveAttribute("title", "76561199482017365");
      await waitFor(() =>
        expect(first.querySelector("img")).toHaveAttribute(
          "src",
          expect.stringMatching(/^asset:\/\/localhost\/%2Fdata%2Favatars%2Fa\.png\?t=\d+$/),
        ),
      );
      expect([...second.querySelectorAll(".players-mute")].map((e) => e.textContent)).toEqual(["—", "—", "—"]);

      fireEvent.change(screen.getByPlaceholderText("Search players…"), { target: { value: "qrtz" } });
      expect(nicks()).toEqual(["br1ar"]);
      fireEvent.change(screen.getByPlaceholderText("Search players…"), { target: { value: "none such" } });
      expect(screen.getByText("No matches for your search.")).toBeInTheDocument();
      fireEvent.change(screen.getByPlaceholderText("Search players…"), { target: { value: "" } });

      fireEvent.click(screen.getByRole("button", { name: "New player" }));
      fireEvent.change(screen.getByLabelText("Nickname *"), { target: { value: " aardvark " } });
      fireEvent.click(screen.getByRole("button", { name: "Create player" }));
      await waitFor(() => expect(nicks()).toEqual(["aardvark", "br1ar", "kestrel"]));
      expect(sql.rows("SELECT nickname, team_id FROM players WHERE nickname = 'aardvark'")).toEqual([
        { nickname: "aardvark", team_id: null },
      ]);
    },
    SLOW,
  );

  it(
    "an empty database shows the first-player text; a delete asks with the nickname as stored",
    async () => {
      renderScreen(<PlayersPage />);
      await screen.findByText("No players yet. Click New player to add the first one.");
      await createPlayer({
        nickname: 'the "ace"',
        realName: "",
        country: "",
        avatar: null,
        steamId: "",
        teamId: null,
        extra: "",
      });
      renderScreen(<PlayersPage />);
      const confirms = answerConfirms(false);
      fireEvent.click(await screen.findByRole("button", { name: "Delete" }));
      await waitFor(() => expect(confirms.messages()).toEqual(['Delete player "the "ace""?']));
      expect(sql.rows("SELECT count(*) AS n FROM players")).toEqual([{ n: 1 }]);
      confirms.stop();
    },
    SLOW,
  );

  it(
    "a visit draws the list the cache holds at once and reads it again, showing a player added meanwhile",
    async () => {
      const player = (nickname: string) =>
        createPlayer({ nickname, realName: "", country: "", avatar: null, steamId: "", teamId: null, extra: "" });
      await player("alpha");
      const first = renderScreen(<PlayersPage />);
      await waitFor(() => expect(nicks()).toEqual(["alpha"]));
      first.unmount();
      // Written behind the screen's back, as the live player list does.
      await player("bravo");
      render(
        <QueryClientProvider client={queryClient}>
          <PlayersPage />
        </QueryClientProvider>,
      );
      expect(nicks()).toEqual(["alpha"]);
      await waitFor(() => expect(nicks()).toEqual(["alpha", "bravo"]), { timeout: 5000 });
    },
    SLOW,
  );

  it(
    "a long list asks the image paths of the rows it draws only, and of the rows a search brings",
    async () => {
      const db = await getDb();
      for (let i = 0; i < 400; i++) {
        const n = String(i).padStart(3, "0");
        await db.execute(
          "INSERT INTO players (id, nickname, real_name, country, avatar, steam_id, team_id, extra, created_at, updated_at) VALUES ($1, $2, '', '', $3, '', NULL, '', 1, 1)",
          [`p${n}`, `player ${n}`, `avatars/${n}.png`],
        );
      }
      renderScreen(<PlayersPage />);
      // The paths are asked after the first frame: a loaded machine may take longer than a second.
      await waitFor(() => expect(document.querySelector(".players-row img")).not.toBeNull(), { timeout: 10_000 });
      const drawn = document.querySelectorAll(".players-row").length;
      expect(drawn).toBeGreaterThan(0);
      expect(drawn).toBeLessThan(60);
      expect(new Set(pathsAsked).size).toBe(drawn);
      expect(pathsAsked).toContain("avatars/000.png");

      // Scrolled half-way down, a search starts its list at the top.
      const body = document.querySelector<HTMLElement>(".players-body")!;
      Object.defineProperty(body, "scrollTop", { value: 6000, writable: true });
      fireEvent.change(screen.getByPlaceholderText("Search players…"), { target: { value: "player 399" } });
      expect(nicks()).toEqual(["player 399"]);
      expect(body.scrollTop).toBe(0);
      await waitFor(() => expect(pathsAsked).toContain("avatars/399.png"));
      expect(new Set(pathsAsked).size).toBe(drawn + 1);
    },
    SLOW,
  );
});
