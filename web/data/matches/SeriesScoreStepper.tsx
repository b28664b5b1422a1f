import { memo } from "react";
import { Minus, Plus } from "lucide-react";
import { useTranslation } from "react-i18next";
import { stepDown, stepUp } from "./editor.rules";

export interface SeriesScoreStepperProps {
  value: number;
  max: number;
  onChange: (value: number) => void;
}

/** One team's series score with a minus and a plus button; it never goes below 0 or above `max`. */
export const SeriesScoreStepper = memo(function SeriesScoreStepper({ value, max, onChange }: SeriesScoreStepperProps) {
  const { t } = useTranslation("matches");
  return (
    <div className="score-stepper">
      <button
        type="button"
        className="score-stepper-btn"
        aria-label={t("editor.decrement")}
        onClick={() => onChange(stepDown(value))}
      >
        <Minus size={12} />
      </button>
      <span className="score-stepper-value">{value}</span>
      <button
        type="button"
        className="score-stepper-btn"
        aria-label={t("editor.increment")}
        onClick={() => onChange(stepUp(value, max))}
      >
        <Plus size={12} />
      </button>
    </div>
  );
});
