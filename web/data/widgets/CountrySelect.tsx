import "./widgets.css";
import { memo, useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { ChevronDown, Search, X } from "lucide-react";
import { PopMenu } from "../../ui/PopMenu";
import type { CountryEntry } from "./countries";
import { useCountryNames } from "./countryNames";
import { Flag } from "./Flag";
import { focusNextInForm } from "./focusNext";
import { isTypeToSearchKey, scrollIdxIntoView } from "./pickerKeys";

export { focusNextInForm };

export interface CountrySelectProps {
  value?: string | null;
  onChange: (code: string) => void;
  placeholder?: string;
}

/**
 * Entries whose code or name contains the search text, trimmed and lower-cased: first the entry
 * whose code is the text, then names that start with it, then the rest, each group in list order.
 */
export function filterCountries(entries: readonly CountryEntry[], search: string): readonly CountryEntry[] {
  const q = search.trim().toLowerCase();
  if (!q) return entries;
  const rank = (e: CountryEntry) => {
    const code = e.code.toLowerCase();
    const name = e.name.toLowerCase();
    if (code === q) return 0;
    if (name.startsWith(q)) return 1;
    return code.includes(q) || name.includes(q) ? 2 : -1;
  };
  const ranked = entries.map((e) => [rank(e), e] as const).filter(([r]) => r >= 0);
  return ranked.sort((a, b) => a[0] - b[0]).map(([, e]) => e);
}

/**
 * The country field: flag, name and code on a trigger, and a searchable list worked by keyboard.
 * Memoised: handed a setter that stays the same, a key typed elsewhere in its editor leaves it undrawn.
 */
export const CountrySelect = memo(function CountrySelect({ value, onChange, placeholder }: CountrySelectProps) {
  const { t } = useTranslation("common");
  const triggerRef = useRef<HTMLButtonElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const [focus, setFocus] = useState(0);
  const entries = useCountryNames();
  const current = value ? entries.find((e) => e.code === value.toUpperCase()) : undefined;
  const list = useMemo(() => filterCountries(entries, search), [entries, search]);

  useEffect(() => {
    if (!open) return;
    const t = setTimeout(() => inputRef.current?.focus(), 0);
    return () => clearTimeout(t);
  }, [open]);

  useEffect(() => {
    if (open) scrollIdxIntoView(listRef.current, "data-idx", focus);
  }, [open, focus]);

  // Closing by Escape or a press outside hands the focus back when it was in the list.
  const close = () => {
    const inside = document.activeElement === inputRef.current;
    setOpen(false);
    if (inside) triggerRef.current?.focus();
  };

  const pick = (e: CountryEntry) => {
    onChange(e.code);
    setOpen(false);
    triggerRef.current?.focus();
  };

  const onTriggerKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (isTypeToSearchKey(e.key)) {
      e.preventDefault();
      setSearch(e.key);
      setFocus(0);
      setOpen(true);
    } else if (e.key === "Enter" || e.key === " " || e.key === "ArrowDown") {
      e.preventDefault();
      setSearch("");
      setFocus(0);
      setOpen(true);
    }
  };

  const onSearchKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setFocus((i) => Math.min(list.length - 1, i + 1));
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setFocus((i) => Math.max(0, i - 1));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const entry = list[focus];
      if (entry) pick(entry);
    } else if (e.key === "Tab") {
      // The editor's focus trap must not move the focus as well.
      e.preventDefault();
      e.nativeEvent.stopPropagation();
      const entry = list[focus];
      if (entry) onChange(entry.code);
      setOpen(false);
      const back = e.shiftKey;
      setTimeout(() => focusNextInForm(triggerRef.current, back), 0);
    }
  };

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={["country-trigger", open && "open"].filter(Boolean).join(" ")}
        onClick={() => setOpen((o) => !o)}
        onKeyDown={onTriggerKey}
      >
        {current ? (
          <>
            <Flag code={current.code} size={18} />
            <span className="country-name">{current.name}</span>
            <span className="country-code">{current.code}</span>
          </>
        ) : (
          <span className="country-placeholder">{placeholder ?? t("countrySelect.placeholder")}</span>
        )}
        <ChevronDown size={13} className="country-chev" />
      </button>
      <PopMenu anchor={triggerRef.current} open={open} onClose={close} maxHeight={320} className="country-pop">
        <div className="country-search">
          <Search size={12} className="country-search-icon" />
          <input
            ref={inputRef}
            className="country-search-input"
            placeholder={t("countrySelect.search")}
            value={search}
            onChange={(e) => {
              setSearch(e.target.value);
              setFocus(0);
            }}
            onKeyDown={onSearchKey}
          />
          {value ? (
            <button
              type="button"
              className="country-clear"
              tabIndex={-1}
              onClick={() => {
                onChange("");
                setOpen(false);
              }}
            >
              <X size={11} /> {t("countrySelect.clear")}
            </button>
          ) : null}
        </div>
        <div className="country-list" ref={listRef}>
          {list.length === 0 ? (
            <div className="country-empty">{t("countrySelect.empty")}</div>
          ) : (
            list.map((entry, i) => (
              <div key={entry.code + entry.name} data-idx={i}>
                <button
                  type="button"
                  tabIndex={-1}
                  className={["country-item", entry.code === value && "active", i === focus && "focused"]
                    .filter(Boolean)
                    .join(" ")}
                  onMouseEnter={() => setFocus(i)}
                  onClick={() => pick(entry)}
                >
                  <Flag code={entry.code} size={18} />
                  <span className="country-name">{entry.name}</span>
                  <span className="country-code">{entry.code}</span>
                </button>
              </div>
            ))
          )}
        </div>
      </PopMenu>
    </>
  );
});
