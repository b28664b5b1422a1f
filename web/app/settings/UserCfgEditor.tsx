// The editor of mokrel_user.cfg, the operator's own commands run after ours at each launch.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Check, FileText } from "lucide-react";
import { Button } from "../../ui/Button";
import { saidFailure, saidText } from "../../core/failures";
import { readUserCfg, writeUserCfg } from "../../core/native/game";
import { useToast } from "../../ui/toast";
import { gutterLines } from "./settings.rules";

export function UserCfgEditor({ cfgDir }: { cfgDir: string }) {
  const { t } = useTranslation("settings");
  const toast = useToast();
  const [saved, setSaved] = useState<string | null>(null);
  const [text, setText] = useState("");
  const [saving, setSaving] = useState(false);
  const gutter = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let live = true;
    readUserCfg(cfgDir).then(
      (content) => live && (setSaved(content), setText(content)),
      () => live && (setSaved(""), setText("")),
    );
    return () => {
      live = false;
    };
  }, [cfgDir]);

  const unsaved = saved !== null && text !== saved;
  const save = async () => {
    if (!unsaved || saving) return;
    setSaving(true);
    try {
      await writeUserCfg(cfgDir, text);
      setSaved(text);
      toast(saidText("settings", "commands.savedToast"), "good");
    } catch (e) {
      toast(
        saidText("common", "failedBecause", {
          what: saidText("settings", "commands.saveFailed"),
          reason: saidFailure(e),
        }),
        "bad",
      );
    } finally {
      setSaving(false);
    }
  };

  const lines = gutterLines(text);
  return (
    <div className="settings-cfg">
      <div className="settings-cfg-bar">
        <FileText size={14} aria-hidden="true" />
        <span className="settings-cfg-name">mokrel_user.cfg</span>
        {unsaved ? (
          <span className="settings-cfg-state unsaved">
            <span className="settings-cfg-dot" aria-hidden="true" />
            {t("commands.unsaved")}
          </span>
        ) : (
          <span className="settings-cfg-state">
            <Check size={12} aria-hidden="true" />
            {t("commands.saved")}
          </span>
        )}
        <Button size="sm" variant="primary" disabled={!unsaved || saving} onClick={() => void save()}>
          {t("commands.save")}
        </Button>
      </div>
      <div className="settings-cfg-body">
        <div className="settings-cfg-gutter" ref={gutter} aria-hidden="true">
          {Array.from({ length: lines }, (_, i) => (
            <div key={i}>{i + 1}</div>
          ))}
        </div>
        <textarea
          className="settings-cfg-text"
          aria-label="mokrel_user.cfg"
          spellCheck={false}
          wrap="off"
          value={text}
          placeholder={"fps_max 0\nvolume 0.3"}
          onChange={(e) => setText(e.target.value)}
          onScroll={(e) => {
            if (gutter.current) gutter.current.scrollTop = e.currentTarget.scrollTop;
          }}
          onKeyDown={(e) => {
            if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "s") {
              e.preventDefault();
              void save();
            }
          }}
        />
      </div>
    </div>
  );
}
