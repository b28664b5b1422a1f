import { memo } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, ChevronDown, ChevronUp, Crown, Trash2 } from "lucide-react";
import type { Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import { cardState, sideInitials, steppedScore } from "./bracket.rules";
import { colorClass } from "../../ui/colorClass";

export interface ScoreStepperProps {
  value: number;
  max: number;
  tone: "win" | "dim";
  busy: boolean;
  onChange: (value: number) => void;
}

/** One side's series score: up, the number, down; held between 0 and the series target. */
export function ScoreStepper({ value, max, tone, busy, onChange }: ScoreStepperProps) {
  const { t } = useTranslation("tournaments");
  return (
    <div className={`score-stepper score-${tone}`}>
      <button
        type="button"
        className="score-stepper-up"
        tabIndex={-1}
        aria-label={t("card.increase")}
        disabled={busy || value >= max}
        onClick={() => onChange(steppedScore(value, 1, max))}
      >
        <ChevronUp size={11} strokeWidth={2.6} />
      </button>
      <span className="score-stepper-num">{value}</span>
      <button
        type="button"
        className="score-stepper-down"
        tabIndex={-1}
        aria-label={t("card.decrease")}
        disabled={busy || value <= 0}
        onClick={() => onChange(steppedScore(value, -1, max))}
      >
        <ChevronDown size={11} strokeWidth={2.6} />
      </button>
    </div>
  );
}

function SideLogo({ team, empty, url }: { team: Team | undefined; empty: boolean; url: string | undefined }) {
  const color = empty ? "var(--surface-3, var(--surface-2))" : team?.color || "#666";
  return (
    <div className={`match-side-logo ${colorClass(color)}`}>
      {empty ? (
        <span className="match-side-logo-placeholder">?</span>
      ) : url ? (
        <img src={url} alt={team?.name ?? ""} />
      ) : (
        <span>{sideInitials(team)}</span>
      )}
    </div>
  );
}

export interface BracketMatchCardProps {
  match: Match;
  teamA: Team | undefined;
  teamB: Team | undefined;
  logoA: string | undefined;
  logoB: string | undefined;
  busy: boolean;
  onDelete: (matchId: string) => void;
  onPatchScore: (matchId: string, scoreA: number, scoreB: number) => void;
  /** Why the last result entered here was refused, shown under the row. */
  refusal: string | null;
}

/** One match as a row: number, the two sides, the score steppers (or BYE, or a dash), the format and delete. */
export const BracketMatchCard = memo(function BracketMatchCard({
  match: m,
  teamA,
  teamB,
  logoA,
  logoB,
  busy,
  onDelete,
  onPatchScore,
  refusal,
}: BracketMatchCardProps) {
  const { t } = useTranslation("tournaments");
  const s = cardState(m);
  const sideClass = (side: "left" | "right", leads: boolean, trails: boolean, empty: boolean) =>
    [
      "match-side",
      `match-side-${side}`,
      s.complete && leads && "win",
      s.complete && trails && "lose",
      empty && "placeholder",
    ]
      .filter(Boolean)
      .join(" ");
  const name = (team: Team | undefined, empty: boolean) => (empty ? t("card.tbd") : (team?.name ?? "?"));
  const crown = <Crown size={11} className="match-side-crown" />;
  const row = (
    <div
      className={["match-row", s.complete && "match-row-complete", s.live && "match-row-live"]
        .filter(Boolean)
        .join(" ")}
    >
      <span className="match-row-id">{t("card.number", { n: (m.matchNumber ?? 0) + 1 })}</span>
      <div className={sideClass("left", s.aLeads, s.bLeads, s.emptyA)}>
        {s.aLeads && s.complete && crown}
        <div className="match-side-name">{name(teamA, s.emptyA)}</div>
        <SideLogo team={teamA} empty={s.emptyA} url={logoA} />
      </div>
      <div className="match-row-score">
        {s.bye ? (
          <span className="match-row-bye">{t("card.bye")}</span>
        ) : !s.placeholder ? (
          <>
            <ScoreStepper
              value={m.scoreA}
              max={s.target}
              tone={s.aLeads ? "win" : "dim"}
              busy={busy}
              onChange={(v) => onPatchScore(m.id, v, m.scoreB)}
            />
            <span className="match-row-sep">:</span>
            <ScoreStepper
              value={m.scoreB}
              max={s.target}
              tone={s.bLeads ? "win" : "dim"}
              busy={busy}
              onChange={(v) => onPatchScore(m.id, m.scoreA, v)}
            />
          </>
        ) : (
          <span className="match-row-bye match-row-dash">—</span>
        )}
      </div>
      <div className={sideClass("right", s.bLeads, s.aLeads, s.emptyB)}>
        <SideLogo team={teamB} empty={s.emptyB} url={logoB} />
        <div className="match-side-name">{s.bye ? "—" : name(teamB, s.emptyB)}</div>
        {s.bLeads && s.complete && crown}
      </div>
      <span className="match-row-fmt">{m.format.toUpperCase()}</span>
      <button
        type="button"
        className="match-row-delete"
        aria-label={t("card.delete")}
        title={t("card.delete")}
        disabled={busy}
        onClick={() => onDelete(m.id)}
      >
        <Trash2 size={11} />
      </button>
    </div>
  );
  if (!refusal) return row;
  return (
    <div className="match-row-refused">
      {row}
      <div className="match-row-refusal" role="alert" ref={(el) => el?.scrollIntoView({ block: "nearest" })}>
        <AlertTriangle size={12} /> {refusal}
      </div>
    </div>
  );
});
