import "./widgets.css";
import { memo, useRef, useState } from "react";
import { DayPicker, type DayPickerLocale } from "react-day-picker";
import { de, enUS, es, fr, pl, pt, ptBR, ru, tr, uk } from "react-day-picker/locale";
import { Calendar, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { PopMenu } from "../../ui/PopMenu";
import { formatDate, useLocale } from "../../core/dates";
import type { Language } from "../../core/i18n";
import { localNoon, monthStart, openingMonth } from "./dayValue";
import "react-day-picker/style.css";

export interface DatePickerProps {
  /** Epoch milliseconds; null, undefined and 0 mean no day. */
  value?: number | null;
  onChange: (value: number | null) => void;
  placeholder?: string | null;
  fromDate?: Date;
  toDate?: Date;
}

// Day number, short month name and full year.
const DAY_FORMAT: Intl.DateTimeFormatOptions = { day: "numeric", month: "short", year: "numeric" };

/** A day as the language `locale` writes it. */
export function formatDay(ms: number, locale: string): string {
  return formatDate(ms, DAY_FORMAT, locale);
}

/** The calendar's month and weekday names and its labels, in each language of the program. */
export const CALENDAR_LOCALES: Record<Language, DayPickerLocale> = {
  en: enUS,
  de,
  es,
  fr,
  pl,
  pt,
  "pt-BR": ptBR,
  ru,
  tr,
  uk,
};

/** The day field: the day on a trigger and a calendar to pick it. Memoised, as the editors' fields are. */
export const DatePicker = memo(function DatePicker({
  value,
  onChange,
  placeholder,
  fromDate,
  toDate,
}: DatePickerProps) {
  const { t } = useTranslation("common");
  const locale = useLocale();
  const triggerRef = useRef<HTMLButtonElement>(null);
  const [open, setOpen] = useState(false);
  const has = !!value;
  const shownPlaceholder = placeholder ?? t("datePicker.placeholder");
  const selected = has ? new Date(value) : undefined;

  const hidden = [
    ...(fromDate ? [{ before: monthStart(fromDate) }] : []),
    ...(toDate ? [{ after: new Date(toDate.getFullYear(), toDate.getMonth() + 1, 0) }] : []),
  ];

  return (
    <>
      <button
        ref={triggerRef}
        type="button"
        className={["date-trigger", open && "open"].filter(Boolean).join(" ")}
        onClick={() => setOpen((o) => !o)}
      >
        <Calendar size={13} className="date-icon" />
        {has ? (
          <span className="date-value">{formatDay(value, locale)}</span>
        ) : (
          <span className="date-placeholder">{shownPlaceholder}</span>
        )}
        {has && (
          <span
            role="button"
            tabIndex={-1}
            className="date-clear"
            aria-label={t("datePicker.clear")}
            onClick={(e) => {
              e.stopPropagation();
              onChange(null);
            }}
          >
            <X size={11} />
          </span>
        )}
      </button>
      <PopMenu
        anchor={triggerRef.current}
        open={open}
        onClose={() => setOpen(false)}
        width={272}
        maxHeight={360}
        className="date-pop"
      >
        <DayPicker
          mode="single"
          locale={CALENDAR_LOCALES[locale]}
          selected={selected}
          onSelect={(d) => {
            onChange(d ? localNoon(d) : null);
            setOpen(false);
          }}
          weekStartsOn={1}
          showOutsideDays
          defaultMonth={openingMonth(new Date(), fromDate, toDate)}
          startMonth={fromDate ? monthStart(fromDate) : undefined}
          endMonth={toDate ? monthStart(toDate) : undefined}
          hidden={hidden.length ? hidden : undefined}
        />
      </PopMenu>
    </>
  );
});
