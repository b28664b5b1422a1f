// The editor of a HUD's own settings panel; the operator's values save themselves.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertCircle, Check, Loader2 } from "lucide-react";
import { readHudConfig, readHudPanel, writeHudConfig, type HudConfig } from "../../core/native/huds";
import { saidFailure, useSay, type Said } from "../../core/failures";
import { Button } from "../../ui/Button";
import { EditorModal, leaveFocusedField } from "../../ui/EditorModal";
import { PanelInput, type PanelInputDef } from "./PanelInput";
import { panelSections, type PanelSection } from "./packageFiles";
import { useAutosave } from "./useAutosave";

export interface HudEditorProps {
  slug: string;
  name: string;
  onClose: () => void;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** The value an input shows: the configuration's when present, else its default. */
export function inputValue(config: HudConfig, section: string, input: PanelInputDef): unknown {
  const sec = config[section];
  if (isObject(sec) && Object.prototype.hasOwnProperty.call(sec, input.name) && sec[input.name] !== undefined)
    return sec[input.name];
  return input.default;
}

export function HudConfigEditor({ slug, name, onClose }: HudEditorProps) {
  const { t } = useTranslation("huds");
  const say = useSay();
  const [sections, setSections] = useState<PanelSection[] | null>(null);
  const [config, setConfig] = useState<HudConfig>({});
  const configRef = useRef<HudConfig>({});
  const [selected, setSelected] = useState(0);
  const [loadError, setLoadError] = useState<Said | null>(null);
  const save = useCallback((c: HudConfig) => writeHudConfig(slug, c), [slug]);
  const autosave = useAutosave(save);

  useEffect(() => {
    let live = true;
    Promise.all([readHudPanel(slug), readHudConfig(slug)]).then(
      ([panel, cfg]) => {
        if (!live) return;
        setSections(panelSections(panel));
        configRef.current = cfg;
        setConfig(cfg);
        setSelected(0);
      },
      (e: unknown) => live && setLoadError(saidFailure(e)),
    );
    return () => {
      live = false;
    };
  }, [slug]);

  const close = useCallback(() => {
    leaveFocusedField();
    autosave.flush();
    onClose();
  }, [autosave, onClose]);

  const change = (section: string, input: string, value: unknown) => {
    const old = configRef.current;
    const sec = isObject(old[section]) ? (old[section] as Record<string, unknown>) : {};
    const next = { ...old, [section]: { ...sec, [input]: value } };
    configRef.current = next;
    setConfig(next);
    autosave.schedule(next);
  };

  const current = sections?.[selected];
  const status = autosave.status;

  return (
    <EditorModal
      onClose={close}
      savesOnClose
      title={t("config.title", { name })}
      closeLabel={t("config.close")}
      className="hud-editor hud-config-editor"
      bare
      footer={
        <>
          <span className={`hud-save-status is-${status}`} role="status">
            {status === "saving" && (
              <>
                <Loader2 size={13} className="spin" /> {t("config.saving")}
              </>
            )}
            {status === "saved" && (
              <>
                <Check size={13} /> {t("config.saved")}
              </>
            )}
            {status === "error" && (
              <>
                <AlertCircle size={13} /> {t("config.saveError")}
              </>
            )}
            {status === "idle" && t("config.autosaveHint")}
          </span>
          <Button variant="ghost" onClick={close}>
            {t("config.close")}
          </Button>
        </>
      }
    >
      <form
        className="hud-config-body"
        onSubmit={(e) => {
          e.preventDefault();
          autosave.flush();
        }}
      >
        {loadError ? (
          <div className="editor-error" role="alert">
            {say(loadError)}
          </div>
        ) : sections === null ? (
          <div className="hud-editor-note">{t("config.loading")}</div>
        ) : sections.length === 0 ? (
          <div className="hud-editor-note">{t("config.empty")}</div>
        ) : (
          <>
            <nav className="hud-config-nav">
              {sections.map((s, i) => (
                <button
                  key={s.name}
                  type="button"
                  className={["hud-config-tab", i === selected && "active"].filter(Boolean).join(" ")}
                  aria-current={i === selected}
                  onClick={() => setSelected(i)}
                >
                  <span className="hud-config-dot" />
                  {s.label}
                </button>
              ))}
            </nav>
            <div className="hud-config-pane">
              {autosave.error && (
                <div className="editor-error" role="alert">
                  {say(autosave.error)}
                </div>
              )}
              {current && (
                <>
                  <h3 className="hud-config-section">{current.label}</h3>
                  {current.inputs.map((input) => (
                    <PanelInput
                      key={input.name}
                      slug={slug}
                      def={input}
                      value={inputValue(config, current.name, input)}
                      onChange={(v) => change(current.name, input.name, v)}
                    />
                  ))}
                </>
              )}
            </div>
          </>
        )}
        <button type="submit" hidden />
      </form>
    </EditorModal>
  );
}
