import { memo } from "react";
import { useTranslation } from "react-i18next";
import { Clock, X } from "lucide-react";
import { CommitInput } from "../widgets/CommitInput";
import { typedHours, typedMinutes, type TimeValue } from "./editor.rules";

export interface TimeInputProps {
  hours: number | null;
  minutes: number | null;
  onChange: (hours: number | null, minutes: number | null) => void;
}

const shown = (n: number | null) => (n === null ? "" : String(n).padStart(2, "0"));

/** Hours and minutes of a day in two number fields, each committed on blur or Enter. */
export const TimeInput = memo(function TimeInput({ hours, minutes, onChange }: TimeInputProps) {
  const { t } = useTranslation("common");
  const now: TimeValue = { hours, minutes };
  const report = (t: TimeValue) => onChange(t.hours, t.minutes);
  return (
    <div className="time-picker">
      <Clock size={13} className="time-icon" />
      <CommitInput
        type="number"
        className="time-input"
        min={0}
        max={23}
        placeholder={t("timeInput.hours")}
        text={shown(hours)}
        onCommit={(text) => report(typedHours(text, now))}
      />
      <span className="time-sep">:</span>
      <CommitInput
        type="number"
        className="time-input"
        min={0}
        max={59}
        placeholder={t("timeInput.minutes")}
        text={shown(minutes)}
        onCommit={(text) => report(typedMinutes(text, now))}
      />
      {hours !== null && minutes !== null && (
        <button
          type="button"
          className="time-clear"
          tabIndex={-1}
          aria-label={t("timeInput.clear")}
          title={t("timeInput.clear")}
          onClick={() => onChange(null, null)}
        >
          <X size={11} />
        </button>
      )}
    </div>
  );
});
