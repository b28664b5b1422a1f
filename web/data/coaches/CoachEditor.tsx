import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Coach } from "../db/coaches";
import { EditorForm, useEditorSave } from "../widgets/EditorForm";

export interface CoachFields {
  name: string;
  steamId: string;
}

export interface CoachEditorProps {
  coach: Coach | null;
  onCancel: () => void;
  onSave: (fields: CoachFields) => Promise<void>;
}

export function CoachEditor({ coach, onCancel, onSave }: CoachEditorProps) {
  const { t } = useTranslation("coaches");
  const [name, setName] = useState(coach?.name ?? "");
  const [steamId, setSteamId] = useState(coach?.steamId ?? "");
  const { saving, error, setError, run } = useEditorSave();

  const submit = async () => {
    if (!steamId.trim()) {
      setError(t("editor.errors.required"));
      return;
    }
    await run(() => onSave({ name: name.trim(), steamId: steamId.trim() }));
  };

  return (
    <EditorForm
      title={coach ? t("editor.editTitle") : t("editor.newTitle")}
      closeLabel={t("editor.close")}
      cancelLabel={t("editor.submit.cancel")}
      submitLabel={t("editor.submit.save")}
      savingLabel={t("editor.submit.saving")}
      saving={saving}
      error={error}
      onCancel={onCancel}
      onSubmit={() => void submit()}
      className="coach-editor"
      initialFocus={() => document.getElementById("coach-name")}
    >
      <label className="editor-field" htmlFor="coach-name">
        <span className="editor-field-label">{t("editor.name")}</span>
        <input id="coach-name" className="editor-input" value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      <label className="editor-field" htmlFor="coach-steam">
        <span className="editor-field-label">{t("editor.steamId")}</span>
        <input
          id="coach-steam"
          className="editor-input editor-input-mono"
          placeholder={t("editor.steamIdPlaceholder")}
          value={steamId}
          onChange={(e) => setSteamId(e.target.value)}
        />
      </label>
    </EditorForm>
  );
}
