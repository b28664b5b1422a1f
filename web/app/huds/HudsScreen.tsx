import { useEffect, useRef, useState, type DragEvent } from "react";
import { useTranslation } from "react-i18next";
import { Plus, Upload } from "lucide-react";
import { hudUrl, type Hud } from "../../core/db/huds";
import { confirmAction } from "../../core/confirmDialog";
import { droppedName, readDrop } from "../../core/droppedFile";
import { failureText, saidFailure, saidText } from "../../core/failures";
import { open as openDialog } from "../../core/native/dialog";
import { open as openInBrowser } from "../../core/native/shell";
import { useToast } from "../../ui/toast";
import { copyText } from "../../ui/clipboard";
import { Button } from "../../ui/Button";
import { PageHeader } from "../../ui/PageHeader";
import { SearchBox } from "../../ui/SearchBox";
import { Tabs } from "../../ui/Tabs";
import { HudCard } from "./HudCard";
import { HudColorsEditor } from "./HudColorsEditor";
import { HudConfigEditor } from "./HudConfigEditor";
import { HudKeybindsEditor } from "./HudKeybindsEditor";
import { chooseDroppedFile, filterHuds } from "./huds.rules";
import { useDeleteHud, useHudCards, useHudList, useImportHud, useToggleOverlay, type ImportSource } from "./queries";
import "./huds.css";

const HIGHLIGHT_MS = 1100;

type EditorKind = "config" | "colors" | "keybinds";

