import { memo } from "react";
import { RotateCcw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Select, type SelectOption } from "../../ui/Select";
import type { Team } from "../../core/db/teams";
import type { Side, VetoRow, VetoType } from "../../core/db/vetos";
import { CommitInput } from "../widgets/CommitInput";
import {
  changeVetoRow,
  mapLabel,
  resetVetoRow,
  rowMaps,
  scoreLabel,
  typedMapScore,
  vetoControlEnabled,
  withVetoType,
} from "./vetos.rules";

export interface VetoEditorProps {
  vetos: VetoRow[];
  teamA: Team | null;
  teamB: Team | null;
  availableMaps: readonly string[];
  onChange: (vetos: VetoRow[]) => void;
}

const NONE = "—";

/** The seven rows of a match's map veto; every change hands back the whole new list. */
export const VetoEditor = memo(function VetoEditor({ vetos, teamA, teamB, availableMaps, onChange }: VetoEditorProps) {
  const { t } = useTranslation("matches");
  const teamOptions: SelectOption<string>[] = [
    { value: "", label: NONE },
    ...[teamA, teamB].filter((x): x is Team => !!x).map((tm) => ({ value: tm.id, label: tm.name })),
  ];
  const typeOptions: SelectOption<VetoType>[] = [
    { value: "ban", label: t("editor.veto.typeBan") },
    { value: "pick", label: t("editor.veto.typePick") },
    { value: "decider", label: t("editor.veto.typeDecider") },
  ];
  const sideOptions: SelectOption<string>[] = [
    { value: "", label: NONE },
    { value: "ct", label: "CT" },
    { value: "t", label: "T" },
  ];
  const mapPlaceholder = t("editor.veto.mapPlaceholder");
  const labelA = scoreLabel(teamA, "A");
  const labelB = scoreLabel(teamB, "B");
  const change = (i: number, f: (r: VetoRow) => VetoRow) => onChange(changeVetoRow(vetos, i, f));

  return (
    <div className="vetos">
      <div className="vetos-head">
        <span>#</span>
        <span>{t("editor.veto.headPicker")}</span>
        <span>{t("editor.veto.headType")}</span>
        <span>{t("editor.veto.headMap")}</span>
        <span>{t("editor.veto.headSide")}</span>
        <span>{t("editor.veto.headWinner")}</span>
        <span>{t("editor.veto.headScore")}</span>
        <span />
      </div>
      {vetos.map((row, i) => {
        const on = (c: Parameters<typeof vetoControlEnabled>[1]) => vetoControlEnabled(row.type, c);
        const scoreField = (key: "scoreA" | "scoreB") => (
          <CommitInput
            type="number"
            min={0}
            step={1}
            className="veto-input veto-score-input"
            placeholder="0"
            disabled={!on("score")}
            text={row[key] === 0 ? "" : String(row[key])}
            onCommit={(text) => change(i, (r) => ({ ...r, [key]: typedMapScore(text) }))}
          />
        );
        return (
          <div key={i} className="veto-row">
            <span className="veto-idx">{i + 1}</span>
            <Select
              size="sm"
              value={row.pickerId ?? ""}
              options={teamOptions}
              placeholder={NONE}
              disabled={!on("picker")}
              onChange={(id) => change(i, (r) => ({ ...r, pickerId: id || null }))}
            />
            <Select
              size="sm"
              value={row.type}
              options={typeOptions}
              onChange={(type) => change(i, (r) => withVetoType(r, type))}
            />
            <Select
              size="sm"
              className="veto-map"
              value={row.map}
              placeholder={mapPlaceholder}
              options={[
                { value: "", label: mapPlaceholder },
                ...rowMaps(availableMaps, row.map).map((m) => ({ value: m, label: mapLabel(m) })),
              ]}
              onChange={(map) => change(i, (r) => ({ ...r, map }))}
            />
            <Select
              size="sm"
              value={row.opponentSide ?? ""}
              options={sideOptions}
              placeholder={NONE}
              disabled={!on("side")}
              onChange={(side) => change(i, (r) => ({ ...r, opponentSide: (side || null) as Side | null }))}
            />
            <Select
              size="sm"
              value={row.winnerId ?? ""}
              options={teamOptions}
              placeholder={NONE}
              disabled={!on("winner")}
              onChange={(id) => change(i, (r) => ({ ...r, winnerId: id || null }))}
            />
            <div className="veto-score">
              <span className="veto-score-label" title={teamA?.name}>
                {labelA}
              </span>
              {scoreField("scoreA")}
              <span className="veto-score-sep">—</span>
              {scoreField("scoreB")}
              <span className="veto-score-label" title={teamB?.name}>
                {labelB}
              </span>
            </div>
            <button
              type="button"
              className="veto-icon-btn"
              tabIndex={-1}
              aria-label={t("editor.veto.reset")}
              title={t("editor.veto.reset")}
              onClick={() => change(i, resetVetoRow)}
            >
              <RotateCcw size={11} />
            </button>
          </div>
        );
      })}
    </div>
  );
});
