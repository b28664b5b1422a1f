// HUD Studio: a no-code layout editor for the Studio HUD. English only.
import { useEffect, useRef, useState } from "react";
import { Eye, EyeOff, RotateCcw, Save } from "lucide-react";
import { readHudConfig, writeHudConfig } from "../../core/native/huds";
import { useToast } from "../../ui/toast";
import { Button } from "../../ui/Button";
import { ColorPicker } from "../../ui/ColorPicker";
import { PageHeader } from "../../ui/PageHeader";
import { Select } from "../../ui/Select";
import { ElementBody, placement } from "./elements";
import {
  CANVAS_H,
  CANVAS_W,
  defaultConfig,
  ELEMENT_INFO,
  FONTS,
  parseStoredConfig,
  previewScale,
  savedLayout,
  STORAGE_KEY,
  STUDIO_SLUG,
  STYLE_LABELS,
  type StudioConfig,
  type StudioElement,
  type StudioTheme,
} from "./studio.rules";
import { SAMPLE_VIEW } from "./view";
import "./hud-studio.css";
import { saidText } from "../../core/failures";

function readWorkingCopy(): StudioConfig {
  try {
    return parseStoredConfig(localStorage.getItem(STORAGE_KEY));
  } catch {
    return defaultConfig();
  }
}

function Slider({
  label,
  value,
  min,
  max,
  step,
  onChange,
}: {
  label: string;
  value: number;
  min: number;
  max: number;
  step: number;
  onChange: (v: number) => void;
}) {
  return (
    <label className="studio-slider">
      <span className="studio-slider-head">
        <span>{label}</span>
        <span className="studio-mono">{value}</span>
      </span>
      <input
        type="range"
        min={min}
        max={max}
        step={step}
        value={value}
        onChange={(e) => onChange(Number(e.target.value))}
        aria-label={label}
      />
    </label>
  );
}

/** A number field that keeps what is typed and stores it on blur or Enter, when it reads as a number.
 *  Until something is typed it shows the value itself, so a layout loaded later shows in the same
 *  frame as the rest of the inspector. */
function NumberBox({ label, value, onChange }: { label: string; value: number; onChange: (v: number) => void }) {
  const [draft, setDraft] = useState<string | null>(null);
  const text = draft ?? String(value);
  const commit = () => {
    const n = Number(text);
    if (draft !== null && text.trim() !== "" && Number.isFinite(n)) onChange(n);
    setDraft(null);
  };
  return (
    <label className="studio-field">
      <span>{label}</span>
      <input
        className="editor-input studio-mono"
        type="number"
        value={text}
        aria-label={label}
        onChange={(e) => setDraft(e.target.value)}
        onBlur={commit}
        onKeyDown={(e) => {
          if (e.key === "Enter") commit();
        }}
      />
    </label>
  );
}

function ColorField({ label, value, onChange }: { label: string; value: string; onChange: (c: string) => void }) {
  return (
    <div className="studio-color" data-field={label}>
      <span>{label}</span>
      <ColorPicker value={value} onChange={(c) => onChange(c.toLowerCase())} />
    </div>
  );
}

