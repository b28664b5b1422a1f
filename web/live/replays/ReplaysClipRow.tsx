// One clip of the list: side bar, title, details, length, the best mark, and what ends the row.
import { useTranslation } from "react-i18next";
import { Check, EyeOff, LoaderCircle, Play, Radio, Star, X } from "lucide-react";
import { Button } from "../../ui/Button";
import { reportedFailureText } from "../../core/failures";
import type { ReplaysClip } from "./replaysApi";
import { durationText, headshotPart, labelParts, rowEnd, showsDuration } from "./replays.rules";

export interface ReplaysClipRowProps {
  clip: ReplaysClip;
  best: boolean;
  playingId: string | number | null;
  canPlay: boolean;
  onPlay: (clip: ReplaysClip) => void;
}

export function ReplaysClipRow({ clip, best, playingId, canPlay, onPlay }: ReplaysClipRowProps) {
  const { t } = useTranslation("replays");
  const { title, details: english } = labelParts(clip.label);
  const details = english
    .split(" · ")
    .map((part) => {
      const hs = headshotPart(part);
      if (!hs) return part;
      if (hs.count === null) return t("home.clip.headshot");
      return hs.count === 1 ? t("home.clip.oneHeadshot") : t("home.clip.headshots", { n: hs.count });
    })
    .join(" · ");
  const end = rowEnd(clip, playingId, canPlay);
  const side = clip.side === "CT" ? "ct" : clip.side === "T" ? "t" : "none";
  return (
    <div className={`rp-clip end-${end}`} data-clip={String(clip.id)} data-end={end}>
      <span className={`rp-clip-side ${side}`} />
      <span className="rp-clip-title">{title}</span>
      <span className="rp-clip-details">{details}</span>
      {showsDuration(clip) && <span className="rp-clip-len">{durationText(clip.lengthMs ?? 0)}</span>}
      {best && (
        <span className="rp-clip-best">
          <Star size={11} fill="currentColor" /> {t("home.clip.best")}
        </span>
      )}
      <span className="rp-clip-end">
        {end === "missed" && (
          <span className="rp-end-missed">
            <EyeOff size={13} /> {t("home.clip.missed")}
          </span>
        )}
        {end === "failed" && (
          <span className="rp-end-failed" title={reportedFailureText(clip.error, clip.errorCode) ?? ""}>
            <X size={13} /> {t("home.clip.failed")}
          </span>
        )}
        {end === "recording" && (
          <span className="rp-end-recording">
            <LoaderCircle size={13} className="rp-spin" /> {t("home.clip.recording")}
          </span>
        )}
        {end === "onAir" && (
          <span className="rp-end-onair">
            <Radio size={13} /> {t("home.clip.onAir")}
          </span>
        )}
        {end === "play" && (
          <Button size="sm" icon={<Play size={12} />} className="rp-play" onClick={() => onPlay(clip)}>
            {t("home.clip.play")}
          </Button>
        )}
        {end === "inVmix" && (
          <span className="rp-end-vmix">
            <Check size={13} /> {t("home.clip.inVmix")}
          </span>
        )}
      </span>
    </div>
  );
}
