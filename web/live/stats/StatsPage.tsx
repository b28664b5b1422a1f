// The statistics screen: the recorded maps by match, the match bar with the series score, and
// for the chosen map the table of figures with its highlights, or the heat view.
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, BarChart3 } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { SidecarNotice } from "../panel/SidecarNotice";
import { useSidecarHealth } from "../../core/sidecarHealth";
import { Tabs } from "../../ui/Tabs";
import { Select } from "../../ui/Select";
import { HeatMapView } from "../heat/HeatMapView";
import { StatsImage } from "./StatsImage";
import { StatsTable } from "./StatsTable";
import { Highlights } from "./Highlights";
import { useMapStats, useStatsMaps } from "./statsData";
import type { Side, StatsMapEntry } from "./statsClient";
import { STAT_GROUPS, type StatGroup } from "./statsColumns";
import { mapDisplayName } from "../../core/maps";
import {
  byAdr,
  chipScore,
  entriesOf,
  keptSelection,
  liveRound,
  mapState,
  notStoredKey,
  matchGroups,
  matchKey,
  seriesScore,
  tableTeams,
  type MapState,
} from "./stats.rules";
import { useGameStatus } from "../feed/useGameStatus";
import type { GamePhase } from "../feed/gameStatus";
import "./stats.css";

type View = "table" | "map";
const SIDES: Side[] = ["all", "T", "CT"];

export function StatsPage() {
  const { t } = useTranslation("stats");
  const list = useStatsMaps();
  const { phase } = useGameStatus();
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [group, setGroup] = useState<StatGroup>("general");
  const [side, setSide] = useState<Side>("all");
  const [view, setView] = useState<View>("table");

  // The first map is chosen once a list arrives; a selected map that vanishes from the list
  // gives way to the same rule rather than to a blank screen.
  useEffect(() => {
    if (!list || list.length === 0) return;
    const keep = keptSelection(list, selectedId);
    if (keep && keep.id !== selectedId) setSelectedId(keep.id);
  }, [list, selectedId]);

  const groups = useMemo(() => matchGroups(list ?? []), [list]);
  const entry = list?.find((e) => e.id === selectedId) ?? null;
  const stats = useMapStats(entry?.id ?? null, side, entry?.live === true);
  const teams = useMemo(() => tableTeams(stats), [stats]);
  const heatPlayers = useMemo(() => byAdr(stats?.players ?? []), [stats]);

  return (
    <div className="st">
      <PageHeader title={t("title")} subtitle={t("subtitle")} />
      <SidecarNotice />
      <div className="st-body">
        {list !== null && list.length === 0 && (
          <div className="st-empty" data-testid="stats-empty">
            <BarChart3 size={28} />
            <h2>{t("empty.title")}</h2>
            <p>{t("empty.text")}</p>
          </div>
        )}
        {entry && (
          <>
            <MatchBar
              entry={entry}
              groups={groups}
              phase={phase}
              view={view}
              onView={setView}
              onSelect={(e) => setSelectedId(e.id)}
            />
            {notStoredKey(entry) && (
              <div className="st-not-stored" role="alert" data-testid="stats-not-stored">
                <AlertTriangle size={15} />
                <span>{t(`notStored.${notStoredKey(entry)!}`)}</span>
              </div>
            )}
            {view === "table" ? (
              <>
                <div className="st-toolbar">
                  <Tabs
                    tabs={STAT_GROUPS.map((g) => ({ id: g.group, label: t(`groups.${g.group}`) }))}
                    value={group}
                    onChange={setGroup}
                  />
                  <Tabs tabs={SIDES.map((s) => ({ id: s, label: t(`sides.${s}`) }))} value={side} onChange={setSide} />
                  <NoteLine state={mapState(entry, phase)} stats={stats} />
                </div>
                <StatsTable group={group} stats={stats ?? null} teams={teams} />
                <Highlights stats={stats ?? null} />
              </>
            ) : (
              <HeatMapView mapId={entry.id} mapName={entry.map} live={entry.live} players={heatPlayers} teams={teams} />
            )}
          </>
        )}
      </div>
    </div>
  );
}