export function HudStudioScreen() {
  const toast = useToast();
  const [config, setShownConfig] = useState<StudioConfig>(readWorkingCopy);
  const changed = useRef(false);
  const setConfig: typeof setShownConfig = (next) => {
    changed.current = true;
    setShownConfig(next);
  };

  // The layout saved in the Studio HUD replaces the working copy, so a save never overwrites it
  // with defaults; without an installed HUD or a saved layout the working copy stays.
  useEffect(() => {
    let live = true;
    readHudConfig(STUDIO_SLUG).then(
      (cfg) => {
        const saved = savedLayout(cfg);
        if (live && saved && !changed.current) setShownConfig(saved);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  const [selected, setSelected] = useState(0);
  const [saving, setSaving] = useState(false);
  const stageRef = useRef<HTMLDivElement>(null);
  const [stage, setStage] = useState<{ w: number; h: number } | null>(null);

  useEffect(() => {
    try {
      localStorage.setItem(STORAGE_KEY, JSON.stringify(config));
    } catch {
      // A working copy that cannot be kept is lost.
    }
  }, [config]);

  useEffect(() => {
    const el = stageRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(([entry]) => {
      if (entry) setStage({ w: entry.contentRect.width, h: entry.contentRect.height });
    });
    ro.observe(el);
    return () => ro.disconnect();
  }, []);

  const setTheme = (patch: Partial<StudioTheme>) => setConfig((c) => ({ ...c, theme: { ...c.theme, ...patch } }));
  const setElement = (i: number, patch: Partial<StudioElement>) =>
    setConfig((c) => ({ ...c, elements: c.elements.map((e, j) => (j === i ? { ...e, ...patch } : e)) }));

  const save = async () => {
    setSaving(true);
    try {
      await writeHudConfig(STUDIO_SLUG, config as unknown as Record<string, unknown>);
      toast(saidText("huds", "studio.saved"), "good");
    } catch {
      toast(saidText("huds", "studio.notImported"), "bad");
    } finally {
      setSaving(false);
    }
  };

  const { theme, elements } = config;
  const current = elements[selected] ?? elements[0];
  const scale = previewScale(stage?.w ?? null, stage?.h ?? null);

  return (
    <div className="studio-screen" style={{ "--studio-accent": theme.accent } as React.CSSProperties}>
      <PageHeader
        title="HUD Studio"
        subtitle="Build your own HUD — pick a style per element, tweak colors, fonts, position. No code."
        right={
          <>
            <Button size="sm" icon={<RotateCcw size={14} />} onClick={() => setConfig(defaultConfig())}>
              Reset
            </Button>
            <Button variant="primary" size="sm" icon={<Save size={14} />} disabled={saving} onClick={() => void save()}>
              {saving ? "Saving…" : "Save to HUD"}
            </Button>
          </>
        }
      />
      <div className="studio-grid">
        <aside className="studio-inspector">
          <section>
            <h3>Elements</h3>
            {elements.map((e, i) => (
              <div
                key={e.type}
                className={["studio-element-row", i === selected && "selected"].filter(Boolean).join(" ")}
                onClick={() => setSelected(i)}
                data-element={e.type}
              >
                <button
                  type="button"
                  className="studio-eye"
                  title={e.visible ? "Hide" : "Show"}
                  aria-label={e.visible ? "Hide" : "Show"}
                  onClick={(ev) => {
                    ev.stopPropagation();
                    setElement(i, { visible: !e.visible });
                  }}
                >
                  {e.visible ? <Eye size={14} /> : <EyeOff size={14} />}
                </button>
                <span className="studio-element-label">{ELEMENT_INFO[e.type].label}</span>
                <span className="studio-element-style">{STYLE_LABELS[e.styleId]}</span>
              </div>
            ))}
          </section>
          {current && (
            <section>
              <h3>{ELEMENT_INFO[current.type].label}</h3>
              <div className="studio-field">
                <span>Style</span>
                <div className="studio-pills">
                  {ELEMENT_INFO[current.type].styles.map((s) => (
                    <button
                      key={s}
                      type="button"
                      className={["studio-pill", current.styleId === s && "on"].filter(Boolean).join(" ")}
                      onClick={() => setElement(selected, { styleId: s })}
                    >
                      {STYLE_LABELS[s]}
                    </button>
                  ))}
                </div>
              </div>
              <Slider
                label="Scale"
                value={current.scale}
                min={0.5}
                max={1.6}
                step={0.05}
                onChange={(v) => setElement(selected, { scale: v })}
              />
              <Slider
                label="Opacity"
                value={current.opacity}
                min={0.1}
                max={1}
                step={0.05}
                onChange={(v) => setElement(selected, { opacity: v })}
              />
              <div className="studio-row-2" key={current.type}>
                <NumberBox label="X" value={current.x} onChange={(v) => setElement(selected, { x: v })} />
                <NumberBox label="Y" value={current.y} onChange={(v) => setElement(selected, { y: v })} />
              </div>
              <p className="studio-hint">Position with X / Y. Preview shows the real components.</p>
            </section>
          )}
          <section>
            <h3>Global theme</h3>
            <ColorField label="CT color" value={theme.ctColor} onChange={(c) => setTheme({ ctColor: c })} />
            <ColorField label="T color" value={theme.tColor} onChange={(c) => setTheme({ tColor: c })} />
            <ColorField label="Accent" value={theme.accent} onChange={(c) => setTheme({ accent: c })} />
            <ColorField label="Text" value={theme.textColor} onChange={(c) => setTheme({ textColor: c })} />
            <ColorField label="Panel" value={theme.panelBg} onChange={(c) => setTheme({ panelBg: c })} />
            <div className="studio-field">
              <span>Font</span>
              <Select
                value={theme.font}
                onChange={(f) => setTheme({ font: f })}
                options={FONTS.map((f) => ({ value: f, label: f }))}
              />
            </div>
            <Slider
              label="Corners"
              value={theme.radius}
              min={0}
              max={20}
              step={1}
              onChange={(v) => setTheme({ radius: v })}
            />
            <Slider
              label="Density"
              value={theme.gap}
              min={2}
              max={18}
              step={1}
              onChange={(v) => setTheme({ gap: v })}
            />
            <Slider
              label="Panel opacity"
              value={theme.panelOpacity}
              min={0}
              max={1}
              step={0.05}
              onChange={(v) => setTheme({ panelOpacity: v })}
            />
            <label className="studio-check">
              <input
                type="checkbox"
                checked={theme.uppercase}
                onChange={(e) => setTheme({ uppercase: e.target.checked })}
              />
              UPPERCASE text
            </label>
          </section>
        </aside>
        <div className="studio-stage-col">
          <div className="studio-stage" ref={stageRef}>
            <div
              className="studio-canvas"
              style={{ width: CANVAS_W, height: CANVAS_H, transform: `scale(${scale})` }}
              data-scale={scale}
            >
              {elements.map((e, i) =>
                e.visible ? (
                  <div
                    key={e.type}
                    className={["studio-el", i === selected && "selected"].filter(Boolean).join(" ")}
                    style={placement(e)}
                    data-element={e.type}
                    onClick={() => setSelected(i)}
                  >
                    <ElementBody element={e} view={SAMPLE_VIEW} theme={theme} />
                  </div>
                ) : null,
              )}
            </div>
          </div>
        </div>
      </div>
    </div>
  );
}
