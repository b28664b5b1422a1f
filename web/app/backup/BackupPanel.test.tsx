import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { storeHandlers } from "../../test/storeFake";
import { at } from "../../test/present";
import { resetDbForTests } from "../../core/db/db";
import { initI18n, setLanguage, type Language } from "../../core/i18n";
import { generateBracket } from "../../data/brackets/generation";
import { makeTournament, seeds } from "../../data/brackets/testkit";
import type { Match } from "../../core/db/matches";
import { prepareExport } from "./backup";
import { BackupPanel } from "./BackupPanel";
import { sayNow } from "../../core/failures";
import { answerConfirms } from "../../test/confirms";
import type { ToastFn } from "../../ui/toast";

await initI18n();

let sql: SqlFake;
// The restore note (restore.json) as the store plugin would hold it.
let restoreNote: Record<string, unknown> = {};
let answer: string | null;
let releaseExport: () => void;
let bundleText: () => string;
// What the toasts said, in the language of the moment they were shown.
const told = vi.fn();
const toast: ToastFn = (said, kind) => told(sayNow(said), kind);

beforeEach(async () => {
  restoreNote = {};
  resetDbForTests();
  told.mockClear();
  answer = null;
  bundleText = () => "{";
  await setLanguage("en");
  sql = await installSqlFake({
    ...storeHandlers(restoreNote),
    delete_avatar: () => null,
    "plugin:dialog|save": () => answer,
    "plugin:dialog|open": () => answer,
    export_bundle: () => new Promise<void>((r) => (releaseExport = r)),
    import_bundle: () => bundleText(),
  });
  render(<BackupPanel toast={toast} />);
});

const bundleCalls = () => sql.fake.calls.filter((c) => c.cmd.endsWith("_bundle"));
const button = (name: string) => screen.getByRole("button", { name });

