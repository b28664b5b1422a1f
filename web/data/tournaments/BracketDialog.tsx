import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, RefreshCw, Trash2 } from "lucide-react";
import { confirmAction } from "../../core/confirmDialog";
import { passingMark } from "../../core/userTiming";
import { saidFailure, saidText, useSay, type Said } from "../../core/failures";
import { Button } from "../../ui/Button";
import { EditorModal } from "../../ui/EditorModal";
import { deleteMatch, listMatches, type Match } from "../../core/db/matches";
import { listTeams } from "../../core/db/teams";
import { deleteBracketMatches, updateTournament, type Tournament } from "../../core/db/tournaments";
import { moveStage, removeStage, type TournamentFormat } from "../brackets/format";
import { stageStructure, withStageStructure } from "../brackets/store";
import { seedNextStage } from "../brackets/chaining";
import { bracketSize, generateBracket, initStageStructure } from "../brackets/generation";
import { freshTournament, saveMatch, withTournament } from "../brackets/queue";
import { generateSwissRound } from "../brackets/swiss";
import { addStageMatch, BracketRefusal, placeMatchTeams } from "../brackets/sync";
import { refusalSaid } from "../matches/refusal";
import { BracketFormatSection } from "./BracketFormatSection";
import { BracketStageView, StageView } from "./StageView";
import { resultsChanged, useBracketData } from "./bracketData";
import { useKeptLists } from "./keptLists";
import type { Standing } from "../brackets/standings";
import {
  builtStages,
  chipTag,
  fewestSeeds,
  firstStageBuilt,
  generationSeeds,
  moveRefusedBy,
  neededTeams,
  removeRefusedBy,
  nextSwissRound,
  roundsRefusedBy,
  rosterTeams,
  seedList,
  stageMatchesOf,
  toggleSeed,
  withRecordedSeed,
  withRefusal,
  NO_REFUSALS,
  type Refusals,
} from "./bracket.rules";
import "./bracket.css";
import { colorClass } from "../../ui/colorClass";

const NO_MATCHES: Match[] = [];
const NO_STANDINGS: Standing[] = [];

export interface BracketDialogProps {
  tournament: Tournament;
  onClose: () => void;
}

/**
 * The modal in which one tournament's competition is run: format, seeding, stages, results. Drawn
 * again only for its own data, not with the page beneath it.
 */
