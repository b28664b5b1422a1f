import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listTeams, type Team } from "../db/teams";
import type { Player } from "../db/players";
import { CountrySelect } from "./CountrySelect";
import { EditorForm, useEditorSave } from "./EditorForm";
import { ImageDrop } from "./ImageDrop";
import { useImageLedger } from "./imageLedger";
import { initialPlayerFields, playerSaveFields, type PlayerFields, type PlayerPrefill } from "./playerFields";
import { TeamSelect } from "./TeamSelect";

export type { PlayerFields, PlayerPrefill };

export interface PlayerEditorProps {
  player: Player | null;
  onSave: (fields: PlayerFields) => Promise<void>;
  onCancel: () => void;
  prefill?: PlayerPrefill;
}

/** The modal form of one player; its owner writes the fields it hands over and then closes it. */
export function PlayerEditor({ player, onSave, onCancel, prefill }: PlayerEditorProps) {
  const { t } = useTranslation("players");
  const [form, setForm] = useState(() => initialPlayerFields(player, prefill));
  const [teams, setTeams] = useState<Team[]>([]);
  const { saving, error, setError, run } = useEditorSave();
  const images = useImageLedger([player?.avatar]);
  const set = <K extends keyof PlayerFields>(key: K, value: PlayerFields[K]) => setForm((f) => ({ ...f, [key]: value }));

  useEffect(() => {
    let live = true;
    listTeams().then(
      (list) => live && setTeams(list),
      () => live && setTeams([]),
    );
    return () => {
      live = false;
    };
  }, []);

  const submit = async () => {
    if (!form.nickname.trim()) {
      setError(t("editor.errors.nicknameRequired"));
      return;
    }
    const fields = playerSaveFields(form);
    if (await run(() => onSave(fields))) void images.saved([fields.avatar]);
  };

  const cancel = () => {
    void images.cancelled();
    onCancel();
  };

  return (
    <EditorForm
      title={player ? t("editor.editTitle") : t("editor.newTitle")}
      closeLabel={t("editor.close")}
      cancelLabel={t("editor.submit.cancel")}
      submitLabel={player ? t("editor.submit.save") : t("editor.submit.create")}
      savingLabel={t("editor.submit.saving")}
      saving={saving}
      error={error}
      onCancel={cancel}
      onSubmit={() => void submit()}
      initialFocus={() => document.getElementById("nickname")}
    >
      <div className="editor-top">
        <div className="editor-avatar-col">
          <span className="editor-field-label">{t("editor.avatar")}</span>
          <ImageDrop
            value={form.avatar}
            kind="avatar"
            onChange={(ref) => {
              images.noteUpload(ref);
              set("avatar", ref);
            }}
          />
        </div>
        <div className="editor-top-fields">
          <label className="editor-field" htmlFor="nickname">
            <span className="editor-field-label">{t("editor.nickname")}</span>
            <input id="nickname" className="editor-input" placeholder="br1ar" required value={form.nickname} onChange={(e) => set("nickname", e.target.value)} />
          </label>
          <label className="editor-field" htmlFor="realName">
            <span className="editor-field-label">{t("editor.realName")}</span>
            <input id="realName" className="editor-input" placeholder="Ivo Stellmark" value={form.realName} onChange={(e) => set("realName", e.target.value)} />
          </label>
        </div>
      </div>
      <div className="editor-field">
        <span className="editor-field-label">{t("editor.country")}</span>
        <CountrySelect value={form.country} onChange={(c) => set("country", c)} />
      </div>
      <label className="editor-field" htmlFor="steamId">
        <span className="editor-field-label">{t("editor.steamId")}</span>
        <input id="steamId" className="editor-input" placeholder="76561199482017365" inputMode="numeric" value={form.steamId} onChange={(e) => set("steamId", e.target.value)} />
      </label>
      <div className="editor-field">
        <span className="editor-field-label">{t("editor.team")}</span>
        <TeamSelect value={form.teamId} teams={teams} onChange={(id) => set("teamId", id)} />
      </div>
      <label className="editor-field" htmlFor="extra">
        <span className="editor-field-label">{t("editor.extra")}</span>
        <textarea id="extra" className="editor-input editor-textarea" rows={3} placeholder={t("editor.extraPlaceholder")} value={form.extra} onChange={(e) => set("extra", e.target.value)} />
      </label>
    </EditorForm>
  );
}
