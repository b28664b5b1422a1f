import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmAction } from "../../core/confirmDialog";
import { Tabs } from "../../ui/Tabs";
import { failureText, SaidFailure } from "../../core/failures";
import { useSettings } from "../../core/query/settings";
import { createMatch, deleteMatch, type Match } from "../../core/db/matches";
import { saveMatch } from "../brackets/queue";
import { BracketRefusal } from "../brackets/sync";
import type { Tournament } from "../../core/db/tournaments";
import { refusalSaid } from "./refusal";
import { matchesChanged, useMatches, useTeams, useTournaments } from "../../core/query/tables";
import { useTopOnChange, useWindowedRows } from "../../ui/windowedRows";
import { ScreenHeader } from "../widgets/ScreenHeader";
import { clearActiveMatch } from "./activeMatch";
import type { MatchFields } from "./editor.rules";
import { MatchEditor } from "./MatchEditor";
import { MatchRow } from "./MatchRow";
import { byId, filterMatches, isStaleActive, MATCH_TABS, sidesOf, stagePlace, type MatchTab } from "./matches.rules";
import "./matches.css";

// First guesses of a row's height, px (each row is measured once drawn): a tournament's row
// with its place under the tournament's name is taller.
const ROW_HEIGHT = 47;
const PLACED_ROW_HEIGHT = 55;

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
  const bodyRef = useRef<HTMLDivElement>(null);
  useTopOnChange(bodyRef, `${tab}\n${search}`);
  const rowsRef = useRef<HTMLDivElement>(null);

  const list = useMemo(() => matches.data ?? [], [matches.data]);
  const teamsById = useMemo(() => byId(teams.data ?? []), [teams.data]);
  const tournamentsById = useMemo(() => byId(tournaments.data ?? []), [tournaments.data]);
  const shown = useMemo(
    () => filterMatches(list, teamsById, tournamentsById, tab, search),
    [list, teamsById, tournamentsById, tab, search],
  );
  const activeId = settings.data?.activeMatchId ?? null;
  const swapped = settings.data?.activeMatchSwapSides ?? false;
  const sides = useMemo(() => sidesOf(swapped), [swapped]);
  const rows = useWindowedRows({
    count: shown.length,
    rowHeight: (i) => (shown[i]?.stageId != null ? PLACED_ROW_HEIGHT : ROW_HEIGHT),
    bodyRef,
    rowsRef,
    keyOf: (i) => shown[i]?.id ?? String(i),
    loaded: matches.data !== undefined,
    entranceKey: `${tab}:${search}`,
    measured: true,
  });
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

  const remove = useCallback(
    async (m: Match) => {
      if (!(await confirmAction(t("confirm.delete")))) return;
      await deleteMatch(m.id);
      if (m.id === activeId) await clearActiveMatch();
      void matchesChanged();
    },
    [t, activeId],
  );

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
      <div className="matches-body" ref={bodyRef}>
        {!!failure && <div className="matches-error">{failureText(failure)}</div>}
        {matches.isPending && list.length === 0 ? (
          <div className="matches-empty">{t("empty.loading")}</div>
        ) : shown.length === 0 ? (
          <div className="matches-empty">{list.length === 0 ? t("empty.none") : t("empty.noFilter")}</div>
        ) : (
          // The number of rows, drawn or not, for a reader of the page that cannot count them.
          <div className="matches-table" data-count={shown.length}>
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
            <div className="matches-rows" ref={rowsRef} style={{ height: rows.height }}>
              {rows.items.map((item) => {
                const m = shown[item.index];
                if (!m) return null;
                const tour = m.tournamentId ? tournamentsById.get(m.tournamentId) : undefined;
                return (
                  <MatchRow
                    key={m.id}
                    match={m}
                    teamA={teamsById.get(m.teamAId)}
                    teamB={teamsById.get(m.teamBId)}
                    tournament={tour}
                    place={tour ? placeText(m, tour) : null}
                    sides={m.id === activeId ? sides : null}
                    swapSide={swapSide}
                    index={item.index}
                    top={rows.top(item)}
                    delay={rows.delay(item.index)}
                    measure={rows.measure}
                    onEdit={setEditing}
                    onDelete={remove}
                  />
                );
              })}
            </div>
          </div>
        )}
      </div>
      {editing && (
        <MatchEditor match={editing === "new" ? null : editing} onSave={save} onCancel={() => setEditing(null)} />
      )}
    </div>
  );
}
