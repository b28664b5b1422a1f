import { useTranslation } from "react-i18next";
import { RefreshCw, Trash2, Trophy } from "lucide-react";
import { useSay, type Said } from "../../core/failures";
import { Button } from "../../ui/Button";
import type { Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { StageKind, StageSpec } from "../brackets/format";
import { isRoundComplete, type Standing } from "../brackets/standings";
import { matchStatus } from "../../core/db/matches";
import { BracketMatchCard } from "./BracketMatchCard";
import { SwissPairingForm } from "./SwissPairingForm";
import {
  advanceCount,
  byMatchNumber,
  groupTitle,
  pairingFormShown,
  stageLayout,
  stagePool,
  stageReady,
  swissRounds,
  teamsOut,
} from "./bracket.rules";

interface CardsProps {
  teamsById: Map<string, Team>;
  logoUrls: Map<string, string>;
  busy: boolean;
  onDeleteMatch: (matchId: string) => void;
  onPatchScore: (matchId: string, scoreA: number, scoreB: number) => void;
  /** The last refused result, shown at its card. */
  refusal: { matchId: string; said: Said } | null;
}

function Cards({
  matches,
  teamsById,
  logoUrls,
  busy,
  onDeleteMatch,
  onPatchScore,
  refusal,
}: CardsProps & { matches: readonly Match[] }) {
  const say = useSay();
  return (
    <>
      {matches.map((m) => (
        <BracketMatchCard
          key={m.id}
          match={m}
          teamA={teamsById.get(m.teamAId)}
          teamB={teamsById.get(m.teamBId)}
          logoA={logoUrls.get(m.teamAId)}
          logoB={logoUrls.get(m.teamBId)}
          busy={busy}
          onDelete={onDeleteMatch}
          onPatchScore={onPatchScore}
          refusal={refusal?.matchId === m.id ? say(refusal.said) : null}
        />
      ))}
    </>
  );
}

function RoundClear({ round, busy, onClear }: { round: number; busy: boolean; onClear: (round: number) => void }) {
  const { t } = useTranslation("tournaments");
  return (
    <button
      type="button"
      className="bracket-round-clear-btn"
      title={t("stage.clearRoundTip", { n: round + 1 })}
      aria-label={t("stage.clearRound")}
      disabled={busy}
      onClick={() => onClear(round)}
    >
      <Trash2 size={11} />
    </button>
  );
}

/** The stage's kind as a short lower-case text ("single elim"). */
function useKindText() {
  const { t } = useTranslation("tournaments");
  return (kind: StageKind) => t(`stage.kind.${kind}`);
}

/**
 * A stage's standings: rank, team, wins and losses; a Swiss stage adds Buchholz and the status,
 * and its head counts qualified and eliminated teams against the target.
 */
function StandingsTable({
  standings,
  swiss,
  advance,
}: {
  standings: readonly Standing[];
  swiss: boolean;
  advance: number;
}) {
  const { t } = useTranslation("tournaments");
  const qualified = standings.filter((s) => s.status === "qualified").length;
  const eliminated = standings.filter((s) => s.status === "eliminated").length;
  const rowClass = swiss ? "bracket-standings-row" : "bracket-standings-row bracket-standings-row-plain";
  return (
    <div className="bracket-standings">
      <div className="bracket-standings-head">
        <h4>{t("swiss.standings")}</h4>
        {swiss && (
          <span className="bracket-standings-meta">
            {t("swiss.standingsMeta", { q: qualified, e: eliminated, target: advance })}
          </span>
        )}
      </div>
      <div className="bracket-standings-table">
        <div className={`${rowClass} bracket-standings-header`}>
          <span>#</span>
          <span>{t("swiss.col.team")}</span>
          <span>{t("swiss.col.wins")}</span>
          <span>{t("swiss.col.losses")}</span>
          {swiss && <span>{t("swiss.col.buchholz")}</span>}
          {swiss && <span>{t("swiss.col.status")}</span>}
        </div>
        {standings.map((s, i) => (
          <div key={s.teamId} className={swiss ? `${rowClass} standing-${s.status}` : rowClass}>
            <span className="bracket-standings-rank">{i + 1}</span>
            <span className="bracket-standings-name">{s.name}</span>
            <span className="bracket-standings-mono">{s.wins}</span>
            <span className="bracket-standings-mono">{s.losses}</span>
            {swiss && <span className="bracket-standings-mono">{s.buchholz}</span>}
            {swiss && (
              <span className={`bracket-standings-status status-${s.status}`}>
                {s.status === "qualified" && <Trophy size={10} />} {t(`swiss.status.${s.status}`)}
              </span>
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

export interface BracketStageViewProps extends Omit<CardsProps, "teamsById"> {
  stage: StageSpec;
  stageIdx: number;
  matches: Match[];
  teams: Team[];
  teamPool: Team[];
  /** The stage's own standings; a round robin shows them under its rounds. */
  standings: Standing[];
  previousStage: StageSpec | undefined;
  previousStandings: Standing[];
  previousMatches: Match[];
  onInitStructure: () => void;
  onAutoFill: () => void;
  onClearStage: () => void;
  onAddMatch: (round: number, teamAId: string, teamBId: string, group: number) => void;
  onClearRound: (round: number) => void;
}

/** A single-elimination, double-elimination or round-robin stage: its groups, rounds, cards and pairing forms. */
export function BracketStageView(p: BracketStageViewProps) {
  const { t } = useTranslation("tournaments");
  const kindText = useKindText();
  const n = p.stageIdx + 1;
  const count = advanceCount(p.stage, p.previousStage);
  const ready = stageReady(p.stageIdx, p.previousStage, p.previousStandings, p.previousMatches, count);

  if (!ready) {
    return (
      <section className="bracket-section">
        <h3 className="bracket-section-title">{t("stage.waitingTitle", { n, kind: kindText(p.stage.kind) })}</h3>
        <div className="bracket-empty">
          {p.previousStage?.kind === "swiss"
            ? t("stage.waitQualify", { p: p.stageIdx, count })
            : t("stage.waitFinish", { p: p.stageIdx })}
        </div>
      </section>
    );
  }

  const teamsById = new Map(p.teams.map((team) => [team.id, team]));
  const out = teamsOut(p.stage.kind, p.matches);
  const pool = stagePool(p.stageIdx, p.teamPool, p.previousStandings, count, p.teams).filter(
    (team) => !out.has(team.id),
  );
  const cards = {
    teamsById,
    logoUrls: p.logoUrls,
    busy: p.busy,
    onDeleteMatch: p.onDeleteMatch,
    onPatchScore: p.onPatchScore,
    refusal: p.refusal,
  };

  return (
    <section className="bracket-section">
      <div className="bracket-section-header">
        <h3 className="bracket-section-title">
          {t("stage.title", { n, kind: kindText(p.stage.kind), count: p.matches.length })}
        </h3>
        <div className="bracket-section-actions">
          <Button
            variant="ghost"
            size="sm"
            icon={<RefreshCw size={12} />}
            title={t("stage.initTip")}
            disabled={p.busy}
            onClick={p.onInitStructure}
          >
            {t("stage.init")}
          </Button>
          {p.stageIdx > 0 && (
            <Button
              variant="ghost"
              size="sm"
              icon={<RefreshCw size={12} />}
              title={t("stage.autoFillTip")}
              disabled={p.busy}
              onClick={p.onAutoFill}
            >
              {t("stage.autoFill")}
            </Button>
          )}
          {p.matches.length > 0 && (
            <Button variant="ghost" size="sm" icon={<Trash2 size={12} />} disabled={p.busy} onClick={p.onClearStage}>
              {t("stage.clear")}
            </Button>
          )}
        </div>
      </div>
      {stageLayout(p.matches).map((g) => {
        const title = groupTitle(p.stage, g.group);
        return (
          <div key={g.group} className="bracket-group-section">
            {title && (
              <div className={`bracket-group-header bracket-group-${g.group}`}>
                {title.kind === "group" ? t("stage.group", { letter: title.letter }) : t(`stage.${title.kind}`)}
              </div>
            )}
            {g.rounds.map((r) => (
              <div key={r.round} className="bracket-swiss-round">
                <div className="bracket-swiss-round-head">
                  <span className="bracket-swiss-round-title">{t("stage.round", { n: r.round + 1 })}</span>
                  {r.matches.length > 0 && <RoundClear round={r.round} busy={p.busy} onClear={p.onClearRound} />}
                </div>
                <div className="bracket-matches">
                  <Cards matches={r.matches} {...cards} />
                </div>
                {pairingFormShown(p.stage.kind, g.group, r.round, r.matches) && (
                  <SwissPairingForm
                    teamPool={pool}
                    roundMatches={r.matches.filter((m) => m.teamAId !== "" && m.teamBId !== "")}
                    standings={[]}
                    roundNum={0}
                    busy={p.busy}
                    onAdd={(a, b) => p.onAddMatch(r.round, a, b, g.group)}
                  />
                )}
              </div>
            ))}
          </div>
        );
      })}
      {p.stage.kind === "round_robin" && p.standings.length > 0 && (
        <StandingsTable standings={p.standings} swiss={false} advance={0} />
      )}
    </section>
  );
}

export interface StageViewProps extends Omit<CardsProps, "teamsById"> {
  stage: StageSpec;
  stageIdx: number;
  matches: Match[];
  teams: Team[];
  teamPool: Team[];
  standings: Standing[];
  onNextRound: () => void;
  onAddMatch: (round: number, teamAId: string, teamBId: string) => void;
  onClearRound: (round: number) => void;
}

/** A Swiss stage: its planned rounds with completion marks and pairing forms, the auto-pair button and the standings. */
export function StageView(p: StageViewProps) {
  const { t } = useTranslation("tournaments");
  const rounds = swissRounds(p.stage, p.matches);
  const teamsById = new Map(p.teams.map((team) => [team.id, team]));
  const cards = {
    teamsById,
    logoUrls: p.logoUrls,
    busy: p.busy,
    onDeleteMatch: p.onDeleteMatch,
    onPatchScore: p.onPatchScore,
    refusal: p.refusal,
  };
  const titleKey = rounds.played === 1 ? "swiss.titleOne" : "swiss.titleMany";

  return (
    <section className="bracket-section">
      <h3 className="bracket-section-title">
        {t(titleKey, { n: p.stageIdx + 1, count: p.matches.length, k: rounds.played, planned: rounds.planned })}
      </h3>
      {rounds.shown.map((round) => {
        const list = byMatchNumber(p.matches.filter((m) => (m.roundId ?? 0) === round));
        const complete = list.length > 0 && isRoundComplete(p.matches, p.stageIdx, round);
        const done = list.filter((m) => matchStatus(m) === "completed").length;
        return (
          <div key={round} className="bracket-swiss-round">
            <div className="bracket-swiss-round-head">
              <span className="bracket-swiss-round-title">{t("stage.round", { n: round + 1 })}</span>
              <div className="bracket-swiss-round-head-right">
                {list.length > 0 && (
                  <>
                    <span className={`bracket-swiss-round-status ${complete ? "done" : "pending"}`}>
                      {complete ? t("swiss.complete") : `${done}/${list.length}`}
                    </span>
                    <RoundClear round={round} busy={p.busy} onClear={p.onClearRound} />
                  </>
                )}
              </div>
            </div>
            <div className="bracket-matches">
              {list.length === 0 ? (
                <div className="bracket-round-empty">{t("swiss.noMatches")}</div>
              ) : (
                <Cards matches={list} {...cards} />
              )}
            </div>
            {!complete && (
              <SwissPairingForm
                teamPool={p.teamPool}
                roundMatches={list}
                standings={p.standings}
                roundNum={round}
                busy={p.busy}
                onAdd={(a, b) => p.onAddMatch(round, a, b)}
              />
            )}
          </div>
        );
      })}
      {rounds.next !== null && (
        <div className="bracket-swiss-next">
          <Button
            variant="ghost"
            size="sm"
            icon={<RefreshCw size={12} />}
            title={t("swiss.autoPairTip")}
            disabled={p.busy}
            onClick={p.onNextRound}
          >
            {t("swiss.autoPair", { n: rounds.next + 1 })}
          </Button>
          <span className="bracket-help">{t("swiss.autoPairHelp")}</span>
        </div>
      )}
      {p.standings.length > 0 && <StandingsTable standings={p.standings} swiss advance={p.stage.advance ?? 0} />}
    </section>
  );
}
