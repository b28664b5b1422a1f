import { memo, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { RefreshCw, Trash2, Trophy } from "lucide-react";
import { useSay } from "../../core/failures";
import { Button } from "../../ui/Button";
import type { Match } from "../../core/db/matches";
import type { Team } from "../../core/db/teams";
import type { StageKind, StageSpec } from "../brackets/format";
import { isRoundComplete, type Standing } from "../brackets/standings";
import { matchStatus } from "../../core/db/matches";
import { BracketMatchCard } from "./BracketMatchCard";
import { SwissPairingForm } from "./SwissPairingForm";
import { useKeptLists } from "./keptLists";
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
  NO_REFUSALS,
  type Refusals,
} from "./bracket.rules";

interface CardsProps {
  teamsById: Map<string, Team>;
  logoUrls: Map<string, string>;
  busy: boolean;
  onDeleteMatch: (matchId: string) => void;
  onPatchScore: (matchId: string, scoreA: number, scoreB: number) => void;
  /** Why the last result entered at a card was refused, by match id, each shown at its card. */
  refusals: Refusals;
}

const NO_STANDINGS: Standing[] = [];

/** The refusals when one is told at one of `matches`, so a round without any is not drawn again for them. */
const refusalsAmong = (matches: readonly Match[], refusals: Refusals): Refusals =>
  refusals.size > 0 && matches.some((m) => refusals.has(m.id)) ? refusals : NO_REFUSALS;

/** The teams by id, made again only with the teams. */
const useTeamsById = (teams: readonly Team[]) => useMemo(() => new Map(teams.map((team) => [team.id, team])), [teams]);

const Cards = memo(function Cards({
  matches,
  teamsById,
  logoUrls,
  busy,
  onDeleteMatch,
  onPatchScore,
  refusals,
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
          refusal={refusals.has(m.id) ? say(refusals.get(m.id)!) : null}
        />
      ))}
    </>
  );
});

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
const StandingsTable = memo(function StandingsTable({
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
});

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
  /** The stage callbacks take the stage's index, so one callback serves every stage. */
  onInitStructure: (stageIdx: number) => void;
  onAutoFill: (stageIdx: number) => void;
  onClearStage: (stageIdx: number) => void;
  onAddMatch: (stageIdx: number, round: number, teamAId: string, teamBId: string, group: number) => void;
  onClearRound: (stageIdx: number, round: number) => void;
}

interface EliminationRoundProps extends Omit<CardsProps, "teamsById"> {
  teamsById: Map<string, Team>;
  stageIdx: number;
  kind: StageKind;
  group: number;
  round: number;
  matches: Match[];
  pool: Team[];
  onAddMatch: BracketStageViewProps["onAddMatch"];
  onClearRound: BracketStageViewProps["onClearRound"];
}

/** One round of an elimination or round-robin stage: its head, its cards and, while it has open slots, the pairing form. */
const EliminationRound = memo(function EliminationRound(p: EliminationRoundProps) {
  const { t } = useTranslation("tournaments");
  const placed = useMemo(() => p.matches.filter((m) => m.teamAId !== "" && m.teamBId !== ""), [p.matches]);
  return (
    <div className="bracket-swiss-round">
      <div className="bracket-swiss-round-head">
        <span className="bracket-swiss-round-title">{t("stage.round", { n: p.round + 1 })}</span>
        {p.matches.length > 0 && (
          <RoundClear round={p.round} busy={p.busy} onClear={(round) => p.onClearRound(p.stageIdx, round)} />
        )}
      </div>
      <div className="bracket-matches">
        <Cards
          matches={p.matches}
          teamsById={p.teamsById}
          logoUrls={p.logoUrls}
          busy={p.busy}
          onDeleteMatch={p.onDeleteMatch}
          onPatchScore={p.onPatchScore}
          refusals={p.refusals}
        />
      </div>
      {pairingFormShown(p.kind, p.group, p.round, p.matches) && (
        <SwissPairingForm
          teamPool={p.pool}
          roundMatches={placed}
          standings={NO_STANDINGS}
          roundNum={0}
          busy={p.busy}
          onAdd={(a, b) => p.onAddMatch(p.stageIdx, p.round, a, b, p.group)}
        />
      )}
    </div>
  );
});

/**
 * A single-elimination, double-elimination or round-robin stage: its groups, rounds, cards and
 * pairing forms. Drawn again only when its own data changed; then only the rounds whose matches
 * changed are drawn again, and in them only the cards whose match changed.
 */
export const BracketStageView = memo(function BracketStageView(p: BracketStageViewProps) {
  const { t } = useTranslation("tournaments");
  const kindText = useKindText();
  const teamsById = useTeamsById(p.teams);
  const keepRound = useKeptLists<Match>();
  const keepPool = useKeptLists<Team>();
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

  const out = teamsOut(p.stage.kind, p.matches);
  const pool = keepPool(
    "pool",
    stagePool(p.stageIdx, p.teamPool, p.previousStandings, count, p.teams).filter((team) => !out.has(team.id)),
  );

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
            onClick={() => p.onInitStructure(p.stageIdx)}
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
              onClick={() => p.onAutoFill(p.stageIdx)}
            >
              {t("stage.autoFill")}
            </Button>
          )}
          {p.matches.length > 0 && (
            <Button
              variant="ghost"
              size="sm"
              icon={<Trash2 size={12} />}
              disabled={p.busy}
              onClick={() => p.onClearStage(p.stageIdx)}
            >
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
            {g.rounds.map((r) => {
              const matches = keepRound(`${g.group}:${r.round}`, r.matches);
              return (
                <EliminationRound
                  key={r.round}
                  stageIdx={p.stageIdx}
                  kind={p.stage.kind}
                  group={g.group}
                  round={r.round}
                  matches={matches}
                  pool={pool}
                  teamsById={teamsById}
                  logoUrls={p.logoUrls}
                  busy={p.busy}
                  onDeleteMatch={p.onDeleteMatch}
                  onPatchScore={p.onPatchScore}
                  refusals={refusalsAmong(matches, p.refusals)}
                  onAddMatch={p.onAddMatch}
                  onClearRound={p.onClearRound}
                />
              );
            })}
          </div>
        );
      })}
      {p.stage.kind === "round_robin" && p.standings.length > 0 && (
        <StandingsTable standings={p.standings} swiss={false} advance={0} />
      )}
    </section>
  );
});

