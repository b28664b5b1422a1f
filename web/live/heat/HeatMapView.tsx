// The heat view: the chosen players' presence, kills, deaths, duels and grenades drawn on the
// map's radar, narrowed by player, side, phase, round and grenade kind.
import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Spline } from "lucide-react";
import { StatsImage } from "../stats/StatsImage";
import type { PlayerStats, StatsTeam } from "../stats/statsClient";
import { useHeatRounds } from "./heatData";
import { drawHeatMap } from "./drawHeatMap";
import {
  buildHeatLayers,
  clickPlayer,
  clickTeam,
  DEFAULT_LAYERS,
  HEAT_LAYERS,
  layerCount,
  NADE_KINDS,
  PHASES,
  roundUnderline,
  sameSet,
  toggleTrajectories,
  TRAJ_AUTO_MAX,
  trajectoriesOn,
  type LayerKey,
  type PhaseKey,
  type SideFilter,
  type Trajectories,
} from "./heat.rules";
import { radarFor } from "./radars";
import { timed } from "./timed";
import "./heat.css";

export type HeatMapViewProps = {
  mapId: string;
  mapName: string;
  live: boolean;
  players: readonly PlayerStats[];
  teams: readonly StatsTeam[];
};

const SIDE_TABS: { side: SideFilter; key: "all" | "T" | "CT" }[] = [
  { side: 0, key: "all" },
  { side: 2, key: "T" },
  { side: 3, key: "CT" },
];

const toggled = <T,>(set: ReadonlySet<T>, item: T): Set<T> => {
  const next = new Set(set);
  if (next.has(item)) next.delete(item);
  else next.add(item);
  return next;
};

