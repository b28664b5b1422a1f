// The Data section's panel: which kinds a backup holds, and its export and import.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, Download, Upload, X } from "lucide-react";
import { Button } from "../../ui/Button";
import { open, save } from "../../core/native/dialog";
import { confirmAction } from "../../core/confirmDialog";
import { alog } from "../../core/log";
import { errStr } from "../../core/errors";
import { saidFailure, saidJoin, saidText, useSay, type Said } from "../../core/failures";
import type { ToastFn } from "../../ui/toast";
import { queryKeys } from "../../core/query/keys";
import { queryClient } from "../../core/query/queryClient";
import { listTeams } from "../../core/db/teams";
import type { Match } from "../../core/db/matches";
import { importBackup, prepareExport, writeExport } from "./backup";
import {
  BACKUP_KINDS,
  defaultBackupName,
  checkFailureText,
  BackupError,
  importedText,
  outsideReferenceTexts,
  withZipExtension,
  type BackupKind,
  type HeldRowsMoved,
  type OutsideReferences,
  type UnreadParts,
} from "./backup.rules";

export function BackupPanel({ toast }: { toast: ToastFn }) {
  const { t } = useTranslation("settings");
  const say = useSay();
  const [kinds, setKinds] = useState<Set<BackupKind>>(() => new Set(BACKUP_KINDS));
  const [running, setRunning] = useState<"export" | "import" | null>(null);
  const filters = [{ name: t("data.filter"), extensions: ["zip"] }];

  const toggle = (k: BackupKind) =>
    setKinds((s) => {
      const next = new Set(s);
      if (next.has(k)) next.delete(k);
      else next.add(k);
      return next;
    });

  const failure = (e: unknown, op: "export" | "import"): Said => {
    alog("backup", `${op} failed: ${errStr(e)}`);
    // A native failure says itself; anything else (a refused statement) is a failed write.
    if (!(e instanceof BackupError))
      return saidFailure(
        e,
        saidText("settings", op === "import" ? "data.errors.importFailed" : "data.errors.exportFailed"),
      );
    const f = checkFailureText(e);
    const text = saidText("settings", f.key);
    if (!("record" in f) || !f.record) return text;
    const kind = saidText("settings", `data.${f.record.kind}`);
    return saidJoin([text, saidText("settings", "data.badRecord", { n: f.record.index + 1, kind })], " ");
  };

  // "coaches; Players (rank, role)": the parts left out, envelope members first.
  const unreadSaid = (u: UnreadParts): Said | null => {
    const kinds = BACKUP_KINDS.filter((k) => u.records[k].length > 0);
    if (u.envelope.length === 0 && kinds.length === 0) return null;
    return saidJoin(
      [
        ...u.envelope,
        ...kinds.map((k) => saidJoin([saidText("settings", `data.${k}`), `(${u.records[k].join(", ")})`], " ")),
      ],
      "; ",
    );
  };

  // "Alpha vs Bravo (round 2), …": imported rows their bracket does not follow, and bundle rows
  // left out because another row here holds their bracket match.
  const bracketSaid = async (unfollowed: readonly Match[], refused: readonly Match[]): Promise<Said> => {
    const teams = await listTeams().catch(() => []);
    const tbd = saidText("settings", "data.tbd");
    const name = (id: string) => teams.find((x) => x.id === id)?.name ?? (id || tbd);
    const list = (rows: readonly Match[]) =>
      saidJoin(
        rows.map((r) =>
          saidText("settings", "data.unfollowedRow", {
            a: name(r.teamAId),
            b: name(r.teamBId),
            round: (r.roundId ?? 0) + 1,
          }),
        ),
        ", ",
      );
    return saidJoin(
      [
        ...(refused.length
          ? [saidText("settings", "data.refusedRows", { count: refused.length, list: list(refused) })]
          : []),
        ...(unfollowed.length
          ? [saidText("settings", "data.unfollowed", { count: unfollowed.length, list: list(unfollowed) })]
          : []),
      ],
      ". ",
    );
  };

  // "226 matches belong to 5 tournaments a backup does not hold", and the rows naming missing teams.
  const outsideSaid = (r: OutsideReferences, where: "export" | "import"): Said | null => {
    const texts = outsideReferenceTexts(r, where);
    return texts.length === 0 ? null : saidJoin(texts, ". ");
  };

  const confirmReplace = (edited: Record<BackupKind, number>) =>
    confirmAction(
      t("data.replaceEdited", { p: edited.players, t: edited.teams, m: edited.matches }),
      t("data.replaceTitle"),
    );

  // "6 matches of the tournament “Spring Cup” held here, …": what a tournament here would lose.
  const confirmHeld = (moved: HeldRowsMoved[]) =>
    confirmAction(
      t("data.replaceHeld", {
        // The sentence's verb agrees with every match it names.
        count: moved.reduce((n, m) => n + m.count, 0),
        list: moved.map((m) => t("data.heldRows", { count: m.count, name: m.name })).join(", "),
      }),
      t("data.replaceHeldTitle"),
    );

  const run = async (which: "export" | "import") => {
    if (kinds.size === 0 || running) return;
    setRunning(which);
    try {
      if (which === "export") {
        const prepared = await prepareExport(kinds);
        // What the bundle will not carry is said before anything is written.
        const outside = outsideSaid(prepared.outside, "export");
        if (
          outside &&
          !(await confirmAction(`${say(outside)}.\n\n${t("data.exportAnyway")}`, t("data.exportTitleAsk")))
        )
          return;
        const chosen = await save({ title: t("data.exportTitle"), defaultPath: defaultBackupName(), filters });
        if (!chosen) return;
        const path = withZipExtension(chosen);
        await writeExport(path, prepared);
        toast(saidText("settings", "data.exported", { path }), "good");
      } else {
        const path = await open({ title: t("data.importTitle"), multiple: false, directory: false, filters });
        if (!path || Array.isArray(path)) return;
        const n = await importBackup(path, kinds, { confirmHeld, confirmReplace });
        if (!n) return;
        // Open screens show the restored rows.
        for (const area of ["players", "teams", "matches"])
          void queryClient.invalidateQueries({ queryKey: queryKeys.area(area).all });
        const unread = unreadSaid(n.unread);
        const newer = n.unread.newerVersion;
        const said = saidJoin(
          [
            importedText(n),
            ...(newer !== null ? [saidText("settings", "data.newerVersion", { version: newer })] : []),
            ...(unread ? [saidText("settings", "data.skipped", { parts: unread })] : []),
          ],
          ". ",
        );
        const outside = outsideSaid(n.outside, "import");
        if (outside) alog("backup", `imported with rows referring to what is not here: ${JSON.stringify(n.outside)}`);
        if (n.unfollowed.length === 0 && n.refused.length === 0 && !outside) toast(said, "good");
        else if (n.unfollowed.length === 0 && n.refused.length === 0) toast(saidJoin([said, outside!], ". "), "bad");
        else
          toast(
            saidJoin(
              [
                said,
                ...(outside ? [outside] : []),
                await bracketSaid(
                  n.unfollowed.map((u) => u.row),
                  n.refused,
                ),
              ],
              ". ",
            ),
            "bad",
          );
      }
    } catch (e) {
      toast(failure(e, which), "bad");
    } finally {
      setRunning(null);
    }
  };

  const disabled = running !== null || kinds.size === 0;
  return (
    <div className="settings-row">
      <div className="settings-label">{t("data.scope")}</div>
      <div className="settings-control settings-stack">
        <div className="settings-chips">
          {BACKUP_KINDS.map((k) => (
            <button
              key={k}
              type="button"
              className={`settings-badge settings-chip-toggle ${kinds.has(k) ? "ok" : "bad"}`}
              aria-pressed={kinds.has(k)}
              onClick={() => toggle(k)}
            >
              {kinds.has(k) ? <Check size={11} aria-hidden="true" /> : <X size={11} aria-hidden="true" />}
              {t(`data.${k}`)}
            </button>
          ))}
        </div>
        <div className="settings-chips">
          <Button size="sm" icon={<Download />} disabled={disabled} onClick={() => void run("export")}>
            {running === "export" ? t("data.exporting") : t("data.export")}
          </Button>
          <Button size="sm" icon={<Upload />} disabled={disabled} onClick={() => void run("import")}>
            {running === "import" ? t("data.importing") : t("data.import")}
          </Button>
        </div>
      </div>
    </div>
  );
}
