import { useEffect, useRef } from "react";
import { useTypedDraft } from "../../ui/useTypedDraft";
import { useTranslation } from "react-i18next";
import { ChevronDown, ChevronUp } from "lucide-react";
import { clampNumber, typedNumber } from "./bracket.rules";

export interface NumberInputProps {
  value: number;
  onChange: (value: number) => void;
  min?: number;
  max?: number;
  step?: number;
  disabled?: boolean;
  className?: string;
  size?: "md" | "sm";
  width?: number;
  align?: "left" | "center" | "right";
}

const REPEAT_AFTER_MS = 400;
const REPEAT_EVERY_MS = 80;

/**
 * A number field with two step buttons. What is typed stays as typed and is handed on, held
 * within the bounds, on blur or Enter, so 16 can be typed into a field whose minimum is 2. The
 * arrow keys and the buttons step at once, from the typed number when there is one (16 and ↑
 * is 17); a held button repeats after 400 ms every 80 ms.
 */
export function NumberInput({
  value,
  onChange,
  min,
  max,
  step = 1,
  disabled = false,
  className,
  size = "md",
  width,
  align = "center",
}: NumberInputProps) {
  const { t } = useTranslation("tournaments");
  const { draft, drop, field } = useTypedDraft(String(value), (typed) => {
    const n = typedNumber(typed, min, max);
    if (n !== null) onChange(n);
  });
  const timers = useRef<{ delay?: ReturnType<typeof setTimeout>; repeat?: ReturnType<typeof setInterval> }>({});
  const latest = useRef({ value, onChange, disabled, min, max });
  latest.current = { value, onChange, disabled, min, max };

  const stop = () => {
    clearTimeout(timers.current.delay);
    clearInterval(timers.current.repeat);
    timers.current = {};
  };
  useEffect(() => stop, []);

  const upDisabled = disabled || (max !== undefined && value >= max);
  const downDisabled = disabled || (min !== undefined && value <= min);
  useEffect(() => {
    if (upDisabled && downDisabled) stop();
  }, [upDisabled, downDisabled]);

  // The number a step starts from: the typed one, held within the bounds, else the value.
  const typedOrValue = () => (draft === null ? null : typedNumber(draft, min, max)) ?? value;

  const stepOnce = (dir: 1 | -1, from?: number) => {
    const { onChange: report, disabled: off, min: lo, max: hi } = latest.current;
    const v = from ?? latest.current.value;
    if (off || (dir > 0 && hi !== undefined && v >= hi) || (dir < 0 && lo !== undefined && v <= lo)) {
      stop();
      return;
    }
    report(clampNumber(v + dir * step, lo, hi));
  };

  const press = (dir: 1 | -1) => (e: { preventDefault: () => void }) => {
    e.preventDefault();
    if (disabled) return;
    stop();
    const from = typedOrValue();
    drop();
    stepOnce(dir, from);
    timers.current.delay = setTimeout(() => {
      timers.current.repeat = setInterval(() => stepOnce(dir), REPEAT_EVERY_MS);
    }, REPEAT_AFTER_MS);
  };

  const classes = ["num-input", `num-input-${size}`, disabled && "num-disabled", className].filter(Boolean).join(" ");
  const button = (dir: 1 | -1) => (
    <button
      type="button"
      tabIndex={-1}
      className={`num-input-step num-input-step-${dir > 0 ? "up" : "down"}`}
      aria-label={dir > 0 ? t("number.increase") : t("number.decrease")}
      disabled={dir > 0 ? upDisabled : downDisabled}
      onMouseDown={press(dir)}
      onTouchStart={press(dir)}
      onMouseUp={stop}
      onMouseLeave={stop}
      onTouchEnd={stop}
    >
      {dir > 0 ? <ChevronUp size={9} /> : <ChevronDown size={9} />}
    </button>
  );

  return (
    <div className={classes} style={width !== undefined ? { width } : undefined}>
      <input
        type="number"
        className="num-input-field"
        value={field.value}
        min={min}
        max={max}
        step={step}
        disabled={disabled}
        style={{ textAlign: align }}
        onChange={field.onChange}
        onBlur={field.onBlur}
        onKeyDown={(e) => {
          if (e.key === "Enter") field.onKeyDown(e);
          else if (e.key === "ArrowUp" || e.key === "ArrowDown") {
            e.preventDefault();
            const from = typedOrValue();
            drop();
            onChange(clampNumber(from + (e.key === "ArrowUp" ? step : -step), min, max));
          }
        }}
      />
      <div className="num-input-stepper">
        {button(1)}
        {button(-1)}
      </div>
    </div>
  );
}
