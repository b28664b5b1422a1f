// Rebinding a HUD's keyboard actions.
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, RotateCcw } from "lucide-react";
import {
  isHudOverlayOpen,
  pauseShortcuts,
  readHudKeybindOverrides,
  readBindKeys,
  readHudKeybinds,
  registerHudKeybinds,
  writeHudKeybindOverrides,
  type KeybindEntry,
  type BindKeys,
  type KeybindFailure,
  type KeybindOverride,
  type KeybindOverrides,
} from "../../core/native/huds";
import { type Said, saidFailure, saidText, useSay } from "../../core/failures";
import { useToast } from "../../ui/toast";
import { Button } from "../../ui/Button";
import { EditorModal } from "../../ui/EditorModal";
import { useEscapeLayer } from "../../ui/escape";
import type { HudEditorProps } from "./HudConfigEditor";
import { capturedBind, keepsCapturing } from "./huds.rules";
import { keybindEntries, keybindOverrides } from "./packageFiles";
import { bindWarnings, parseBind, type BindWarning, type KeyOfBinds } from "./keybinds.rules";

export interface HudKeybindsEditorProps extends HudEditorProps {
  /** The binds of the open overlay that do not fire, as the library last read them. */
  failures?: readonly KeybindFailure[];
}

// How long a capture waits for a key before it says one may be held by another program.
const NO_KEY_AFTER_MS = 4000;

const bindOf = (o: KeybindOverride) => (typeof o === "string" ? o : o.bind);
const labelOfOverride = (o: KeybindOverride) => (typeof o === "string" ? o : o.label || o.bind);