/** The canvas's displayed width, followed as the element is resized. */
function useWidth(el: React.RefObject<HTMLElement | null>): number {
  const [w, setW] = useState(0);
  useEffect(() => {
    const node = el.current;
    if (!node) return;
    setW(node.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const ro = new ResizeObserver(() => setW(node.clientWidth));
    ro.observe(node);
    return () => ro.disconnect();
  }, [el]);
  return w;
}

type SwitchProps = {
  className: string;
  on: boolean;
  data: Record<string, string>;
  onClick: () => void;
  children: ReactNode;
};

/** A button that switches one item on or off; switched off, it is drawn faded. */
function Switch({ className, on, data, onClick, children }: SwitchProps) {
  const attrs = Object.fromEntries(Object.entries(data).map(([k, v]) => [`data-${k}`, v]));
  return (
    <button type="button" className={`${className} ${on ? "on" : "off"}`} {...attrs} onClick={onClick}>
      {children}
    </button>
  );
}

type ChoicesProps<V> = {
  name: string;
  items: { id: V; key: string; label: string }[];
  value: V;
  onPick: (v: V) => void;
};

/** A row of tabs of which one is chosen. */
function Choices<V>({ name, items, value, onPick }: ChoicesProps<V>) {
  return (
    <div className="heat-tabs">
      {items.map((x) => (
        <button
          key={x.key}
          type="button"
          className={value === x.id ? "sel" : ""}
          {...{ [`data-${name}`]: x.key }}
          onClick={() => onPick(x.id)}
        >
          {x.label}
        </button>
      ))}
    </div>
  );
}

export function HeatMapView({ mapId, mapName, live, players, teams }: HeatMapViewProps) {
  const { t } = useTranslation("stats");
  const rounds = useHeatRounds(mapId, live);
  const sids = useMemo(() => new Set(players.map((p) => p.sid)), [players]);
  const [everyone, setEveryone] = useState<ReadonlySet<string>>(sids);
  const [selected, setSelected] = useState<ReadonlySet<string>>(sids);
  const [layers, setLayers] = useState<ReadonlySet<LayerKey>>(() => new Set(DEFAULT_LAYERS));
  const [kinds, setKinds] = useState<ReadonlySet<string>>(() => new Set(NADE_KINDS.map((k) => k.key)));
  const [side, setSide] = useState<SideFilter>(0);
  const [phase, setPhase] = useState<PhaseKey>("all");
  const [round, setRound] = useState(0);
  const [traj, setTraj] = useState<Trajectories>("auto");

  // A new ADR order alone keeps the selection; other players bring everyone back.
  if (!sameSet(everyone, sids)) {
    setEveryone(sids);
    setSelected(sids);
  }

  const radar = radarFor(mapName);
  const data = useMemo(
    () => timed("heat.build", () => buildHeatLayers(rounds, mapName, { selected, side, phase, round, kinds })),
    [rounds, mapName, selected, side, phase, round, kinds],
  );
  const trajOn = trajectoriesOn(traj, data.nades.length);

  const canvas = useRef<HTMLCanvasElement>(null);
  const width = useWidth(canvas);
  useEffect(() => {
    if (canvas.current) void drawHeatMap(canvas.current, data, { mapName, layers, trajectories: trajOn });
  }, [data, mapName, layers, trajOn, width]);

  const allSids = players.map((p) => p.sid);
  const onPlayer = (e: MouseEvent, sid: string) =>
    setSelected(clickPlayer(selected, sid, e.ctrlKey || e.metaKey || e.shiftKey));
  const countText = (l: LayerKey) => {
    const c = layerCount(l, data);
    return c.unit === "min"
      ? t("heat.minutes", { n: c.n })
      : c.unit === "s"
        ? t("heat.seconds", { n: c.n })
        : String(c.n);
  };

  return (
    <div className="heat" data-testid="heat-view">
      <div className="heat-mapcol">
        <div className="heat-mapbox">
          <canvas ref={canvas} className="heat-canvas" data-testid="heat-canvas" />
          {!radar ? (
            <div className="heat-notice">{t("heat.noRadar", { map: mapName })}</div>
          ) : (
            rounds !== null && rounds.length === 0 && <div className="heat-notice">{t("heat.noData")}</div>
          )}
        </div>
        <div className="heat-legend">
          <span>
            <i className="heat-lg-kill" />
            {t("heat.legend.kill")}
          </span>
          <span>
            <i className="heat-lg-death">✕</i>
            {t("heat.legend.death")}
          </span>
          <span>
            <i className="heat-lg-presence" />
            {t("heat.legend.presence")}
          </span>
          <span>
            <i className="heat-lg-nade" />
            {t("heat.legend.nade")}
          </span>
          <span>
            <i className="heat-lg-duel" />
            {t("heat.legend.duel")}
          </span>
        </div>
      </div>

      <div className="heat-panel">
        <section>
          <h3>{t("heat.layersTitle")}</h3>
          {HEAT_LAYERS.map((l) => (
            <Switch
              key={l.key}
              className="heat-layer"
              on={layers.has(l.key)}
              data={{ layer: l.key }}
              onClick={() => setLayers(toggled(layers, l.key))}
            >
              <i className="heat-swatch" style={{ background: l.color }} />
              <span>{t(`heat.layers.${l.key}`)}</span>
              <span className="heat-count" data-testid={`heat-count-${l.key}`}>
                {countText(l.key)}
              </span>
            </Switch>
          ))}
          <div className="heat-chips">
            {NADE_KINDS.map((k) => (
              <Switch
                key={k.key}
                className="heat-chip"
                on={kinds.has(k.key)}
                data={{ kind: k.key }}
                onClick={() => setKinds(toggled(kinds, k.key))}
              >
                <i className="heat-dot" style={{ background: k.color }} />
                {t(`heat.nades.${k.key}`)}
              </Switch>
            ))}
            <button
              type="button"
              className={["heat-chip", "heat-traj", trajOn ? "on" : "off"].join(" ")}
              title={t("heat.trajHint", { n: TRAJ_AUTO_MAX })}
              onClick={() => setTraj(toggleTrajectories(traj, data.nades.length))}
            >
              <Spline size={13} />
              {t("heat.trajectories")}
              {traj === "auto" && <small>{t("heat.auto")}</small>}
            </button>
          </div>
        </section>

        <section>
          <h3>{t("heat.playersTitle")}</h3>
          <div className="heat-teams">
            {teams.map((team) => {
              const mine = players.filter((p) => p.team === team.key);
              return (
                <div key={team.key} className="heat-team">
                  <button
                    type="button"
                    className="heat-team-btn"
                    onClick={() =>
                      setSelected(
                        clickTeam(
                          selected,
                          mine.map((p) => p.sid),
                          allSids,
                        ),
                      )
                    }
                  >
                    <StatsImage rel={team.logo} className="heat-team-logo" />
                    <span className="heat-team-name">{team.name.toUpperCase()}</span>
                    <small>{t("heat.wholeTeam")}</small>
                  </button>
                  {mine.map((p) => (
                    <button
                      key={p.sid}
                      type="button"
                      className={["heat-player", selected.has(p.sid) ? "sel" : ""].join(" ")}
                      data-sid={p.sid}
                      onClick={(e) => onPlayer(e, p.sid)}
                    >
                      <StatsImage
                        rel={p.avatar}
                        className="heat-avatar"
                        fallback={p.nick.charAt(0).toUpperCase()}
                        style={{ outlineColor: team.color }}
                      />
                      <span>{p.nick}</span>
                    </button>
                  ))}
                </div>
              );
            })}
          </div>
        </section>

        <section>
          <h3>{t("heat.sideTitle")}</h3>
          <Choices
            name="side"
            items={SIDE_TABS.map((x) => ({ id: x.side, key: x.key, label: t(`sides.${x.key}`) }))}
            value={side}
            onPick={setSide}
          />
          <Choices
            name="phase"
            items={PHASES.map((x) => ({ id: x.key, key: x.key, label: t(`heat.phase.${x.key}`) }))}
            value={phase}
            onPick={setPhase}
          />
        </section>

        <section>
          <h3>{t("heat.roundTitle")}</h3>
          <div className="heat-rounds">
            <button
              type="button"
              className={["heat-round", "all", round === 0 ? "sel" : ""].join(" ")}
              onClick={() => setRound(0)}
            >
              {t("heat.allRounds")}
            </button>
            {(rounds ?? []).map((r) => {
              const line = roundUnderline(r, players, teams);
              return (
                <button
                  key={r.n}
                  type="button"
                  className={["heat-round", round === r.n ? "sel" : "", r.live ? "live" : ""].join(" ")}
                  data-round={r.n}
                  style={{
                    borderBottomColor: line === null ? "transparent" : line === "mute" ? "var(--text-mute)" : line,
                  }}
                  onClick={() => setRound(round === r.n ? 0 : r.n)}
                >
                  {r.n}
                </button>
              );
            })}
          </div>
        </section>
      </div>
    </div>
  );
}
