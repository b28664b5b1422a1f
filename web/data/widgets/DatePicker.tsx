import "./widgets.css";
import { memo, useRef, useState } from "react";
import { DayPicker } from "react-day-picker";
import { Calendar, X } from "lucide-react";
import { useTranslation } from "react-i18next";
import { PopMenu } from "../../ui/PopMenu";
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

// Day number, short month name and full year, in the web view's default locale.
const DAY_FORMAT = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" });

export function formatDay(ms: number): string {
  return DAY_FORMAT.format(new Date(ms));
}

/** The day field: the day on a trigger and a calendar to pick it. Memoised, as the editors' fields are. */
export const DatePicker = memo(function DatePicker({
  value,
  onChange,
  placeholder,
  fromDate,
  toDate,
}: DatePickerProps) {
  const { t } = useTranslation("common");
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
          <span className="date-value">{formatDay(value)}</span>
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
