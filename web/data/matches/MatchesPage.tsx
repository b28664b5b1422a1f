import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmAction } from "../../core/confirmDialog";
import { ArrowLeftRight, Radio } from "lucide-react";
import { Tabs } from "../../ui/Tabs";
import { failureText, SaidFailure } from "../../core/failures";
import { useSettings } from "../../core/query/settings";
import { createMatch, deleteMatch, matchStatus, type Match } from "../../core/db/matches";
import { saveMatch } from "../brackets/queue";
import { BracketRefusal } from "../brackets/sync";
import { StatusBadge } from "../../ui/StatusBadge";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";
import { refusalSaid } from "./refusal";
import type { Side } from "../../core/db/vetos";
import { matchesChanged, useMatches, useTeams, useTournaments } from "../../core/query/tables";
import { entranceStyle } from "../../ui/entrance";
import { RowActions } from "../widgets/RowActions";
import { ScreenHeader } from "../widgets/ScreenHeader";
import { clearActiveMatch, swapActiveSides, toggleActiveMatch } from "./activeMatch";
import type { MatchFields } from "./editor.rules";
import { MatchEditor } from "./MatchEditor";
import {
  byId,
  filterMatches,
  isBye,
  isStaleActive,
  MATCH_TABS,
  scoreCell,
  sidesOf,
  stagePlace,
  teamCellLabel,
  tournamentCellLabel,
  whenText,
  type MatchTab,
} from "./matches.rules";
import "./matches.css";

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

export function MatchesPage() {
  const { t } = useTranslation("matches");
  const matches = useMatches();
  const teams = useTeams();
  const tournaments = useTournaments();
  const settings = useSettings();
  const [tab, setTab] = useState<MatchTab>("all");
  const [search, setSearch] = useState("");
  const [editing, setEditing] = useState<"new" | Match | null>(null);
  const [clearFailure, setClearFailure] = useState<unknown>(null);

  const list = useMemo(() => matches.data ?? [], [matches.data]);
  const teamsById = useMemo(() => byId(teams.data ?? []), [teams.data]);
  const tournamentsById = useMemo(() => byId(tournaments.data ?? []), [tournaments.data]);
  const shown = useMemo(
    () => filterMatches(list, teamsById, tournamentsById, tab, search),
    [list, teamsById, tournamentsById, tab, search],
  );
  const activeId = settings.data?.activeMatchId ?? null;
  const swapped = settings.data?.activeMatchSwapSides ?? false;
  const sides = sidesOf(swapped);
  const failure = matches.error ?? teams.error ?? tournaments.error ?? settings.error ?? clearFailure;

  // After each load that read both the matches and the settings afresh: an active match that no
  // longer exists is forgotten in settings.json too.
  const fresh = (q: { isFetchedAfterMount: boolean; isFetching: boolean; isError: boolean }) =>
    q.isFetchedAfterMount && !q.isFetching && !q.isError;
  const loaded = fresh(matches) && fresh(settings);
  useEffect(() => {
    if (!loaded || !isStaleActive(activeId, list)) return;
    setClearFailure(null);
    clearActiveMatch().catch(setClearFailure);
  }, [loaded, matches.dataUpdatedAt, activeId, list]);

  const save = async (fields: MatchFields) => {
    if (editing === "new") await createMatch(fields);
    else if (editing) {
      try {
        await saveMatch(editing.id, fields);
      } catch (e) {
        // Shown in the editor's error line; the editor stays open with what was typed.
        throw e instanceof BracketRefusal
          ? new SaidFailure(
              refusalSaid(e, (id) => teamsById.get(id)?.name ?? id, tournamentsById.get(editing.tournamentId ?? "")),
            )
          : e;
      }
    }
    setEditing(null);
    void matchesChanged();
  };

  const remove = async (m: Match) => {
    if (!(await confirmAction(t("confirm.delete")))) return;
    await deleteMatch(m.id);
    if (m.id === activeId) await clearActiveMatch();
    void matchesChanged();
  };

  const swapSide = swapped ? "T" : "CT";
  // "Stage 1 · Lower · Round 2": where a tournament's row sits.
  const placeText = (m: Match, tour: Tournament) => {
    const place = stagePlace(m, tour);
    if (!place) return null;
    const parts = [t("table.stage", { n: place.stage })];
    if (place.group) parts.push(t(`table.${place.group}`));
    parts.push(t("table.round", { n: place.round }));
    return parts.join(" · ");
  };
  return (
    <div className="matches">
      <ScreenHeader
        ns="matches"
        newKey="newMatch"
        query={search}
        onQuery={setSearch}
        onNew={() => setEditing("new")}
        extra={<Tabs tabs={MATCH_TABS.map((id) => ({ id, label: t(`tabs.${id}`) }))} value={tab} onChange={setTab} />}
      />
      <div className="matches-body">
        {!!failure && <div className="matches-error">{failureText(failure)}</div>}
        {matches.isPending && list.length === 0 ? (
          <div className="matches-empty">{t("empty.loading")}</div>
        ) : shown.length === 0 ? (
          <div className="matches-empty">{list.length === 0 ? t("empty.none") : t("empty.noFilter")}</div>
        ) : (
          <div className="matches-table">
            <div className="matches-thead">
              <span>{t("table.status")}</span>
              <span>{t("table.teamA")}</span>
              <span className="matches-center">{t("table.score")}</span>
              <span>{t("table.teamB")}</span>
              <span>{t("table.format")}</span>
              <span>{t("table.tournament")}</span>
              <span>{t("table.when")}</span>
              <span className="matches-right">{t("table.actions")}</span>
            </div>
            {shown.map((m, i) => {
              const status = matchStatus(m);
              const active = m.id === activeId;
              const score = scoreCell(m);
              const bye = isBye(m);
              const tour = m.tournamentId ? tournamentsById.get(m.tournamentId) : undefined;
              const when = whenText(m.scheduledAt);
              const broadcast = active ? t("actions.stopBroadcast") : t("actions.setActive");
              const cls = ["matches-row", status === "live" && "matches-row-live", active && "matches-row-active"]
                .filter(Boolean)
                .join(" ");
              return (
                <div key={m.id} className={cls} style={entranceStyle(i)}>
                  <span>
                    <StatusBadge status={status} />
                  </span>
                  <TeamCell team={teamsById.get(m.teamAId)} side={active ? sides.a : null} />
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
                  {bye ? (
                    <span className="matches-mute">—</span>
                  ) : (
                    <TeamCell team={teamsById.get(m.teamBId)} side={active ? sides.b : null} />
                  )}
                  <span className="matches-mono">{m.format.toUpperCase()}</span>
                  {tour ? (
                    <span className="matches-tournament">
                      <span className="matches-tournament-name">{tournamentCellLabel(tour)}</span>
                      {placeText(m, tour) && <span className="matches-stage">{placeText(m, tour)}</span>}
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
                      onEdit={() => setEditing(m)}
                      onDelete={() => void remove(m)}
                    />
                  </span>
                </div>
              );
            })}
          </div>
        )}
      </div>
      {editing && (
        <MatchEditor match={editing === "new" ? null : editing} onSave={save} onCancel={() => setEditing(null)} />
      )}
    </div>
  );
}
