import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { initI18n } from "../../core/i18n";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { resetDbForTests } from "../../core/db/db";
import { createTeam } from "../../core/db/teams";
import type { Player } from "../../core/db/players";
import { PlayerEditor } from "./PlayerEditor";

// Flows of many renders: a busy machine may need more than the default five seconds.
const SLOW = 30_000;

let sql: SqlFake;
beforeAll(async () => {
  await initI18n();
  Element.prototype.scrollIntoView = () => {};
});
beforeEach(async () => {
  resetDbForTests();
  sql = await installSqlFake({
    avatar_abs_path: (a) => `/data/${String(a?.relative)}`,
    delete_avatar: () => null,
    save_avatar: () => "avatars/new.png",
  });
});
afterEach(() => vi.useRealTimers());

const player: Player = {
  id: "p1",
  nickname: "br1ar",
  realName: "",
  country: "DE",
  avatar: "avatars/old.png",
  steamId: "7656",
  teamId: "gone",
  extra: "",
  createdAt: 1,
  updatedAt: 2,
};
const settle = () =>
  act(async () => {
    await new Promise((r) => setTimeout(r, 10));
  });
const submit = () => fireEvent.submit(document.querySelector("form.editor-form")!);
const deleted = () => sql.fake.calls.filter((c) => c.cmd === "delete_avatar").map((c) => c.args?.relative);

describe("player editor", () => {
  it(
    "a new player with a prefill: title, filled fields, create button, nickname focused",
    async () => {
      render(
        <PlayerEditor
          player={null}
          prefill={{ nickname: "zeta", steamId: "765611", teamId: null }}
          onSave={vi.fn()}
          onCancel={vi.fn()}
        />,
      );
      await settle();
      expect(screen.getByText("New player")).toBeInTheDocument();
      expect(screen.getByLabelText("Nickname *")).toHaveValue("zeta");
      expect(screen.getByLabelText("SteamID64")).toHaveValue("765611");
      expect(screen.getByLabelText("Real name")).toHaveValue("");
      expect(screen.getByRole("button", { name: "Create player" })).toBeInTheDocument();
      expect(document.activeElement).toBe(screen.getByLabelText("Nickname *"));
    },
    SLOW,
  );

  it(
    "a blank nickname shows the error and hands nothing over",
    async () => {
      const onSave = vi.fn();
      render(<PlayerEditor player={null} onSave={onSave} onCancel={vi.fn()} />);
      fireEvent.change(screen.getByLabelText("Nickname *"), { target: { value: "   " } });
      submit();
      expect(screen.getByText("Nickname is required")).toHaveClass("editor-error");
      expect(onSave).not.toHaveBeenCalled();
    },
    SLOW,
  );

  it(
    "hands over trimmed fields; while saving the button is disabled; a failure shows its text and keeps the fields",
    async () => {
      let fail!: (e: unknown) => void;
      const onSave = vi.fn(() => new Promise<void>((_, reject) => (fail = reject)));
      await createTeam({
        name: "Quartz Otters",
        tag: "QRTZ",
        country: "",
        color: "#111111",
        secondaryColor: "#111111",
        logo: null,
        secondaryLogo: null,
        extra: "",
      });
      render(<PlayerEditor player={player} onSave={onSave} onCancel={vi.fn()} />);
      await settle();
      expect(screen.getByText("Edit player")).toBeInTheDocument();
      expect(document.querySelector(".team-trigger")).toHaveTextContent("No team");
      fireEvent.change(screen.getByLabelText("Nickname *"), { target: { value: "  br1ar2 " } });
      fireEvent.change(screen.getByLabelText("Extra"), { target: { value: "  keep  " } });
      submit();
      expect(onSave).toHaveBeenCalledWith({
        nickname: "br1ar2",
        realName: "",
        country: "DE",
        avatar: "avatars/old.png",
        steamId: "7656",
        teamId: "gone",
        extra: "  keep  ",
      });
      const button = screen.getByRole("button", { name: "Saving…" });
      expect(button).toBeDisabled();
      submit();
      expect(onSave).toHaveBeenCalledTimes(1);
      await act(async () => fail(new Error("SQLITE_BUSY")));
      expect(screen.getByText("Something went wrong. The details are in the app log.")).toHaveClass("editor-error");
      expect(screen.getByRole("button", { name: "Save changes" })).toBeEnabled();
      expect(screen.getByLabelText("Nickname *")).toHaveValue("  br1ar2 ");
    },
    SLOW,
  );

  it(
    "Escape anywhere cancels without saving",
    async () => {
      const onSave = vi.fn();
      const onCancel = vi.fn();
      render(<PlayerEditor player={player} onSave={onSave} onCancel={onCancel} />);
      fireEvent.keyDown(document.body, { key: "Escape" });
      expect(onCancel).toHaveBeenCalled();
      expect(onSave).not.toHaveBeenCalled();
    },
    SLOW,
  );

  it(
    "deletes the superseded avatar after a save, and a new upload after a cancel by button, Escape or the close button",
    async () => {
      const run = async (finish: "save" | "cancel" | "escape" | "close") => {
        sql.fake.calls.length = 0;
        const view = render(<PlayerEditor player={player} onSave={async () => {}} onCancel={() => {}} />);
        await settle();
        await act(async () => {
          fireEvent.drop(document.querySelector(".img-zone")!, {
            dataTransfer: {
              files: [
                Object.assign(new File([], "a.png", { type: "image/png" }), {
                  arrayBuffer: async () => new ArrayBuffer(1),
                }),
              ],
            },
          });
          await new Promise((r) => setTimeout(r, 10));
        });
        if (finish === "save") submit();
        else if (finish === "cancel") fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
        else if (finish === "escape") fireEvent.keyDown(document.body, { key: "Escape" });
        else fireEvent.click(screen.getByRole("button", { name: "Close" }));
        await settle();
        view.unmount();
        return deleted();
      };
      expect(await run("save")).toEqual(["avatars/old.png"]);
      for (const finish of ["cancel", "escape", "close"] as const)
        expect(await run(finish), finish).toEqual(["avatars/new.png"]);
    },
    SLOW,
  );
});