describe("BackupPanel", () => {
  it("does nothing after a cancelled dialog", async () => {
    await act(async () => fireEvent.click(button("Export")));
    await act(async () => fireEvent.click(button("Import")));
    expect(bundleCalls()).toEqual([]);
    expect(told).not.toHaveBeenCalled();
    expect(button("Export")).toBeEnabled();
  });

  it("reads Exporting… and holds both buttons while an export runs", async () => {
    answer = "/tmp/out.zip";
    await act(async () => fireEvent.click(button("Export")));
    expect(button("Exporting…")).toBeDisabled();
    expect(button("Import")).toBeDisabled();
    await act(async () => releaseExport());
    expect(told).toHaveBeenCalledWith("Exported to /tmp/out.zip", "good");
    expect(button("Export")).toBeEnabled();
  });

  it("holds both buttons while no kind is selected, and says what is wrong with a bundle", async () => {
    for (const k of ["Players", "Teams", "Matches"]) fireEvent.click(button(k));
    expect(button("Export")).toBeDisabled();
    expect(button("Import")).toBeDisabled();
    fireEvent.click(button("Teams"));
    answer = "/tmp/in.zip";
    await act(async () => fireEvent.click(button("Import")));
    expect(told).toHaveBeenCalledWith("Selected file is not valid JSON.", "bad");
  });

  it("writes a typed name without an extension as a .zip file", async () => {
    answer = "/tmp/event-day-1";
    await act(async () => fireEvent.click(button("Export")));
    await act(async () => releaseExport());
    expect(bundleCalls().map((c) => c.args?.path)).toEqual(["/tmp/event-day-1.zip"]);
    expect(told).toHaveBeenCalledWith("Exported to /tmp/event-day-1.zip", "good");
  });

  it("names in the toast what a newer bundle holds that this version leaves out", async () => {
    bundleText = () =>
      JSON.stringify({
        format: "mokrel-backup",
        version: 2,
        exportedAt: 1,
        tournaments: [{ id: "x" }],
        players: [{ id: "p1", nickname: "kestrel", role: "igl", createdAt: 1, updatedAt: 1 }],
        teams: [],
        matches: [],
      });
    answer = "/tmp/newer.zip";
    await act(async () => fireEvent.click(button("Import")));
    expect(told).toHaveBeenCalledWith(
      "Imported 1 player, 0 teams, 0 matches. This backup was made by a newer version of mokrel (backup format 2); what this version understands was imported. Left out what this version doesn’t read: tournaments; Players (role)",
      "good",
    );
  });

  it.each([
    [
      "de",
      "0 Spieler, 0 Teams, 0 Matches importiert. Diese Sicherung stammt aus einer neueren mokrel-Version (Sicherungsformat 5); importiert wurde, was diese Version versteht",
    ],
    [
      "ru",
      "Импортировано: 0 игроков, 0 команд, 0 матчей. Эта резервная копия сделана более новой версией mokrel (формат 5); импортировано то, что понимает эта версия",
    ],
  ])("says in %s that an empty bundle came from a newer version", async (lang, want) => {
    await act(async () => setLanguage(lang as Language));
    bundleText = () => JSON.stringify({ format: "mokrel-backup", version: 5, players: [], teams: [], matches: [] });
    answer = "/tmp/newer.zip";
    await act(async () => fireEvent.click(at(screen.getAllByRole("button"), 4, "button")));
    expect(told).toHaveBeenCalledWith(want, "good");
  });

  it("names the imported matches their bracket does not follow, and does not call the import a success", async () => {
    const t = await makeTournament([{ kind: "single_elim", teams: 4, bo: 3, finalBo: 3 }]);
    await generateBracket(t, seeds(4));
    const env = JSON.parse((await prepareExport(new Set(["matches"]))).json) as { matches: Match[] };
    // A final with a result while neither semi was played.
    Object.assign(
      env.matches.find((m) => m.bracketMatchId === 2)!,
      { teamAId: "t-A", teamBId: "t-B", scoreA: 2 },
    );
    bundleText = () => JSON.stringify(env);
    answer = "/tmp/restore.zip";
    await act(async () => fireEvent.click(button("Import")));
    expect(told).toHaveBeenCalledWith(
      "Imported 0 players, 0 teams, 3 matches. 0 players and 3 matches refer to 4 teams that are not here. The bracket does not follow these imported matches (1); check them in the bracket: t-A vs t-B (round 2)",
      "bad",
    );
  });

  it("refuses and names the rows of a backup made before the bracket was generated again", async () => {
    const t = await makeTournament([{ kind: "single_elim", teams: 4, bo: 3, finalBo: 3 }]);
    await generateBracket(t, seeds(4));
    const saved = (await prepareExport(new Set(["matches"]))).json;
    await generateBracket(t, seeds(4));
    bundleText = () => saved;
    answer = "/tmp/restore.zip";
    await act(async () => fireEvent.click(button("Import")));
    expect(told).toHaveBeenCalledWith(
      "Imported 0 players, 0 teams, 0 matches. Not imported (3): the bracket was generated again since this backup, and another match holds their place: t-A vs t-D (round 1), t-B vs t-C (round 1), TBD vs TBD (round 2)",
      "bad",
    );
  });

  it.each([
    ["de", "{", "Die gewählte Datei ist kein gültiges JSON."],
    [
      "de",
      () => {
        throw { error: "invalid zip: not a zip archive: no end of central directory", code: "backup.damaged" };
      },
      "Die Sicherungsdatei ist beschädigt und kann nicht gelesen werden.",
    ],
    [
      "ru",
      JSON.stringify({
        format: "mokrel-backup",
        players: [{ id: "p1", createdAt: 1, updatedAt: 1 }],
        teams: [],
        matches: [],
      }),
      "Это не файл резервной копии mokrel. Запись 1 в разделе «Игроки» повреждена или неполна.",
    ],
  ])("says what is wrong in %s, without an English prefix or the raw text", async (lang, text, want) => {
    await act(async () => setLanguage(lang as Language));
    bundleText = typeof text === "string" ? () => text : text;
    answer = "/tmp/in.zip";
    await act(async () => fireEvent.click(at(screen.getAllByRole("button"), 4, "button")));
    expect(told).toHaveBeenCalledWith(want, "bad");
  });

  describe("what a backup does not carry", () => {
    const team = (id: string) => ({ id, name: id, createdAt: 1, updatedAt: 1 });
    const match = (id: string, tournamentId: string | null, a: string, b: string) => ({
      id,
      tournamentId,
      teamAId: a,
      teamBId: b,
      createdAt: 1,
      updatedAt: 1,
    });
    const bundleOf = (o: { players?: object[]; teams?: object[]; matches?: object[] }) =>
      JSON.stringify({ format: "mokrel-backup", version: 1, players: [], teams: [], matches: [], ...o });
    it.each([
      {
        what: "matches of tournaments not here",
        bundle: bundleOf({
          teams: [team("a"), team("b")],
          matches: [match("m1", "cup-1", "a", "b"), match("m2", "cup-1", "b", "a"), match("m3", "cup-2", "a", "b")],
        }),
        want: "Imported 0 players, 2 teams, 3 matches. A backup does not hold tournaments, coaches or HUDs. 3 matches belong to 2 tournaments a backup does not hold",
      },
      {
        what: "rows naming teams not here",
        bundle: bundleOf({
          players: [{ id: "p1", nickname: "kestrel", teamId: "gone", createdAt: 1, updatedAt: 1 }],
          teams: [team("a")],
          matches: [match("m1", null, "a", "gone"), match("m2", null, "gone", "lost"), match("m3", null, "a", "")],
        }),
        want: "Imported 1 player, 1 team, 3 matches. 1 player and 2 matches refer to 2 teams that are not here",
      },
      {
        what: "both",
        bundle: bundleOf({ matches: [match("m1", "cup-1", "a", "b")] }),
        want: "Imported 0 players, 0 teams, 1 match. A backup does not hold tournaments, coaches or HUDs. 1 match belongs to 1 tournament a backup does not hold. 0 players and 1 match refer to 2 teams that are not here",
      },
    ])("an import of $what says so and is not called a plain success", async ({ bundle, want }) => {
      bundleText = () => bundle;
      answer = "/tmp/restore.zip";
      await act(async () => fireEvent.click(button("Import")));
      expect(told).toHaveBeenCalledWith(want, "bad");
    });

    it("an import whose tournaments are here says nothing of them", async () => {
      const t = await makeTournament([{ kind: "single_elim", teams: 2, bo: 1, finalBo: 1 }]);
      bundleText = () => bundleOf({ teams: [team("a"), team("b")], matches: [match("m1", t.id, "a", "b")] });
      answer = "/tmp/restore.zip";
      await act(async () => fireEvent.click(button("Import")));
      expect(told).toHaveBeenCalledWith("Imported 0 players, 2 teams, 1 match", "good");
    });

    it.each<[Language, string]>([
      [
        "en",
        "1 match of the tournament “Cup” held here would be replaced by a row that belongs to no tournament this profile holds. Replace it?",
      ],
      [
        "de",
        "1 Match des hier geführten Turniers „Cup“ würde durch einen Eintrag ersetzt, der zu keinem Turnier dieses Profils gehört. Ersetzen?",
      ],
    ])(
      "an import that would take rows from a tournament held here asks first (%s), and writes nothing on no",
      async (language, question) => {
        await setLanguage(language);
        const t = await makeTournament([{ kind: "single_elim", teams: 2, bo: 1, finalBo: 1 }]);
        sql.raw.run(
          "INSERT INTO matches (id, tournament_id, team_a_id, team_b_id, created_at, updated_at) VALUES ('m1', ?, 'a', 'b', 1, 1)",
          [t.id],
        );
        bundleText = () => bundleOf({ teams: [team("a"), team("b")], matches: [match("m1", "cup-there", "a", "b")] });
        const { messages, stop } = answerConfirms(false);
        answer = "/tmp/restore.zip";
        await act(async () => fireEvent.click(button(language === "en" ? "Import" : "Importieren")));
        expect(messages()).toEqual([question]);
        expect(sql.rows("SELECT tournament_id FROM matches")).toEqual([{ tournament_id: t.id }]);
        expect(sql.rows("SELECT COUNT(*) AS n FROM teams")).toEqual([{ n: 0 }]);
        expect(told).not.toHaveBeenCalled();
        stop();
      },
    );

    it("an export says it before it writes, and writes nothing when told no", async () => {
      const t = await makeTournament([{ kind: "single_elim", teams: 4, bo: 3, finalBo: 3 }]);
      await generateBracket(t, seeds(4));
      const { messages, stop } = answerConfirms(false);
      answer = "/tmp/out.zip";
      await act(async () => fireEvent.click(button("Export")));
      expect(messages()).toEqual([
        "A backup does not hold tournaments, coaches or HUDs. 3 matches belong to 1 tournament a backup does not hold. 0 players and 2 matches refer to 4 teams this backup does not hold.\n\nExport anyway?",
      ]);
      expect(bundleCalls()).toEqual([]);
      expect(told).not.toHaveBeenCalled();
      stop();
    });
  });
});
