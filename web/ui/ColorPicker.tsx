import { memo, useEffect, useRef, useState } from "react";
import { HexColorPicker } from "react-colorful";
import { useTranslation } from "react-i18next";
import { Pipette } from "lucide-react";
import { PopMenu } from "./PopMenu";
import { normaliseColor, SWATCHES, typedColor } from "./color";
import "./ColorPicker.css";

interface EyeDropperLike {
  open(): Promise<{ sRGBHex: string }>;
}

function eyeDropper(): (new () => EyeDropperLike) | undefined {
  return (window as unknown as { EyeDropper?: new () => EyeDropperLike }).EyeDropper;
}

export interface ColorPickerProps {
  value: string;
  onChange: (color: string) => void;
}

/** The colour field: a swatch on a trigger, and a panel of picker, swatches and hex field. Memoised. */
export const ColorPicker = memo(function ColorPicker({ value, onChange }: ColorPickerProps) {
  const { t } = useTranslation("common");
  const btnRef = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const shown = normaliseColor(value ?? "");
  const [text, setText] = useState(shown.slice(1));

  // The field follows the value, and starts over whenever the panel opens or closes.
  useEffect(() => setText(normaliseColor(value ?? "").slice(1)), [value, open]);

  const apply = (c: string) => onChange(normaliseColor(c));
  const Dropper = eyeDropper();

  return (
    <>
      <button ref={btnRef} type="button" className="cpick-trigger" onClick={() => setOpen((o) => !o)}>
        <span className="cpick-swatch" style={{ background: shown }} />
        <span className="cpick-value">{shown}</span>
      </button>
      <PopMenu
        anchor={btnRef.current}
        open={open}
        onClose={() => setOpen(false)}
        side="right"
        width={236}
        maxHeight={360}
        className="color-pop"
      >
        <div className="cpick-field">
          <HexColorPicker color={shown} onChange={apply} />
        </div>
        <div className="cpick-swatches">
          {SWATCHES.map((s) => (
            <button
              key={s}
              type="button"
              className={["cpick-chip", s.toUpperCase() === shown && "sel"].filter(Boolean).join(" ")}
              style={{ background: s }}
              aria-label={s}
              onClick={() => apply(s)}
            />
          ))}
        </div>
        <div className="cpick-row">
          <label className="cpick-hex">
            <span>#</span>
            <input
              value={text}
              maxLength={7}
              spellCheck={false}
              aria-label={t("colorPicker.hex")}
              onChange={(e) => {
                setText(e.target.value);
                const c = typedColor(e.target.value);
                if (c !== null) apply(c);
              }}
            />
          </label>
          {Dropper && (
            <button
              type="button"
              className="cpick-dropper"
              title={t("colorPicker.eyedropper")}
              aria-label={t("colorPicker.eyedropper")}
              onClick={() => {
                new Dropper().open().then(
                  (r) => apply(r.sRGBHex),
                  () => {},
                );
              }}
            >
              <Pipette size={14} />
            </button>
          )}
        </div>
      </PopMenu>
    </>
  );
});
