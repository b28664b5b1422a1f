import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { listTeams, type Team } from "../../core/db/teams";
import type { Player } from "../../core/db/players";
import { CountrySelect } from "./CountrySelect";
import { EditorField, EditorImageField, EditorNotesField, EditorTextField, EditorTop } from "./EditorFields";
import { EditorForm, useEditorSave, useFields } from "./EditorForm";
import { useImageLedger } from "./imageLedger";
import { initialPlayerFields, playerSaveFields, type PlayerFields, type PlayerPrefill } from "./playerFields";
import { TeamSelect } from "./TeamSelect";
import { saidText } from "../../core/failures";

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
  const { form, set } = useFields(() => initialPlayerFields(player, prefill));
  const [teams, setTeams] = useState<Team[]>([]);
  const { saving, error, setError, run } = useEditorSave();
  const images = useImageLedger([player?.avatar]);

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
      setError(saidText("players", "editor.errors.nicknameRequired"));
      return;
    }
    const fields = playerSaveFields(form);
    if (await run(() => onSave(fields))) void images.saved([fields.avatar]);
  };

  return (
    <EditorForm
      ns="players"
      existing={!!player}
      saving={saving}
      error={error}
      onCancel={onCancel}
      images={images}
      onSubmit={() => void submit()}
      initialFocus={() => document.getElementById("nickname")}
    >
      <EditorTop
        images={
          <EditorImageField
            caption={t("editor.avatar")}
            className="editor-avatar-col"
            ledger={images}
            value={form.avatar}
            kind="avatar"
            onChange={(ref) => set("avatar", ref)}
          />
        }
      >
        <EditorTextField
          id="nickname"
          caption={t("editor.nickname")}
          placeholder="br1ar"
          required
          value={form.nickname}
          onChange={(v) => set("nickname", v)}
        />
        <EditorTextField
          id="realName"
          caption={t("editor.realName")}
          placeholder="Ivo Stellmark"
          value={form.realName}
          onChange={(v) => set("realName", v)}
        />
      </EditorTop>
      <EditorField caption={t("editor.country")}>
        <CountrySelect value={form.country} onChange={(c) => set("country", c)} />
      </EditorField>
      <EditorTextField
        id="steamId"
        caption={t("editor.steamId")}
        placeholder="76561199482017365"
        inputMode="numeric"
        value={form.steamId}
        onChange={(v) => set("steamId", v)}
      />
      <EditorField caption={t("editor.team")}>
        <TeamSelect value={form.teamId} teams={teams} onChange={(id) => set("teamId", id)} />
      </EditorField>
      <EditorNotesField
        id="extra"
        caption={t("editor.extra")}
        placeholder={t("editor.extraPlaceholder")}
        value={form.extra}
        onChange={(v) => set("extra", v)}
      />
    </EditorForm>
  );
}
