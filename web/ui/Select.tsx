import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Check, ChevronDown } from "lucide-react";
import { PopMenu } from "./PopMenu";
import "./Select.css";

export interface SelectOption<V> {
  value: V;
  label: string;
  disabled?: boolean;
}

export interface SelectProps<V> {
  value: V;
  onChange: (value: V) => void;
  options: SelectOption<V>[];
  placeholder?: string;
  disabled?: boolean;
  className?: string;
  size?: "md" | "sm";
  width?: number | string;
  emptyLabel?: string;
}

/** The next option that is not disabled, stepping `dir` with wrap-around; `from` when there is none. */
export function stepHighlight(options: readonly { disabled?: boolean }[], from: number, dir: 1 | -1): number {
  const n = options.length;
  for (let k = 1; k <= n; k++) {
    const i = (((from + dir * k) % n) + n) % n;
    if (options[i] && !options[i].disabled) return i;
  }
  return from;
}

export function Select<V>({
  value,
  onChange,
  options,
  placeholder = "Select…",
  disabled,
  className,
  size = "md",
  width,
  emptyLabel,
}: SelectProps<V>) {
  const btnRef = useRef<HTMLButtonElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [hi, setHi] = useState(0);
  const chosen = options.findIndex((o) => o.value === value);
  const label = options[chosen]?.label ?? emptyLabel ?? placeholder;

  const openList = () => {
    setHi(chosen >= 0 ? chosen : 0);
    setOpen(true);
  };
  const choose = (i: number) => {
    const o = options[i];
    if (!o || o.disabled) return;
    onChange(o.value);
    setOpen(false);
    btnRef.current?.focus();
  };

  useEffect(() => {
    if (!open) return;
    const row = listRef.current?.querySelector<HTMLElement>(`[data-index="${hi}"]`);
    row?.scrollIntoView?.({ block: "nearest" });
  }, [open, hi]);

  const onKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (disabled) return;
    if (!open) {
      if (e.key === "ArrowDown" || e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        openList();
      }
      return;
    }
    if (options.length === 0) return;
    switch (e.key) {
      case "ArrowDown":
        e.preventDefault();
        setHi((h) => stepHighlight(options, h, 1));
        break;
      case "ArrowUp":
        e.preventDefault();
        setHi((h) => stepHighlight(options, h, -1));
        break;
      case "Home":
        e.preventDefault();
        setHi(0);
        break;
      case "End":
        e.preventDefault();
        setHi(options.length - 1);
        break;
      case "Enter":
        e.preventDefault();
        choose(hi);
        break;
      case " ":
        e.preventDefault();
        break;
    }
  };

  const cls = ["cs-select", `cs-select-${size}`, className, open && "cs-open", chosen < 0 && "cs-empty"]
    .filter(Boolean)
    .join(" ");
  return (
    <>
      <button
        ref={btnRef}
        type="button"
        className={cls}
        style={width !== undefined ? { width } : undefined}
        disabled={disabled}
        aria-haspopup="listbox"
        aria-expanded={open}
        onClick={() => (open ? setOpen(false) : openList())}
        onKeyDown={onKey}
      >
        <span className="cs-label">{label}</span>
        <ChevronDown className="cs-chevron" size={14} />
      </button>
      <PopMenu anchor={btnRef.current} open={open} onClose={() => setOpen(false)} className="cs-pop">
        <div ref={listRef} role="listbox">
          {options.length === 0 ? (
            <div className="cs-row cs-none" aria-disabled="true">
              —
            </div>
          ) : (
            options.map((o, i) => (
              <div
                key={i}
                data-index={i}
                role="option"
                aria-selected={i === chosen}
                aria-disabled={o.disabled || undefined}
                className={["cs-row", i === chosen && "active", i === hi && "cs-hi", o.disabled && "disabled"]
                  .filter(Boolean)
                  .join(" ")}
                onMouseEnter={() => setHi(i)}
                onClick={() => choose(i)}
              >
                <span className="cs-row-label">{o.label}</span>
                {i === chosen && <Check size={13} className="cs-check" />}
              </div>
            ))
          )}
        </div>
      </PopMenu>
    </>
  );
}
