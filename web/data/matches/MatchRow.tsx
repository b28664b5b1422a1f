import { memo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowLeftRight, Radio } from "lucide-react";
import { matchStatus, type Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";
import type { Side } from "../../core/db/vetos";
import { StatusBadge } from "../../ui/StatusBadge";
import { RowActions } from "../widgets/RowActions";
import { useLocale } from "../../core/dates";
import { swapActiveSides, toggleActiveMatch } from "./activeMatch";
import { isBye, scoreCell, teamCellLabel, tournamentCellLabel, whenText } from "./matches.rules";

function TeamCell({ team, side }: { team: Team | undefined; side: Side | null }) {
  if (!team) return <span className="matches-mute">—</span>;
  return (
    <span className="matches-team">
      <span className="matches-team-color" style={{ background: team.color }} aria-hidden="true" />
      <span className="matches-team-name">{teamCellLabel(team)}</span>
      {side && <span className={`matches-side-tag matches-side-${side}`}>{side === "ct" ? "CT" : "T"}</span>}
    </span>
  );
}

export interface MatchRowProps {
  match: Match;
  teamA: Team | undefined;
  teamB: Team | undefined;
  tournament: Tournament | undefined;
  /** "Stage 1 · Lower · Round 2", or null. */
  place: string | null;
  /** The sides of team A and team B on the active match's row; null on the others. */
  sides: { a: Side; b: Side } | null;
  /** The side team A plays, as the swap button's tooltip says it. */
  swapSide: "CT" | "T";
  /** Position in the filtered list, as the list measures it. */
  index: number;
  /** Offset of the row in the list, px. */
  top: number;
  /** Entrance delay when the row is first drawn, or null to draw it at rest. */
  delay: string | null;
  measure: (el: HTMLElement | null) => void;
  onEdit: (m: Match) => void;
  onDelete: (m: Match) => void;
}

/** One row of the matches table; drawn again only when what it shows changes. */
export const MatchRow = memo(function MatchRow({
  match: m,
  teamA,
  teamB,
  tournament,
  place,
  sides,
  swapSide,
  index,
  top,
  delay,
  measure,
  onEdit,
  onDelete,
}: MatchRowProps) {
  const { t } = useTranslation("matches");
  const locale = useLocale();
  // The entrance is decided when the row is first drawn: a row that stays through a change of
  // filter does not enter again.
  const [enter] = useState(delay);
  const status = matchStatus(m);
  const active = sides !== null;
  const score = scoreCell(m);
  const bye = isBye(m);
  const when = whenText(m.scheduledAt, locale);
  const broadcast = active ? t("actions.stopBroadcast") : t("actions.setActive");
  const cls = [
    "matches-row",
    enter !== null && "matches-row-enter",
    status === "live" && "matches-row-live",
    active && "matches-row-active",
  ]
    .filter(Boolean)
    .join(" ");
  return (
    <div
      ref={measure}
      data-index={index}
      className={cls}
      style={{ transform: `translateY(${top}px)`, animationDelay: enter ?? undefined }}
    >
      <span>
        <StatusBadge status={status} />
      </span>
      <TeamCell team={teamA} side={sides?.a ?? null} />
      {bye ? (
        <span className="matches-center">
          <span className="matches-bye">{t("table.bye")}</span>
        </span>
      ) : score ? (
        <span className="matches-score">
          <span className={score.lead === "a" ? "matches-score-win" : undefined}>{score.a}</span>
          <span className="matches-score-sep">:</span>
          <span className={score.lead === "b" ? "matches-score-win" : undefined}>{score.b}</span>
        </span>
      ) : (
        <span className="matches-mute matches-center">—</span>
      )}
      {bye ? <span className="matches-mute">—</span> : <TeamCell team={teamB} side={sides?.b ?? null} />}
      <span className="matches-mono">{m.format.toUpperCase()}</span>
      {tournament ? (
        <span className="matches-tournament">
          <span className="matches-tournament-name">{tournamentCellLabel(tournament)}</span>
          {place && <span className="matches-stage">{place}</span>}
        </span>
      ) : (
        <span className="matches-mute">—</span>
      )}
      <span className="matches-mono">{when ?? t("table.tbd")}</span>
      <span className="matches-actions">
        {active && (
          <button
            type="button"
            className="matches-icon-btn matches-icon-btn-swap"
            aria-label={t("actions.swap")}
            title={t("actions.swapTooltip", { side: swapSide })}
            onClick={() => void swapActiveSides()}
          >
            <ArrowLeftRight size={13} />
          </button>
        )}
        <button
          type="button"
          className={["matches-icon-btn matches-icon-btn-active", active && "on"].filter(Boolean).join(" ")}
          aria-label={broadcast}
          title={broadcast}
          onClick={() => void toggleActiveMatch(m.id)}
        >
          <Radio size={13} />
        </button>
        <RowActions
          prefix="matches"
          editLabel={t("actions.edit")}
          deleteLabel={t("actions.delete")}
          onEdit={() => onEdit(m)}
          onDelete={() => onDelete(m)}
        />
      </span>
    </div>
  );
});
