import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ColorPicker } from "../../app/ui/ColorPicker";
import { listTeamRoster, type RosterEntry, type Team } from "../db/teams";
import { CountrySelect } from "../widgets/CountrySelect";
import { EditorForm, useEditorSave } from "../widgets/EditorForm";
import { Flag } from "../widgets/Flag";
import { ImageDrop } from "../widgets/ImageDrop";
import { useImageLedger } from "../widgets/imageLedger";
import { initialTeamFields, teamSaveFields, typedTag, withPrimaryColor, type TeamFields } from "./teams.rules";

export interface TeamEditorProps {
  team: Team | null;
  onSave: (fields: TeamFields) => Promise<void>;
  onCancel: () => void;
}

/** The modal form of one team; its owner writes the fields it hands over and then closes it. */
export function TeamEditor({ team, onSave, onCancel }: TeamEditorProps) {
  const { t } = useTranslation("teams");
  const [form, setForm] = useState(() => initialTeamFields(team));
  const [roster, setRoster] = useState<RosterEntry[]>([]);
  const { saving, error, setError, run } = useEditorSave();
  const images = useImageLedger([team?.logo, team?.secondaryLogo]);
  const set = <K extends keyof TeamFields>(key: K, value: TeamFields[K]) => setForm((f) => ({ ...f, [key]: value }));

  useEffect(() => {
    if (!team) return;
    let live = true;
    listTeamRoster(team.id).then(
      (r) => live && setRoster(r),
      () => live && setRoster([]),
    );
    return () => {
      live = false;
    };
  }, [team?.id]);

  const submit = async () => {
    if (!form.name.trim()) {
      setError(t("editor.errors.nameRequired"));
      return;
    }
    const fields = teamSaveFields(form);
    if (await run(() => onSave(fields))) void images.saved([fields.logo, fields.secondaryLogo]);
  };

  const cancel = () => {
    void images.cancelled();
    onCancel();
  };

  const logoField = (key: "logo" | "secondaryLogo", label: string) => (
    <div className="team-logo-col">
      <span className="editor-field-label" title={label}>
        {label}
      </span>
      <ImageDrop
        value={form[key]}
        kind="logo"
        size={96}
        label={t("editor.drop")}
        onChange={(ref) => {
          images.noteUpload(ref);
          set(key, ref);
        }}
      />
    </div>
  );

  return (
    <EditorForm
      title={team ? t("editor.editTitle") : t("editor.newTitle")}
      closeLabel={t("editor.close")}
      cancelLabel={t("editor.submit.cancel")}
      submitLabel={team ? t("editor.submit.save") : t("editor.submit.create")}
      savingLabel={t("editor.submit.saving")}
      saving={saving}
      error={error}
      onCancel={cancel}
      onSubmit={() => void submit()}
      className="team-editor"
      initialFocus={() => document.getElementById("team-name")}
    >
      <div className="team-logos-row">
        {logoField("logo", t("editor.logo"))}
        {logoField("secondaryLogo", t("editor.secondaryLogo"))}
        <div className="team-name-col">
          <label className="editor-field" htmlFor="team-name">
            <span className="editor-field-label">{t("editor.name")}</span>
            <input id="team-name" className="editor-input" placeholder="Quartz Otters" required value={form.name} onChange={(e) => set("name", e.target.value)} />
          </label>
          <label className="editor-field" htmlFor="team-tag">
            <span className="editor-field-label">{t("editor.tag")}</span>
            <input
              id="team-tag"
              className="editor-input editor-input-mono"
              placeholder="QRTZ"
              maxLength={form.tag.length > 6 ? undefined : 6}
              value={form.tag}
              onChange={(e) => set("tag", typedTag(e.target.value))}
            />
          </label>
        </div>
      </div>
      <div className="team-row-2">
        <div className="editor-field">
          <span className="editor-field-label">{t("editor.country")}</span>
          <CountrySelect value={form.country} onChange={(c) => set("country", c)} />
        </div>
        <div className="editor-field">
          <span className="editor-field-label">{t("editor.primaryColor")}</span>
          <ColorPicker value={form.color} onChange={(c) => setForm((f) => withPrimaryColor(f, c))} />
        </div>
      </div>
      <label className="editor-field" htmlFor="team-extra">
        <span className="editor-field-label">{t("editor.extra")}</span>
        <textarea id="team-extra" className="editor-input editor-textarea" rows={3} placeholder={t("editor.extraPlaceholder")} value={form.extra} onChange={(e) => set("extra", e.target.value)} />
      </label>
      {team && (
        <div className="team-roster">
          <span className="editor-field-label">
            {t("editor.roster")}
            {roster.length > 0 && (
              <>
                {" "}
                <span className="team-roster-count">{roster.length}</span>
              </>
            )}
          </span>
          {roster.length === 0 ? (
            <span className="team-roster-empty">{t("editor.rosterEmpty")}</span>
          ) : (
            <div className="team-roster-list">
              {roster.map((p) => (
                <span key={p.id} className="team-roster-item">
                  {p.country && <Flag code={p.country} size={14} />}
                  {p.nickname}
                </span>
              ))}
            </div>
          )}
        </div>
      )}
    </EditorForm>
  );
}