// The key each bind names on the keyboard now, asked again whenever the binds change; while
// the answer is on its way (or when the program cannot give it), binds are told apart by text.
function useBindKeys(binds: readonly string[]): KeyOfBinds | undefined {
  const [answer, setAnswer] = useState<{ asked: string; keys: BindKeys } | null>(null);
  const asked = JSON.stringify(binds);
  useEffect(() => {
    let live = true;
    const list = JSON.parse(asked) as string[];
    if (list.length === 0) return;
    readBindKeys(list).then(
      (keys) => live && setAnswer({ asked, keys }),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [asked]);
  return useMemo(() => {
    if (answer?.asked !== asked) return undefined;
    const list = JSON.parse(asked) as string[];
    const byBind = new Map(list.map((b, i) => [b, answer.keys.binds[i] ?? null]));
    return { keyOf: (b: string) => byBind.get(b), hotkeys: answer.keys.hotkeys };
  }, [answer, asked]);
}

export function HudKeybindsEditor({ slug, name, onClose, failures: shownFailures = [] }: HudKeybindsEditorProps) {
  const { t } = useTranslation("huds");
  const say = useSay();
  const toast = useToast();
  const [binds, setBinds] = useState<KeybindEntry[] | null>(null);
  const [overrides, setOverrides] = useState<KeybindOverrides>({});
  const [capturing, setCapturing] = useState<string | null>(null);
  // The last captured combination the shortcut facility would refuse, shown on its row.
  const [refused, setRefused] = useState<{ action: string; label: string } | null>(null);
  const [saving, setSaving] = useState(false);
  // What the last Save's registration answered; until then, what the library showed.
  const [saved, setSaved] = useState<readonly KeybindFailure[] | null>(null);
  const failures = saved ?? shownFailures;
  const [error, setError] = useState<Said | null>(null);
  const [loadError, setLoadError] = useState<Said | null>(null);
  const capturingRef = useRef(capturing);
  capturingRef.current = capturing;

  useEffect(() => {
    let live = true;
    Promise.all([readHudKeybinds(slug), readHudKeybindOverrides(slug)]).then(
      ([list, o]) => {
        if (!live) return;
        setBinds(keybindEntries(list));
        setOverrides(keybindOverrides(o));
      },
      (e: unknown) => live && setLoadError(saidFailure(e)),
    );
    return () => {
      live = false;
    };
  }, [slug]);

  useEscapeLayer(capturing !== null, () => setCapturing(null));

  // While a combination is awaited the program's own shortcuts are paused, so a bound one
  // reaches the editor instead of firing; a combination another program grabs may still never
  // arrive, which the row says after a moment.
  const [silent, setSilent] = useState(false);
  const waiting = capturing !== null;
  useEffect(() => {
    if (!waiting) return;
    setSilent(false);
    pauseShortcuts(true).catch(() => {});
    const timer = setTimeout(() => setSilent(true), NO_KEY_AFTER_MS);
    // Clicking another program's window ends the capture, and the keyboard is let go.
    const leave = () => setCapturing(null);
    window.addEventListener("blur", leave);
    return () => {
      clearTimeout(timer);
      window.removeEventListener("blur", leave);
      setSilent(false);
      pauseShortcuts(false).catch(() => {});
    };
  }, [waiting, capturing]);

  // Key presses reach this editor before anything else on the page. The AltGr key is followed
  // by its own presses and releases: a press made with it is no press of the key alone.
  const altGraphDown = useRef(false);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "AltGraph") altGraphDown.current = true;
      const action = capturingRef.current;
      // Escape ends the capture through the editor's Escape layer.
      if (!action || e.key === "Escape") return;
      e.preventDefault();
      e.stopPropagation();
      if (keepsCapturing(e)) return;
      const { bind, label } = capturedBind(e, altGraphDown.current);
      setCapturing(null);
      if (parseBind(bind) === null) {
        setRefused({ action, label });
        return;
      }
      setRefused(null);
      setOverrides((o) => ({ ...o, [action]: label === bind ? bind : { bind, label } }));
    };
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.key === "AltGraph") altGraphDown.current = false;
    };
    const onBlur = () => {
      altGraphDown.current = false;
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("blur", onBlur);
    };
  }, []);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await writeHudKeybindOverrides(slug, overrides);
      const failed = (await isHudOverlayOpen(slug)) ? await registerHudKeybinds(slug) : [];
      setSaved(failed);
      if (failed.length > 0) toast(saidText("huds", "keybinds.savedWithFailures"), "bad");
      else toast(saidText("huds", "keybinds.saved"), "good");
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      setSaving(false);
    }
  };

  const current = useMemo(
    () =>
      (binds ?? []).map((b) => {
        const o = overrides[b.action];
        return { action: b.action, bind: o === undefined ? b.bind : bindOf(o) };
      }),
    [binds, overrides],
  );
  const keys = useBindKeys(current.map((b) => b.bind));
  const warnings = useMemo(() => bindWarnings(current, keys), [current, keys]);
  const labelOf = (action: string) => binds?.find((b) => b.action === action)?.label || action;
  const warningText = (w: BindWarning, bind: string) =>
    w.kind === "refused"
      ? t("keybinds.refused", { bind })
      : w.kind === "noModifier"
        ? t("keybinds.noModifier")
        : w.kind === "reserved"
          ? t("keybinds.reserved", { hotkey: w.hotkey })
          : t("keybinds.duplicate", { actions: w.others.map(labelOf).join(", ") });

  const reset = (action: string) =>
    setOverrides((o) => {
      const next = { ...o };
      delete next[action];
      return next;
    });

  return (
    <EditorModal
      onClose={onClose}
      title={t("keybinds.title", { name })}
      closeLabel={t("keybinds.close")}
      className="hud-editor hud-keybinds-editor"
      footer={
        <>
          <Button variant="ghost" onClick={onClose}>
            {t("keybinds.close")}
          </Button>
          <Button variant="primary" disabled={saving || !binds || binds.length === 0} onClick={() => void save()}>
            {saving ? t("keybinds.saving") : t("keybinds.save")}
          </Button>
        </>
      }
    >
      {loadError ? (
        <div className="editor-error" role="alert">
          {say(loadError)}
        </div>
      ) : binds === null ? (
        <div className="hud-editor-note">{t("keybinds.loading")}</div>
      ) : binds.length === 0 ? (
        <div className="hud-editor-note">{t("keybinds.empty")}</div>
      ) : (
        <>
          {error && (
            <div className="editor-error" role="alert">
              {say(error)}
            </div>
          )}
          <table className="hud-keybinds">
            <thead>
              <tr>
                <th>{t("keybinds.thAction")}</th>
                <th>{t("keybinds.thDefault")}</th>
                <th>{t("keybinds.thBind")}</th>
                <th />
              </tr>
            </thead>
            <tbody>
              {binds.map((b) => {
                const over = overrides[b.action];
                const overridden = over !== undefined;
                const bind = overridden ? bindOf(over) : b.bind;
                const shown = overridden ? labelOfOverride(over) : b.bind;
                const failure = failures.find((f) => f.action === b.action && f.bind === bind);
                const notes = [
                  ...(failure ? [{ text: t(`keybinds.failed.${failure.reason}`), refused: true }] : []),
                  ...(refused?.action === b.action
                    ? [{ text: t("keybinds.refused", { bind: refused.label }), refused: true }]
                    : []),
                  ...(warnings.get(b.action) ?? []).map((w) => ({
                    text: warningText(w, shown),
                    refused: w.kind === "refused",
                  })),
                ];
                return (
                  <tr key={b.action} data-action={b.action}>
                    <td>
                      {b.label ? (
                        <>
                          {b.label} <code>{b.action}</code>
                        </>
                      ) : (
                        b.action
                      )}
                    </td>
                    <td className="mono">{b.bind}</td>
                    <td>
                      <button
                        type="button"
                        className={["hud-bind", overridden && "is-override", capturing === b.action && "is-capturing"]
                          .filter(Boolean)
                          .join(" ")}
                        onClick={() => {
                          setRefused(null);
                          setCapturing(b.action);
                        }}
                      >
                        {capturing === b.action ? t("keybinds.press") : shown}
                      </button>
                      {capturing === b.action && silent && (
                        <div className="hud-bind-warning" role="status">
                          <AlertTriangle size={12} aria-hidden="true" />
                          <span>{t("keybinds.noKeyArrived")}</span>
                        </div>
                      )}
                      {notes.map((n) => (
                        <div
                          key={n.text}
                          className={["hud-bind-warning", n.refused && "is-refused"].filter(Boolean).join(" ")}
                          role="alert"
                        >
                          <AlertTriangle size={12} aria-hidden="true" />
                          <span>{n.text}</span>
                        </div>
                      ))}
                    </td>
                    <td>
                      <button
                        type="button"
                        className="hud-action"
                        disabled={!overridden}
                        title={t("keybinds.reset")}
                        aria-label={t("keybinds.reset")}
                        onClick={() => {
                          setRefused(null);
                          reset(b.action);
                        }}
                      >
                        <RotateCcw size={13} />
                      </button>
                    </td>
                  </tr>
                );
              })}
            </tbody>
          </table>
        </>
      )}
    </EditorModal>
  );
}
