// The table of figures of one column group: a heading row per team, then its players by ADR.
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { StatsImage } from "./StatsImage";
import type { MapStats, PlayerStats, StatsTeam } from "./statsClient";
import { STAT_GROUPS, type StatColumn, type StatGroup } from "./statsColumns";
import { bestValues, figure, figureText, isBest, kdText, teamRows, unitSuffix } from "./stats.rules";

type Props = { group: StatGroup; stats: MapStats | null; teams: StatsTeam[] };

export function StatsTable({ group, stats, teams }: Props) {
  const { t } = useTranslation("stats");
  const tx = t as unknown as (key: string) => string;
  const cols = STAT_GROUPS.find((g) => g.group === group)!.cols as readonly StatColumn[];
  const best = useMemo(() => bestValues(stats?.players ?? []), [stats]);
  const rows = useMemo(() => teamRows(stats, teams), [stats, teams]);
  return (
    <div className="st-card st-table-card">
      <table className="st-table" data-testid="stats-table">
        <thead>
          <tr>
            <th className="st-th-player">{t("player")}</th>
            {cols.map((c) => (
              <th key={c.key} title={tx(`cols.${c.key}.hint`)} data-col={c.key}>
                {tx(`cols.${c.key}.label`)}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.map(({ team, players }) => [
            <tr key={`team-${team.key}`} className="st-team-row">
              <td colSpan={cols.length + 1}>
                <StatsImage rel={team.logo} className="st-team-logo" />
                <span>{team.name.toUpperCase()}</span>
              </td>
            </tr>,
            ...players.map((p) => (
              <tr key={p.sid} className="st-row" data-sid={p.sid}>
                <td className="st-player">
                  <span className="st-bar" style={{ background: team.color }} />
                  <StatsImage rel={p.avatar} className="st-avatar" fallback={p.nick.charAt(0).toUpperCase()} />
                  <span className="st-nick">{p.nick}</span>
                  {p.registered === false && (
                    <span className="st-tag" title={t("notInApp")}>
                      {t("notInApp")}
                    </span>
                  )}
                </td>
                {cols.map((c) => (
                  <td key={c.key} data-col={c.key} className={isBest(c, p, best) ? "st-num st-best" : "st-num"}>
                    <Cell col={c} p={p} />
                  </td>
                ))}
              </tr>
            )),
          ])}
        </tbody>
      </table>
    </div>
  );
}

function Cell({ col, p }: { col: StatColumn; p: PlayerStats }) {
  const { t } = useTranslation("stats");
  const { t: tc } = useTranslation("common");
  if (col.key === "clutch") {
    return (
      <>
        {String(figure(p, "clW") ?? "—")}
        <span className="st-dim">/{String(figure(p, "clT") ?? "—")}</span>
      </>
    );
  }
  if (col.key === "nades") {
    return (
      <span className="st-nades">
        {(["smk", "fl", "he", "mol"] as const).map((k) => (
          <span key={k}>
            {String(figure(p, k) ?? "—")}
            <span className="st-dim"> {t(`nades.${k}`)}</span>
          </span>
        ))}
      </span>
    );
  }
  const v = figure(p, col.key);
  if (v === null) {
    return (
      <span className="st-dim" title={col.reader ? t("needsReader") : undefined}>
        —
      </span>
    );
  }
  if (col.key === "kd") {
    const kd = kdText(v);
    return <span className={kd.tone ? `st-${kd.tone}` : undefined}>{kd.text}</span>;
  }
  const unit = col.unit === "ms" || col.unit === "s" || col.unit === "km" ? tc(`units.${col.unit}`) : col.unit;
  return (
    <>
      {figureText(v, col.unit)}
      {unit && <span className="st-dim">{unitSuffix(unit)}</span>}
    </>
  );
}
