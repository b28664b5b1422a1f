// Overrides of a HUD's Counter-Terrorist and Terrorist colours.
import { useEffect, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { RotateCcw } from "lucide-react";
import {
  readHudColorOverrides,
  readHudColors,
  writeHudColorOverrides,
  type ColorOverrides,
} from "../../core/native/huds";
import { type Said, saidFailure, saidText, useSay } from "../../core/failures";
import { useToast } from "../../ui/toast";
import { Button } from "../../ui/Button";
import { ColorPicker } from "../../ui/ColorPicker";
import { EditorModal } from "../../ui/EditorModal";
import type { HudEditorProps } from "./HudConfigEditor";
import ctEmblem from "./emblem-ct.svg";
import tEmblem from "./emblem-t.svg";

export type Side = "ct" | "t";
export const SIDES: readonly Side[] = ["ct", "t"];
const EMBLEMS: Record<Side, string> = { ct: ctEmblem, t: tEmblem };
const HEX6 = /^#[0-9a-fA-F]{6}$/;

/** The HUD's default per side, upper-cased, for the sides its colours file has. */
export function sideDefaults(colors: { key: string; default: string }[] | undefined): Partial<Record<Side, string>> {
  const out: Partial<Record<Side, string>> = {};
  for (const side of SIDES) {
    const entry = colors?.find((c) => c.key === side);
    if (entry) out[side] = entry.default.toUpperCase();
  }
  return out;
}

/** The colour each side starts from: a valid override, else the HUD's default. */
export function startingColors(
  defaults: Partial<Record<Side, string>>,
  overrides: ColorOverrides,
): Partial<Record<Side, string>> {
  const out: Partial<Record<Side, string>> = {};
  for (const side of SIDES) {
    const d = defaults[side];
    if (!d) continue;
    const o = overrides[side];
    out[side] = (typeof o === "string" && HEX6.test(o) ? o : d).toUpperCase();
  }
  return out;
}

/** What a save writes: the sides whose colour differs from the HUD's default. */
export function changedOverrides(
  defaults: Partial<Record<Side, string>>,
  current: Partial<Record<Side, string>>,
): ColorOverrides {
  const out: ColorOverrides = {};
  for (const side of SIDES) {
    const d = defaults[side];
    const c = current[side];
    if (d && c && c.toUpperCase() !== d.toUpperCase()) out[side] = c;
  }
  return out;
}

export function HudColorsEditor({ slug, name, onClose }: HudEditorProps) {
  const { t } = useTranslation("huds");
  const say = useSay();
  const toast = useToast();
  const [loaded, setLoaded] = useState(false);
  const [defaults, setDefaults] = useState<Partial<Record<Side, string>>>({});
  const [current, setCurrent] = useState<Partial<Record<Side, string>>>({});
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<Said | null>(null);

  useEffect(() => {
    let live = true;
    Promise.all([readHudColors(slug), readHudColorOverrides(slug).catch(() => ({}))]).then(([colors, overrides]) => {
      if (!live) return;
      const d = sideDefaults(colors?.colors);
      setDefaults(d);
      setCurrent(startingColors(d, overrides));
      setLoaded(true);
    });
    return () => {
      live = false;
    };
  }, [slug]);

  const sides = SIDES.filter((s) => defaults[s]);
  const differs = (s: Side) => (current[s] ?? "").toUpperCase() !== (defaults[s] ?? "").toUpperCase();
  const anyChanged = sides.some(differs);

  const save = async () => {
    setSaving(true);
    setError(null);
    try {
      await writeHudColorOverrides(slug, changedOverrides(defaults, current));
      toast(saidText("huds", "colors.saved"), "good");
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      setSaving(false);
    }
  };

  return (
    <EditorModal
      onClose={onClose}
      title={t("colors.title", { name })}
      closeLabel={t("colors.close")}
      className="hud-editor hud-colors-editor"
      footer={
        <>
          <Button variant="ghost" disabled={!anyChanged} onClick={() => setCurrent({ ...defaults })}>
            {t("colors.resetAll")}
          </Button>
          <span className="hud-footer-gap" />
          <Button variant="ghost" onClick={onClose}>
            {t("colors.close")}
          </Button>
          <Button variant="primary" disabled={saving || sides.length === 0} onClick={() => void save()}>
            {saving ? t("colors.saving") : t("colors.save")}
          </Button>
        </>
      }
    >
      {!loaded ? (
        <div className="hud-editor-note">{t("colors.loading")}</div>
      ) : sides.length === 0 ? (
        <div className="hud-editor-note">{t("colors.unsupported")}</div>
      ) : (
        <>
          {error && (
            <div className="editor-error" role="alert">
              {say(error)}
            </div>
          )}
          {sides.map((side) => (
            <div className="hud-color-row" key={side} data-side={side}>
              <span
                className="hud-color-emblem"
                style={{ "--emblem": `url("${EMBLEMS[side]}")`, background: current[side] } as CSSProperties}
                aria-hidden="true"
              />
              <div className="hud-color-text">
                <div className="hud-color-name">{t(side === "ct" ? "colors.side.ct" : "colors.side.t")}</div>
                <div className="hud-color-sub">
                  {differs(side) && `${t("colors.changed")} · `}
                  {t("colors.original", { hex: defaults[side] })}
                </div>
              </div>
              <ColorPicker value={current[side] ?? ""} onChange={(c) => setCurrent((old) => ({ ...old, [side]: c }))} />
              <button
                type="button"
                className="hud-action"
                disabled={!differs(side)}
                title={t("colors.resetOne", { hex: defaults[side] })}
                aria-label={t("colors.resetOne", { hex: defaults[side] })}
                onClick={() => setCurrent((old) => ({ ...old, [side]: defaults[side] }))}
              >
                <RotateCcw size={13} />
              </button>
            </div>
          ))}
          <p className="hud-editor-note small">{t("colors.note")}</p>
        </>
      )}
    </EditorModal>
  );
}