export function HudsScreen() {
  const { t } = useTranslation("huds");
  const toast = useToast();
  const list = useHudList();
  const huds = list.data ?? [];
  const cards = useHudCards(huds);
  const importer = useImportHud();
  const remover = useDeleteHud();
  const toggler = useToggleOverlay(huds);
  const [search, setSearch] = useState("");
  const [dragOver, setDragOver] = useState(false);
  const [newSlug, setNewSlug] = useState<string | null>(null);
  const [editors, setEditors] = useState<Partial<Record<EditorKind, Hud>>>({});
  const highlightTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  // Set before the first await of an import, so a drop meanwhile is refused, and says so.
  const busyRef = useRef(false);
  const [busy, setBusyState] = useState(false);
  const setBusy = (b: boolean) => {
    busyRef.current = b;
    setBusyState(b);
  };

  useEffect(() => () => clearTimeout(highlightTimer.current), []);

  const install = async (src: ImportSource) => {
    setBusy(true);
    try {
      const hud = await importer.mutateAsync(src);
      toast(saidText("huds", "toast.imported", { name: hud.name, version: hud.version || "?" }), "good");
      setNewSlug(hud.slug);
      clearTimeout(highlightTimer.current);
      highlightTimer.current = setTimeout(() => setNewSlug(null), HIGHLIGHT_MS);
    } catch (e) {
      toast(saidFailure(e), "bad");
    } finally {
      setBusy(false);
    }
  };

  const pickFile = async () => {
    if (busyRef.current) return;
    let chosen: string | string[] | null;
    try {
      chosen = await openDialog({
        title: t("dialog.title"),
        filters: [{ name: t("dialog.filter"), extensions: ["zip"] }],
        multiple: false,
      });
    } catch (e) {
      toast(saidFailure(e), "bad");
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (path) await install({ path });
  };

  const onDrop = async (e: DragEvent) => {
    e.preventDefault();
    setDragOver(false);
    if (busyRef.current) {
      toast(saidText("huds", "toast.busy"), "info");
      return;
    }
    // Busy while the host is asked for the drop's file, so a second drop meanwhile is refused.
    setBusy(true);
    const dropped = await readDrop(e.dataTransfer?.files);
    if (dropped && "unreadable" in dropped) {
      setBusy(false);
      toast(saidText("huds", "toast.unreadableName", { name: dropped.unreadable }), "bad");
      return;
    }
    if (dropped && "folder" in dropped) {
      setBusy(false);
      toast(saidText("huds", "toast.folder", { name: dropped.folder }), "bad");
      return;
    }
    const choice = chooseDroppedFile(dropped?.first ?? null);
    if ("refused" in choice) {
      setBusy(false);
      const refusals = { onlyZip: saidText("huds", "toast.onlyZip"), noFile: saidText("huds", "toast.noFile") };
      toast(choice.refused === "tooLarge" ? saidFailure(choice.error) : refusals[choice.refused], "bad");
      return;
    }
    if (dropped && dropped.count > 1)
      toast(saidText("huds", "toast.manyFiles", { name: droppedName(dropped.first) }), "info");
    // By the path the host took from the drop; without one, the file goes to the bridge
    // unread, which reads and sends it a piece at a time.
    await install("path" in choice ? { path: choice.path } : { bytes: choice.file });
  };

  const guard = (what: () => Promise<unknown>) => async () => {
    try {
      await what();
    } catch (e) {
      toast(saidFailure(e), "bad");
    }
  };

  const onDelete = (hud: Hud) =>
    guard(async () => {
      if (!(await confirmAction(t("confirm.delete", { name: hud.name })))) return;
      await remover.mutateAsync(hud.id);
      toast(saidText("huds", "toast.removed"), "good");
    })();

  const shown = filterHuds(huds, search);
  const loadError = list.error ? failureText(list.error) : null;

  return (
    <div className="huds-screen">
      <PageHeader
        title={t("title")}
        subtitle={t("subtitle")}
        right={
          <>
            <SearchBox
              value={search}
              onChange={setSearch}
              placeholder={t("searchPlaceholder")}
              width={220}
              showShortcut={false}
            />
            <Button
              variant="primary"
              size="sm"
              icon={<Plus size={14} />}
              disabled={busy}
              onClick={() => void pickFile()}
            >
              {t("importZip")}
            </Button>
          </>
        }
      />
      <div className="huds-tabs">
        <Tabs
          tabs={[{ id: "installed", label: t("tabs.installed", { count: huds.length }) }]}
          value="installed"
          onChange={() => {}}
        />
      </div>
      <div className="huds-body">
        {loadError && (
          <div className="huds-error" role="alert">
            {loadError}
          </div>
        )}
        <div
          className={["huds-drop", dragOver && "is-over", busy && "is-busy"].filter(Boolean).join(" ")}
          role="button"
          tabIndex={0}
          onClick={() => void pickFile()}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === " ") void pickFile();
          }}
          onDragOver={(e) => {
            e.preventDefault();
            if (!dragOver) setDragOver(true);
          }}
          onDragEnter={(e) => {
            e.preventDefault();
            setDragOver(true);
          }}
          onDragLeave={() => setDragOver(false)}
          onDrop={(e) => void onDrop(e)}
        >
          <Upload size={22} className="huds-drop-icon" />
          <div className="huds-drop-title">{dragOver ? t("drop.active") : t("drop.idle")}</div>
          <div className="huds-drop-limit">{t("drop.limit")}</div>
        </div>
        {list.isPending && huds.length === 0 && !loadError ? (
          <div className="huds-empty">{t("empty.loading")}</div>
        ) : shown.length === 0 ? (
          list.isSuccess && (
            <div className="huds-empty">{huds.length === 0 ? t("empty.none") : t("empty.noFilter")}</div>
          )
        ) : (
          <div className="huds-grid">
            {shown.map((hud, i) => (
              <HudCard
                key={hud.id}
                hud={hud}
                index={i}
                isNew={hud.slug === newSlug}
                overlayOpen={cards.data?.[hud.slug]?.overlayOpen === true}
                hasColors={cards.data?.[hud.slug]?.hasColors === true}
                keybindFailures={cards.data?.[hud.slug]?.keybindFailures ?? []}
                onToggleOverlay={guard(() =>
                  toggler.mutateAsync({ slug: hud.slug, open: cards.data?.[hud.slug]?.overlayOpen === true }),
                )}
                onCopy={guard(async () => {
                  await copyText(hudUrl(hud.slug));
                  toast(saidText("huds", "toast.urlCopied"), "good");
                })}
                onPreview={guard(() => openInBrowser(hudUrl(hud.slug)))}
                onEdit={(kind) => setEditors((e) => ({ ...e, [kind]: hud }))}
                onDelete={() => void onDelete(hud)}
              />
            ))}
          </div>
        )}
      </div>
      {editors.config && (
        <HudConfigEditor
          slug={editors.config.slug}
          name={editors.config.name}
          onClose={() => setEditors((e) => ({ ...e, config: undefined }))}
        />
      )}
      {editors.colors && (
        <HudColorsEditor
          slug={editors.colors.slug}
          name={editors.colors.name}
          onClose={() => setEditors((e) => ({ ...e, colors: undefined }))}
        />
      )}
      {editors.keybinds && (
        <HudKeybindsEditor
          slug={editors.keybinds.slug}
          name={editors.keybinds.name}
          failures={cards.data?.[editors.keybinds.slug]?.keybindFailures}
          onClose={() => setEditors((e) => ({ ...e, keybinds: undefined }))}
        />
      )}
    </div>
  );
}