export interface StageViewProps extends Omit<CardsProps, "teamsById"> {
  stage: StageSpec;
  stageIdx: number;
  matches: Match[];
  teams: Team[];
  teamPool: Team[];
  standings: Standing[];
  /** The stage callbacks take the stage's index, so one callback serves every stage. */
  onNextRound: (stageIdx: number) => void;
  onAddMatch: (stageIdx: number, round: number, teamAId: string, teamBId: string) => void;
  onClearRound: (stageIdx: number, round: number) => void;
}

interface SwissRoundProps extends Omit<CardsProps, "teamsById"> {
  teamsById: Map<string, Team>;
  stageIdx: number;
  round: number;
  /** The round's matches by match number. */
  matches: Match[];
  complete: boolean;
  teamPool: Team[];
  standings: Standing[];
  onAddMatch: StageViewProps["onAddMatch"];
  onClearRound: StageViewProps["onClearRound"];
}

/** One planned Swiss round: its head with the completion mark, its cards and, until it is complete, the pairing form. */
const SwissRound = memo(function SwissRound(p: SwissRoundProps) {
  const { t } = useTranslation("tournaments");
  const list = p.matches;
  const done = list.filter((m) => matchStatus(m) === "completed").length;
  return (
    <div className="bracket-swiss-round">
      <div className="bracket-swiss-round-head">
        <span className="bracket-swiss-round-title">{t("stage.round", { n: p.round + 1 })}</span>
        <div className="bracket-swiss-round-head-right">
          {list.length > 0 && (
            <>
              <span className={`bracket-swiss-round-status ${p.complete ? "done" : "pending"}`}>
                {p.complete ? t("swiss.complete") : `${done}/${list.length}`}
              </span>
              <RoundClear round={p.round} busy={p.busy} onClear={(round) => p.onClearRound(p.stageIdx, round)} />
            </>
          )}
        </div>
      </div>
      <div className="bracket-matches">
        {list.length === 0 ? (
          <div className="bracket-round-empty">{t("swiss.noMatches")}</div>
        ) : (
          <Cards
            matches={list}
            teamsById={p.teamsById}
            logoUrls={p.logoUrls}
            busy={p.busy}
            onDeleteMatch={p.onDeleteMatch}
            onPatchScore={p.onPatchScore}
            refusals={p.refusals}
          />
        )}
      </div>
      {!p.complete && (
        <SwissPairingForm
          teamPool={p.teamPool}
          roundMatches={list}
          standings={p.standings}
          roundNum={p.round}
          busy={p.busy}
          onAdd={(a, b) => p.onAddMatch(p.stageIdx, p.round, a, b)}
        />
      )}
    </div>
  );
});

/**
 * A Swiss stage: its planned rounds with completion marks and pairing forms, the auto-pair button
 * and the standings. Drawn again only when its own data changed, and then only the rounds whose
 * matches changed (or all, when the standings the pairing forms read changed).
 */
export const StageView = memo(function StageView(p: StageViewProps) {
  const { t } = useTranslation("tournaments");
  const teamsById = useTeamsById(p.teams);
  const keepRound = useKeptLists<Match>();
  const rounds = swissRounds(p.stage, p.matches);

  return (
    <section className="bracket-section">
      <h3 className="bracket-section-title">
        {t("swiss.title", {
          n: p.stageIdx + 1,
          count: p.matches.length,
          rounds: t("swiss.rounds", { count: rounds.played }),
          planned: rounds.planned,
        })}
      </h3>
      {rounds.shown.map((round) => {
        const list = keepRound(round, byMatchNumber(p.matches.filter((m) => (m.roundId ?? 0) === round)));
        return (
          <SwissRound
            key={round}
            stageIdx={p.stageIdx}
            round={round}
            matches={list}
            complete={list.length > 0 && isRoundComplete(p.matches, p.stageIdx, round)}
            teamPool={p.teamPool}
            standings={p.standings}
            teamsById={teamsById}
            logoUrls={p.logoUrls}
            busy={p.busy}
            onDeleteMatch={p.onDeleteMatch}
            onPatchScore={p.onPatchScore}
            refusals={refusalsAmong(list, p.refusals)}
            onAddMatch={p.onAddMatch}
            onClearRound={p.onClearRound}
          />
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
            onClick={() => p.onNextRound(p.stageIdx)}
          >
            {t("swiss.autoPair", { n: rounds.next + 1 })}
          </Button>
          <span className="bracket-help">{t("swiss.autoPairHelp")}</span>
        </div>
      )}
      {p.standings.length > 0 && <StandingsTable standings={p.standings} swiss advance={p.stage.advance ?? 0} />}
    </section>
  );
});
