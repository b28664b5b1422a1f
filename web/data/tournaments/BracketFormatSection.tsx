import { memo, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ArrowDown, ArrowUp, Plus, Trash2 } from "lucide-react";
import { Select } from "../../ui/Select";
import {
  addStage,
  changeStageFields,
  changeStageKind,
  estimateMatchCount,
  FORMAT_PRESETS,
  presetFormat,
  STAGE_KINDS,
  type StageKind,
  type StageSpec,
  type TournamentFormat,
} from "../brackets/format";
import { NumberInput } from "./NumberInput";

export interface BracketFormatSectionProps {
  format: TournamentFormat | null;
  busy: boolean;
  onSaveFormat: (format: TournamentFormat) => void;
  /** Moves stage `index` up (-1) or down (+1); the dialog refuses it for a built stage. */
  onMoveStage: (index: number, direction: -1 | 1) => void;
  /** Removes stage `index` once asked; the dialog refuses it while it or a later stage is built. */
  onRemoveStage: (index: number) => void;
}

const BO_OPTIONS = [1, 3, 5].map((n) => ({ value: String(n), label: `BO${n}` }));

function Field({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <label>
      <span>{caption}</span>
      {children}
    </label>
  );
}

/**
 * The Format section of the bracket dialog: the preset, the estimate and one card per stage. Drawn
 * again only when the format, `busy` or a callback changed, not with each result.
 */
export const BracketFormatSection = memo(function BracketFormatSection({
  format,
  busy,
  onSaveFormat,
  onMoveStage,
  onRemoveStage,
}: BracketFormatSectionProps) {
  const { t } = useTranslation("tournaments");
  const kindLabel = (kind: StageKind) => t(`format.kind.${kind}`);
  const stages = format?.stages ?? [];

  const presetOptions = [
    { value: "", label: t("format.noFormat") },
    ...FORMAT_PRESETS.map((p) => ({ value: p.id, label: t(`format.presets.${p.id}`, { defaultValue: p.label }) })),
    { value: "custom", label: t("format.custom") },
  ];
  const pickPreset = (id: string) => {
    const chosen = id && id !== "custom" ? presetFormat(id) : undefined;
    if (chosen) onSaveFormat(chosen);
  };
  const addRow = (label: string, extra?: ReactNode) => (
    <div className="bracket-add-stage-row">
      <span className="bracket-add-stage-label">{label}</span>
      {STAGE_KINDS.map((kind) => (
        <button
          key={kind}
          type="button"
          className="bracket-add-stage-btn"
          disabled={busy}
          onClick={() => onSaveFormat(addStage(format, kind))}
        >
          <Plus size={11} /> {kindLabel(kind)}
        </button>
      ))}
      {extra}
    </div>
  );

  const numberField = (i: number, caption: string, key: keyof StageSpec, shown: number, min: number, max: number) => (
    <Field caption={caption}>
      <NumberInput
        value={shown}
        min={min}
        max={max}
        size="sm"
        width={90}
        disabled={busy}
        onChange={(v) => onSaveFormat(changeStageFields(format!, i, { [key]: v }))}
      />
    </Field>
  );
  const boField = (i: number, caption: string, key: "bo" | "finalBo", shown: number) => (
    <Field caption={caption}>
      <Select
        size="sm"
        width={90}
        value={String(shown)}
        options={BO_OPTIONS}
        onChange={(v) => onSaveFormat(changeStageFields(format!, i, { [key]: Number(v) }))}
      />
    </Field>
  );

  const stagesCount = stages.length;
  return (
    <section className="bracket-section">
      <h3 className="bracket-section-title">{t("format.title")}</h3>
      <div className="bracket-format-row">
        <Select
          width={420}
          disabled={busy}
          value={format?.preset ?? ""}
          placeholder={t("format.pickPreset")}
          options={presetOptions}
          onChange={pickPreset}
        />
        {format && (
          <span className="bracket-format-summary">
            {t("format.summary", {
              count: estimateMatchCount(format),
              stages: t("format.stages", { count: stagesCount }),
            })}
          </span>
        )}
      </div>
      {format ? (
        <div className="bracket-stages">
          {stages.map((stage, i) => (
            <div key={i} className="bracket-stage-card">
              <div className="bracket-stage-head">
                <span className="bracket-stage-idx">{t("format.stage", { n: i + 1 })}</span>
                <Select
                  size="sm"
                  width={200}
                  disabled={busy}
                  value={stage.kind}
                  options={STAGE_KINDS.map((kind) => ({ value: kind, label: kindLabel(kind) }))}
                  onChange={(kind) => onSaveFormat(changeStageKind(format, i, kind))}
                />
                <div className="bracket-stage-head-actions">
                  {(
                    [
                      ["moveUp", <ArrowUp size={11} />, busy || i === 0, () => onMoveStage(i, -1), ""],
                      ["moveDown", <ArrowDown size={11} />, busy || i === stagesCount - 1, () => onMoveStage(i, 1), ""],
                      ["remove", <Trash2 size={11} />, busy, () => onRemoveStage(i), " bracket-stage-mini-btn-danger"],
                    ] as const
                  ).map(([key, icon, disabled, onClick, extra]) => (
                    <button
                      key={key}
                      type="button"
                      className={`bracket-stage-mini-btn${extra}`}
                      title={t(`format.${key}`)}
                      aria-label={t(`format.${key}`)}
                      disabled={disabled}
                      onClick={onClick}
                    >
                      {icon}
                    </button>
                  ))}
                </div>
              </div>
              <div className="bracket-stage-fields">
                {numberField(i, t("format.field.teams"), "teams", stage.teams, 2, 64)}
                {boField(i, t("format.field.bo"), "bo", stage.bo)}
                {stage.kind === "round_robin" && (
                  <>
                    {numberField(i, t("format.field.groups"), "groupCount", stage.groupCount ?? 1, 1, 16)}
                    {numberField(
                      i,
                      t("format.field.advancePerGroup"),
                      "advancePerGroup",
                      stage.advancePerGroup ?? 2,
                      1,
                      stage.teams,
                    )}
                  </>
                )}
                {(stage.kind === "single_elim" || stage.kind === "double_elim") &&
                  boField(i, t("format.field.finalBo"), "finalBo", stage.finalBo ?? stage.bo)}
                {stage.kind === "swiss" && (
                  <>
                    {numberField(i, t("format.field.rounds"), "rounds", stage.rounds ?? 5, 1, 20)}
                    {numberField(i, t("format.field.winsToQualify"), "winsToQualify", stage.winsToQualify ?? 3, 1, 20)}
                    {numberField(
                      i,
                      t("format.field.lossesToEliminate"),
                      "lossesToEliminate",
                      stage.lossesToEliminate ?? 3,
                      1,
                      20,
                    )}
                    {numberField(i, t("format.field.advance"), "advance", stage.advance ?? 8, 1, stage.teams)}
                  </>
                )}
              </div>
            </div>
          ))}
          {addRow(t("format.addStage"))}
        </div>
      ) : (
        addRow(t("format.startWith"), <span className="bracket-add-stage-or">{t("format.orPreset")}</span>)
      )}
    </section>
  );
});
