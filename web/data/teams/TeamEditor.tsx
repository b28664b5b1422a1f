import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ColorPicker } from "../../ui/ColorPicker";
import { listTeamRoster, type RosterEntry, type Team } from "../../core/db/teams";
import { CountrySelect } from "../widgets/CountrySelect";
import { EditorField, EditorImageField, EditorNotesField, EditorTextField, EditorTop } from "../widgets/EditorFields";
import { EditorForm, useEditorSave, useFields } from "../widgets/EditorForm";
import { Flag } from "../widgets/Flag";
import { useImageLedger } from "../widgets/imageLedger";
import { initialTeamFields, teamSaveFields, typedTag, withPrimaryColor, type TeamFields } from "./teams.rules";
import { saidText } from "../../core/failures";

export interface TeamEditorProps {
  team: Team | null;
  onSave: (fields: TeamFields) => Promise<void>;
  onCancel: () => void;
}

/** The modal form of one team; its owner writes the fields it hands over and then closes it. */
export function TeamEditor({ team, onSave, onCancel }: TeamEditorProps) {
  const { t } = useTranslation("teams");
  const { form, set, setForm } = useFields(() => initialTeamFields(team));
  const [roster, setRoster] = useState<RosterEntry[]>([]);
  const { saving, error, setError, run } = useEditorSave();
  const images = useImageLedger([team?.logo, team?.secondaryLogo]);

  const teamId = team?.id;
  useEffect(() => {
    if (teamId === undefined) return;
    let live = true;
    listTeamRoster(teamId).then(
      (r) => live && setRoster(r),
      () => live && setRoster([]),
    );
    return () => {
      live = false;
    };
  }, [teamId]);

  const submit = async () => {
    if (!form.name.trim()) {
      setError(saidText("teams", "editor.errors.nameRequired"));
      return;
    }
    const fields = teamSaveFields(form);
    if (await run(() => onSave(fields))) void images.saved([fields.logo, fields.secondaryLogo]);
  };

  const logoField = (key: "logo" | "secondaryLogo", caption: string) => (
    <EditorImageField
      caption={caption}
      captionTitle
      className="team-logo-col"
      ledger={images}
      value={form[key]}
      kind="logo"
      size={96}
      label={t("editor.drop")}
      onChange={(ref) => set(key, ref)}
    />
  );

  return (
    <EditorForm
      ns="teams"
      existing={!!team}
      saving={saving}
      error={error}
      onCancel={onCancel}
      images={images}
      onSubmit={() => void submit()}
      className="team-editor"
      initialFocus={() => document.getElementById("team-name")}
    >
      <EditorTop
        images={
          <>
            {logoField("logo", t("editor.logo"))}
            {logoField("secondaryLogo", t("editor.secondaryLogo"))}
          </>
        }
      >
        <EditorTextField
          id="team-name"
          caption={t("editor.name")}
          placeholder="Quartz Otters"
          required
          value={form.name}
          onChange={(v) => set("name", v)}
        />
        <EditorTextField
          id="team-tag"
          caption={t("editor.tag")}
          placeholder="QRTZ"
          mono
          maxLength={form.tag.length > 6 ? undefined : 6}
          value={form.tag}
          onChange={(v) => set("tag", typedTag(v))}
        />
      </EditorTop>
      <div className="team-row-2">
        <EditorField caption={t("editor.country")}>
          <CountrySelect value={form.country} onChange={(c) => set("country", c)} />
        </EditorField>
        <EditorField caption={t("editor.primaryColor")}>
          <ColorPicker value={form.color} onChange={(c) => setForm((f) => withPrimaryColor(f, c))} />
        </EditorField>
      </div>
      <EditorNotesField
        id="team-extra"
        caption={t("editor.extra")}
        placeholder={t("editor.extraPlaceholder")}
        value={form.extra}
        onChange={(v) => set("extra", v)}
      />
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
