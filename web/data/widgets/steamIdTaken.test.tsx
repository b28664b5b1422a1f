import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { fireEvent, screen, waitFor, within } from "@testing-library/react";
import { i18n, initI18n, switchLanguage } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { renderScreen } from "../../test/renderScreen";
import { measureBoxesAsAWindow } from "../../test/windowLayout";
import { resetDbForTests } from "../../core/db/db";
import { createCoach } from "../../core/db/coaches";
import { createPlayer } from "../../core/db/players";
import { CoachesPage } from "../coaches/CoachesPage";
import { PlayersPage } from "../players/PlayersPage";

const SLOW = 30_000;
const STEAM = "76561198000000001";

let sql: SqlFake;
beforeAll(async () => {
  await initI18n();
  measureBoxesAsAWindow();
});
beforeEach(async () => {
  resetDbForTests();
  sql = await installSqlFake();
  await switchLanguage(i18n, "de");
});

const editorError = () =>
  waitFor(() => {
    const e = document.querySelector(".editor-error");
    expect(e).not.toBeNull();
    return e!.textContent;
  });

// Players and coaches give one answer to a SteamID that another record of theirs already has.
describe.each([
  {
    screen: "players",
    seed: () =>
      createPlayer({
        nickname: "br1ar",
        realName: "",
        country: "",
        avatar: null,
        steamId: STEAM,
        teamId: null,
        extra: "",
      }),
    render: () => renderScreen(<PlayersPage />),
    newButton: "Neuer Spieler",
    nameField: "Nickname *",
    steamField: "SteamID64",
    table: "players",
  },
  {
    screen: "coaches",
    seed: () => createCoach({ name: "br1ar", steamId: STEAM }),
    render: () => renderScreen(<CoachesPage />),
    newButton: "Neuer Trainer",
    nameField: "Name",
    steamField: "SteamID",
    table: "coaches",
  },
])("the $screen screen", (c) => {
  it(
    "refuses a second record with a taken SteamID in the interface's language, storing nothing",
    async () => {
      await c.seed();
      c.render();
      fireEvent.click(await screen.findByRole("button", { name: c.newButton }));
      fireEvent.change(screen.getByLabelText(c.nameField), { target: { value: "copy" } });
      fireEvent.change(screen.getByLabelText(c.steamField), { target: { value: ` ${STEAM} ` } });
      fireEvent.submit(document.querySelector(".editor-form")!);
      expect(await editorError()).toBe("Diese SteamID gehört bereits br1ar.");
      expect(sql.rows(`SELECT count(*) AS n FROM ${c.table}`)).toEqual([{ n: 1 }]);
    },
    SLOW,
  );
});

// Imports and older data may give two players one SteamID: each still saves a change of its
// other fields, and only a SteamID changed to one another player has is refused.
describe("a SteamID two players share", () => {
  const player = (nickname: string, steamId: string) =>
    createPlayer({ nickname, realName: "", country: "", avatar: null, steamId, teamId: null, extra: "" });

  it(
    "is checked only when the SteamID changed",
    async () => {
      await player("br1ar", STEAM);
      await player("br1ar-old", STEAM);
      await player("kairo", "76561198000000002");
      renderScreen(<PlayersPage />);
      const edit = async (nickname: string) => {
        const row = (await screen.findByText(nickname)).closest(".players-row");
        fireEvent.click(within(row as HTMLElement).getByRole("button", { name: "Bearbeiten" }));
      };
      await edit("br1ar-old");
      fireEvent.change(screen.getByLabelText("Echter Name"), { target: { value: "Jonas Brand" } });
      fireEvent.submit(document.querySelector(".editor-form")!);
      await waitFor(() =>
        expect(sql.rows(`SELECT real_name FROM players WHERE nickname = 'br1ar-old'`)).toEqual([
          { real_name: "Jonas Brand" },
        ]),
      );

      await edit("kairo");
      fireEvent.change(screen.getByLabelText("SteamID64"), { target: { value: STEAM } });
      fireEvent.submit(document.querySelector(".editor-form")!);
      expect(await editorError()).toMatch(/^Diese SteamID gehört bereits br1ar(-old)?\.$/);
      expect(sql.rows(`SELECT steam_id FROM players WHERE nickname = 'kairo'`)).toEqual([
        { steam_id: "76561198000000002" },
      ]);
    },
    SLOW,
  );
});
