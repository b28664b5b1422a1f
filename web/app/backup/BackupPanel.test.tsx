import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installSqlFake, type SqlFake } from "../../test/sqlFake";
import { resetDbForTests } from "../../data/db/db";
import { initI18n } from "../i18n";
import { BackupPanel } from "./BackupPanel";

await initI18n();

let sql: SqlFake;
let answer: string | null;
let releaseExport: () => void;
const toast = vi.fn();

beforeEach(async () => {
  resetDbForTests();
  toast.mockClear();
  answer = null;
  sql = await installSqlFake({
    "plugin:dialog|save": () => answer,
    "plugin:dialog|open": () => answer,
    export_bundle: () => new Promise<void>((r) => (releaseExport = r)),
    import_bundle: () => "{",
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
    expect(toast).not.toHaveBeenCalled();
    expect(button("Export")).toBeEnabled();
  });

  it("reads Exporting… and holds both buttons while an export runs", async () => {
    answer = "/tmp/out.zip";
    await act(async () => fireEvent.click(button("Export")));
    expect(button("Exporting…")).toBeDisabled();
    expect(button("Import")).toBeDisabled();
    await act(async () => releaseExport());
    expect(toast).toHaveBeenCalledWith("Exported to /tmp/out.zip", "good");
    expect(button("Export")).toBeEnabled();
  });

  it("holds both buttons while no kind is selected, and says what is wrong with a bundle", async () => {
    for (const k of ["Players", "Teams", "Matches"]) fireEvent.click(button(k));
    expect(button("Export")).toBeDisabled();
    expect(button("Import")).toBeDisabled();
    fireEvent.click(button("Teams"));
    answer = "/tmp/in.zip";
    await act(async () => fireEvent.click(button("Import")));
    expect(toast).toHaveBeenCalledWith("Error: Selected file is not valid JSON.", "bad");
  });
});