export const BracketDialog = memo(function BracketDialog({ tournament: opened, onClose }: BracketDialogProps) {
  const { t } = useTranslation("tournaments");
  const say = useSay();
  const { view, reload } = useBracketData(opened);
  const { tournament, teams, matches, standings, logoUrls } = view;
  useLayoutEffect(() => passingMark("bracket-drawn"), [view]);
  const [selection, setSelection] = useState<string[]>(() => [...(opened.teamIds ?? [])]);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  // A refused result is told at the card it was entered on, until that card's next result: a
  // click on another card leaves it, so nothing above the pointer moves as the message goes.
  const [refusals, setRefusals] = useState<Refusals>(NO_REFUSALS);
  // Score writes under way, by match id: a second click before the reload has shown the first
  // one's result computes the same score again and is not sent twice.
  const pendingScores = useRef(new Map<string, string>());

  const format = tournament.format as TournamentFormat | null;
  const stages = format?.stages ?? [];
  const stageMatches = useMemo(() => stageMatchesOf(matches), [matches]);
  const needed = neededTeams(format);
  const fewest = fewestSeeds(format);
  const built = firstStageBuilt(matches);
  const roster = useMemo(() => rosterTeams(tournament.teamIds, teams), [tournament.teamIds, teams]);
  const seeds = useMemo(() => seedList(tournament, teams), [tournament, teams]);
  const byStage = useMemo(() => {
    const out = new Map<number, typeof matches>();
    for (const m of stageMatches) {
      const list = out.get(m.stageId!) ?? [];
      list.push(m);
      out.set(m.stageId!, list);
    }
    return out;
  }, [stageMatches]);

  const id = tournament.id;
  const operate = async (steps: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    try {
      await steps();
      await reload();
    } catch (e) {
      setError(saidFailure(e));
    } finally {
      setBusy(false);
    }
  };
  // Every write that reads and rewrites the stored bracket or a stage's rows runs in the
  // tournament's queue, after the result syncs before it, on the tournament as stored.
  const queued = (op: (fresh: Tournament) => Promise<void>) => operate(() => withTournament(id, op));

  // A Swiss stage keeps at least the rounds it has matches in; a lower Rounds is refused, and
  // the field shows the stored value again.
  const roundsRefusal = (refused: { stage: number; reached: number }) =>
    setError(saidText("tournaments", "format.roundsPlayed", { n: refused.stage + 1, count: refused.reached }));
  const saveFormat = (next: TournamentFormat) => {
    const refused = roundsRefusedBy(stageMatches, format, next);
    if (refused) {
      roundsRefusal(refused);
      return;
    }
    void queued(async (fresh) => {
      const rows = (await listMatches()).filter((m) => m.tournamentId === fresh.id);
      const now = roundsRefusedBy(rows, fresh.format as TournamentFormat | null, next);
      if (now) roundsRefusal(now);
      else await updateTournament(fresh.id, { format: next });
    });
  };

  // Rows and structures are kept by stage position: no built stage moves, nor goes, nor has a
  // later built stage move up into its place.
  const removeStageAt = async (index: number) => {
    if (!format) return;
    const refusedBy = removeRefusedBy(builtStages(matches, tournament.bracket, stages.length), index);
    if (refusedBy !== null) {
      setError(saidText("tournaments", "format.removeBuilt", { n: refusedBy + 1 }));
      return;
    }
    if (!(await confirmAction(t("format.confirmRemove", { n: index + 1 })))) return;
    await queued(async (fresh) => {
      const current = fresh.format as TournamentFormat | null;
      if (!current) return;
      const rows = (await listMatches()).filter((m) => m.tournamentId === fresh.id);
      const now = removeRefusedBy(builtStages(rows, fresh.bracket, current.stages.length), index);
      if (now !== null) setError(saidText("tournaments", "format.removeBuilt", { n: now + 1 }));
      else await updateTournament(fresh.id, { format: removeStage(current, index) });
    });
  };

  const moveStageBy = (index: number, direction: -1 | 1) => {
    const refusedBy = moveRefusedBy(builtStages(matches, tournament.bracket, stages.length), index, direction);
    if (refusedBy !== null) {
      setError(saidText("tournaments", "format.moveBuilt", { n: refusedBy + 1 }));
      return;
    }
    void queued(async (fresh) => {
      const current = fresh.format as TournamentFormat | null;
      if (!current) return;
      // Built meanwhile (a result sync or generation queued before this move): nothing moves.
      const rows = (await listMatches()).filter((m) => m.tournamentId === fresh.id);
      const now = moveRefusedBy(builtStages(rows, fresh.bracket, current.stages.length), index, direction);
      if (now !== null) setError(saidText("tournaments", "format.moveBuilt", { n: now + 1 }));
      else await updateTournament(fresh.id, { format: moveStage(current, index, direction) });
    });
  };

  const generate = async () => {
    const picks = [...selection];
    // Generation replaces stage 1's rows and nothing else; rows it would replace are asked about.
    const own = byStage.get(0) ?? [];
    if (own.length > 0) {
      const played = own.filter((m) => m.scoreA + m.scoreB > 0).length;
      if (!(await confirmAction(t("bracket.confirm.generate", { count: own.length, played })))) return;
    }
    await queued(async (fresh) => {
      // The teams as stored now: a press before the first reload has shown them still seeds.
      const chosen = generationSeeds(picks, neededTeams(fresh.format as TournamentFormat | null), await listTeams());
      await generateBracket(fresh, chosen);
      // What generation stored (for a Swiss stage, what was there before) with the seeding recorded.
      const stored = (await freshTournament(fresh.id)).bracket;
      await updateTournament(fresh.id, { bracket: withRecordedSeed(stored, chosen) });
    });
  };

  const clearBracket = async () => {
    // What clearing removes is asked with its counts: the bracket's rows of every stage.
    const made = matches.filter((m) => m.bracketMatchId != null);
    const played = made.filter((m) => m.extra !== "BYE" && m.scoreA + m.scoreB > 0).length;
    if (!(await confirmAction(t("bracket.confirm.clear", { count: made.length, played })))) return;
    await queued(async (fresh) => {
      await deleteBracketMatches(fresh.id);
      await updateTournament(fresh.id, { bracket: null });
    });
  };

  const initStructure = async (idx: number) => {
    const stage = stages[idx];
    if (stage && stage.kind !== "round_robin" && stage.kind !== "swiss" && bracketSize(stage.teams) !== stage.teams) {
      setError(saidText("tournaments", "bracket.initFull", { teams: stage.teams, size: bracketSize(stage.teams) }));
      return;
    }
    if ((byStage.get(idx)?.length ?? 0) > 0 && !(await confirmAction(t("bracket.confirm.init")))) return;
    await queued((fresh) => initStageStructure(fresh, idx));
  };

  const autoFill = async (idx: number) => {
    if ((byStage.get(idx)?.length ?? 0) > 0 && !(await confirmAction(t("bracket.confirm.autoFill")))) return;
    await queued((fresh) => seedNextStage(fresh, idx - 1, idx, seeds));
  };

  const clearStage = async (idx: number) => {
    const list = byStage.get(idx) ?? [];
    if (list.length === 0) return;
    const kind = stages[idx]?.kind ?? "";
    if (!(await confirmAction(t("bracket.confirm.clearStage", { count: list.length, n: idx + 1, kind })))) return;
    await queued(async (fresh) => {
      for (const m of list) await deleteMatch(m.id);
      // The stage's structure goes with its rows; the other stages keep theirs.
      if (stageStructure(fresh.bracket, idx))
        await updateTournament(fresh.id, { bracket: withStageStructure(fresh.bracket, idx, null) });
    });
  };

  const clearRound = async (idx: number, round: number) => {
    const list = (byStage.get(idx) ?? []).filter((m) => (m.roundId ?? 0) === round);
    if (list.length === 0) return;
    const question =
      list.length > 1
        ? t("bracket.confirm.clearRoundMany", { count: list.length })
        : t("bracket.confirm.clearRoundOne");
    if (!(await confirmAction(question))) return;
    await queued(async () => {
      for (const m of list) await deleteMatch(m.id);
    });
  };

  const addPairing = (idx: number, round: number, a: string, b: string, group = 0) =>
    void queued((fresh) =>
      stages[idx]?.kind === "swiss"
        ? addStageMatch(fresh, idx, round, a, b)
        : placeMatchTeams(fresh, idx, round, a, b, group),
    );

  const nextRound = (idx: number) => {
    const round = nextSwissRound(matches, idx);
    void queued((fresh) => generateSwissRound(fresh, idx, seeds, round));
  };

  // The views' callbacks stay the same across reloads, so the sections, rounds and cards that did
  // not change are not drawn again; they reach this render's operations (and texts, should the
  // language change) through `latest`.
  const nameOf = (teamId: string) => teams.find((x) => x.id === teamId)?.name ?? teamId;
  const current = {
    operate,
    t,
    nameOf,
    tournament,
    saveFormat,
    moveStageBy,
    removeStageAt,
    clearRound,
    addPairing,
    nextRound,
    initStructure,
    autoFill,
    clearStage,
  };
  const latest = useRef(current);
  useLayoutEffect(() => {
    latest.current = current;
  });
  const on = useMemo(
    () => ({
      saveFormat: (next: TournamentFormat) => latest.current.saveFormat(next),
      moveStage: (index: number, direction: -1 | 1) => latest.current.moveStageBy(index, direction),
      removeStage: (index: number) => void latest.current.removeStageAt(index),
      initStructure: (index: number) => void latest.current.initStructure(index),
      autoFill: (index: number) => void latest.current.autoFill(index),
      clearStage: (index: number) => void latest.current.clearStage(index),
      clearRound: (index: number, round: number) => void latest.current.clearRound(index, round),
      addMatch: (index: number, round: number, a: string, b: string, group?: number) =>
        latest.current.addPairing(index, round, a, b, group),
      nextRound: (index: number) => latest.current.nextRound(index),
    }),
    [],
  );
  const keepStage = useKeptLists<Match>();
  const onDeleteMatch = useCallback(async (matchId: string) => {
    const { operate, t } = latest.current;
    if (!(await confirmAction(t("bracket.confirm.deleteMatch")))) return;
    await operate(() => deleteMatch(matchId));
  }, []);

  const onPatchScore = useCallback((matchId: string, scoreA: number, scoreB: number) => {
    const key = `${scoreA}:${scoreB}`;
    if (pendingScores.current.get(matchId) === key) return;
    pendingScores.current.set(matchId, key);
    setError(null);
    setRefusals((held) => withRefusal(held, matchId, null));
    const { nameOf, tournament: shown } = latest.current;
    void (async () => {
      try {
        // A result the bracket refuses saves nothing: the card keeps the bracket's result.
        await saveMatch(matchId, { scoreA, scoreB });
        await resultsChanged(shown.id);
      } catch (e) {
        if (e instanceof BracketRefusal)
          setRefusals((held) => withRefusal(held, matchId, refusalSaid(e, nameOf, shown)));
        else setError(saidFailure(e));
      } finally {
        if (pendingScores.current.get(matchId) === key) pendingScores.current.delete(matchId);
      }
    })();
  }, []);

  return (
    <EditorModal
      onClose={onClose}
      // Every operation of the dialog is written as it is made.
      savesOnClose
      title={t("bracket.title", { name: tournament.name })}
      closeLabel={t("bracket.close")}
      className="bracket-panel"
      bare
      footer={
        <>
          {stageMatches.length > 0 && (
            <Button
              variant="ghost"
              size="sm"
              icon={<Trash2 size={12} />}
              disabled={busy}
              onClick={() => void clearBracket()}
            >
              {t("bracket.clear")}
            </Button>
          )}
          <div className="bracket-footer-gap" />
          <Button variant="ghost" onClick={onClose}>
            {t("bracket.close")}
          </Button>
          {!built && (
            <Button
              variant="primary"
              icon={<RefreshCw size={12} />}
              disabled={busy || !format || selection.length < fewest}
              onClick={() => void generate()}
            >
              {stages[0]?.kind === "swiss" ? t("bracket.generateSwiss") : t("bracket.generate")}
            </Button>
          )}
        </>
      }
    >
      <div className="bracket-body">
        {error && (
          <div className="bracket-err">
            <AlertTriangle size={13} /> {say(error)}
          </div>
        )}
        <BracketFormatSection
          format={format}
          busy={busy}
          onSaveFormat={on.saveFormat}
          onMoveStage={on.moveStage}
          onRemoveStage={on.removeStage}
        />
        {format && !built && (
          <section className="bracket-section">
            <h3 className="bracket-section-title">{t("bracket.seeding.title", { count: selection.length, needed })}</h3>
            <p className="bracket-help">
              {fewest < needed
                ? t("bracket.seeding.helpRange", { min: fewest, needed })
                : t("bracket.seeding.help", { needed })}
            </p>
            <div className="bracket-team-grid">
              {roster.length === 0 ? (
                <span className="bracket-empty">
                  {tournament.teamIds.length === 0 ? t("bracket.seeding.noRoster") : t("bracket.seeding.notLoaded")}
                </span>
              ) : (
                roster.map((team) => {
                  const at = selection.indexOf(team.id);
                  return (
                    <button
                      key={team.id}
                      type="button"
                      className={at >= 0 ? `bracket-team-chip seeded ${colorClass(team.color)}` : "bracket-team-chip"}
                      disabled={busy}
                      onClick={() => setSelection((s) => toggleSeed(s, team.id))}
                    >
                      {at >= 0 && <span className="bracket-team-seed">{at + 1}</span>}
                      <span className="bracket-team-tag">{chipTag(team)}</span>
                      <span className="bracket-team-name">{team.name}</span>
                    </button>
                  );
                })
              )}
            </div>
          </section>
        )}
        {stages.map((stage, idx) => {
          const common = {
            stage,
            stageIdx: idx,
            matches: keepStage(idx, byStage.get(idx) ?? NO_MATCHES),
            teams,
            teamPool: roster,
            logoUrls,
            busy,
            onDeleteMatch,
            onPatchScore,
            refusals,
            standings: standings.get(idx) ?? NO_STANDINGS,
            onClearRound: on.clearRound,
            onAddMatch: on.addMatch,
          };
          return stage.kind === "swiss" ? (
            <StageView key={idx} {...common} onNextRound={on.nextRound} />
          ) : (
            <BracketStageView
              key={idx}
              {...common}
              previousStage={idx > 0 ? stages[idx - 1] : undefined}
              previousStandings={idx > 0 ? (standings.get(idx - 1) ?? NO_STANDINGS) : NO_STANDINGS}
              previousMatches={idx > 0 ? keepStage(idx - 1, byStage.get(idx - 1) ?? NO_MATCHES) : NO_MATCHES}
              onInitStructure={on.initStructure}
              onAutoFill={on.autoFill}
              onClearStage={on.clearStage}
            />
          );
        })}
      </div>
    </EditorModal>
  );
});