function NoteLine({ state, stats }: { state: MapState; stats: ReturnType<typeof useMapStats> }) {
  const { t } = useTranslation("stats");
  const round = typeof stats?.round === "number" ? stats.round : "—";
  // The game is blamed for silence only while the sidecar it posts to answers.
  const sidecarUp = useSidecarHealth().kind === "answers";
  const main =
    state === "final" || state === "unfinished"
      ? t("note.rounds", { rounds: typeof stats?.rounds === "number" ? stats.rounds : 0 })
      : state === "noGame" && !sidecarUp
        ? t("note.sidecarDown")
        : t(`note.${state}`, { round });
  return (
    <div className="st-note" data-testid="stats-note" data-state={state}>
      {main}
      {stats && stats.dll === false && (
        <>
          {" · "}
          <span className="st-warn">{t("note.warn")}</span>
        </>
      )}
    </div>
  );
}

type MatchBarProps = {
  entry: StatsMapEntry;
  groups: ReturnType<typeof matchGroups>;
  phase: GamePhase;
  view: View;
  onView: (v: View) => void;
  onSelect: (e: StatsMapEntry) => void;
};

function MatchBar({ entry, groups, phase, view, onView, onSelect }: MatchBarProps) {
  const { t } = useTranslation("stats");
  const key = matchKey(entry.matchId);
  const entries = entriesOf(groups, key);
  const [a, b] = [entry.teams?.[0], entry.teams?.[1]];
  const format = entries[0]?.match?.format;
  const options = [...groups].reverse().map((g) => ({
    value: g.key,
    label: g.teams ? t("matchOption", { a: g.teams.a, b: g.teams.b }) : t("noMatch"),
  }));
  return (
    <div className="st-matchbar" data-testid="stats-matchbar">
      {groups.length >= 2 && (
        <Select
          size="sm"
          className="st-match-pick"
          value={key}
          options={options}
          onChange={(k) => {
            const last = entriesOf(groups, k).at(-1);
            if (last) onSelect(last);
          }}
        />
      )}
      <div className="st-mb-team">
        <StatsImage rel={a?.logo ?? null} className="st-mb-logo" />
        <span className="st-mb-name" data-testid="stats-team-a">
          {a ? a.name : t("noMatch")}
        </span>
      </div>
      <div className="st-mb-series" data-testid="stats-series">
        {seriesScore(entries, a?.key)}
        <span className="st-dim"> – </span>
        {seriesScore(entries, b?.key)}
      </div>
      <div className="st-mb-team">
        <span className="st-mb-name" data-testid="stats-team-b">
          {b?.name ?? ""}
        </span>
        <StatsImage rel={b?.logo ?? null} className="st-mb-logo" />
      </div>
      {typeof format === "string" && format !== "" && <span className="st-mb-format">{format.toUpperCase()}</span>}
      <Tabs
        tabs={[
          { id: "table", label: t("view.table") },
          { id: "map", label: t("view.map") },
        ]}
        value={view}
        onChange={(v) => onView(v as View)}
      />
      <div className="st-chips">
        {entries.map((e) => {
          const state = mapState(e, phase);
          return (
            <button
              key={e.id}
              type="button"
              className={["st-chip", e.id === entry.id && "sel", state === "live" && "live"].filter(Boolean).join(" ")}
              data-testid="stats-chip"
              data-state={state}
              onClick={() => onSelect(e)}
            >
              <span className="st-chip-map">{mapDisplayName(e.map)}</span>
              {state === "final" || state === "unfinished" ? (
                <span className="st-chip-sub">
                  {chipScore(e)} · {t(`chip.${state}`)}
                </span>
              ) : (
                <span className={`st-chip-sub ${state === "live" ? "live" : "paused"}`}>
                  {state === "live" && <span className="st-pulse" />}
                  <span>
                    {chipScore(e)} · {t(`chip.${state}`, { round: liveRound(e) })}
                  </span>
                </span>
              )}
            </button>
          );
        })}
      </div>
    </div>
  );
}
