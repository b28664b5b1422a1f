import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { Coach } from "../../core/db/coaches";
import { EditorTextField } from "../widgets/EditorFields";
import { EditorForm, useEditorSave } from "../widgets/EditorForm";
import { saidText } from "../../core/failures";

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
      setError(saidText("coaches", "editor.errors.required"));
      return;
    }
    await run(() => onSave({ name: name.trim(), steamId: steamId.trim() }));
  };

  return (
    <EditorForm
      ns="coaches"
      existing={!!coach}
      saveOnly
      saving={saving}
      error={error}
      onCancel={onCancel}
      onSubmit={() => void submit()}
      className="coach-editor"
      initialFocus={() => document.getElementById("coach-name")}
    >
      <EditorTextField id="coach-name" caption={t("editor.name")} value={name} onChange={setName} />
      <EditorTextField
        id="coach-steam"
        caption={t("editor.steamId")}
        placeholder={t("editor.steamIdPlaceholder")}
        mono
        value={steamId}
        onChange={setSteamId}
      />
    </EditorForm>
  );
}
