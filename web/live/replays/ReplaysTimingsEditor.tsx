// The clip and camera timings: one stepper row per listed member, and a reset. It keeps no value
// of its own: a change shows once the caller's refreshed status carries it.
import { useTranslation } from "react-i18next";
import { Minus, Plus } from "lucide-react";
import type { ReplaysTimings } from "./replaysApi";
import { stepTiming, TIMING_RESET, timingSeconds, type TimingKey } from "./replays.rules";

export interface ReplaysTimingsEditorProps {
  timings: ReplaysTimings;
  members: TimingKey[];
  onChange: (next: ReplaysTimings) => void;
}

export function ReplaysTimingsEditor({ timings, members, onChange }: ReplaysTimingsEditorProps) {
  const { t } = useTranslation("replays");
  return (
    <div className="rp-timings">
      {members.map((key) => (
        <div key={key} className="rp-timing" data-timing={key}>
          <span className="rp-timing-label">{t(`timings.${key}`)}</span>
          <div className="rp-stepper">
            <button
              type="button"
              className="rp-step"
              aria-label="−"
              onClick={() => onChange(stepTiming(timings, key, -1))}
            >
              <Minus size={13} />
            </button>
            <span className="rp-timing-value">{t("timings.seconds", { value: timingSeconds(timings[key] ?? 0) })}</span>
            <button
              type="button"
              className="rp-step"
              aria-label="+"
              onClick={() => onChange(stepTiming(timings, key, 1))}
            >
              <Plus size={13} />
            </button>
          </div>
        </div>
      ))}
      <div className="rp-timing rp-timing-reset">
        <button type="button" className="rp-link" onClick={() => onChange({ ...TIMING_RESET })}>
          {t("timings.reset")}
        </button>
      </div>
    </div>
  );
}
