import { useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { ColorPicker } from "../../app/ui/ColorPicker";
import type { Team } from "../db/teams";
import type { Tournament } from "../db/tournaments";
import { useTeams } from "../queries";
import { CountrySelect } from "../widgets/CountrySelect";
import { DatePicker } from "../widgets/DatePicker";
import { EditorForm, useEditorSave } from "../widgets/EditorForm";
import { ImageDrop } from "../widgets/ImageDrop";
import { useImageLedger } from "../widgets/imageLedger";
import { useImageUrls } from "../widgets/imageUrls";
import { withPrimaryColor } from "../teams/teams.rules";
import {
  initialTournamentFields, SHORT_CODE_MAX, teamInitials, toggleTeam, tournamentSaveFields, typedShortCode, validateTournament,
  type TournamentFields,
} from "./tournaments.rules";

export interface TournamentEditorProps {
  tournament: Tournament | null;
  onSave: (fields: TournamentFields) => Promise<void>;
  onCancel: () => void;
}

/** A labelled field: a `label` bound to the input when it has an id, else a `div`. */
function EditorField({ caption, htmlFor, children }: { caption: string; htmlFor?: string; children: ReactNode }) {
  const body = (
    <>
      <span className="editor-field-label">{caption}</span>
      {children}
    </>
  );
  return htmlFor ? (
    <label className="editor-field" htmlFor={htmlFor}>
      {body}
    </label>
  ) : (
    <div className="editor-field">{body}</div>
  );
}

const logoOf = (team: Team) => team.logo;

/** The modal form of one tournament; its owner stores the values it hands over and then closes it. */
export function TournamentEditor({ tournament, onSave, onCancel }: TournamentEditorProps) {
  const { t } = useTranslation("tournaments");
  const [form, setForm] = useState(() => initialTournamentFields(tournament));
  const { saving, error, setError, run } = useEditorSave();
  const images = useImageLedger([tournament?.logo]);
  const teamsQuery = useTeams();
  const teams = teamsQuery.data ?? [];
  const teamLogos = useImageUrls(teamsQuery.data, logoOf);
  const set = <K extends keyof TournamentFields>(key: K, value: TournamentFields[K]) => setForm((f) => ({ ...f, [key]: value }));
  const chosen = useMemo(() => new Set(form.teamIds), [form.teamIds]);
  const chosenKnown = teams.filter((team) => chosen.has(team.id)).length;

  const submit = async () => {
    const problem = validateTournament(form);
    if (problem) {
      setError(t(`editor.errors.${problem}`));
      return;
    }
    const fields = tournamentSaveFields(form);
    if (await run(() => onSave(fields))) void images.saved([fields.logo]);
  };

  const cancel = () => {
    void images.cancelled();
    onCancel();
  };

  const input = (key: "city" | "venue" | "organizer" | "prizePool", id: string, placeholder: string, mono = false) => (
    <input
      id={id}
      className={mono ? "editor-input editor-input-mono" : "editor-input"}
      placeholder={placeholder}
      value={form[key]}
      onChange={(e) => set(key, e.target.value)}
    />
  );

  return (
    <EditorForm
      title={tournament ? t("editor.editTitle") : t("editor.newTitle")}
      closeLabel={t("editor.close")}
      cancelLabel={t("editor.submit.cancel")}
      submitLabel={tournament ? t("editor.submit.save") : t("editor.submit.create")}
      savingLabel={t("editor.submit.saving")}
      saving={saving}
      error={error}
      onCancel={cancel}
      onSubmit={() => void submit()}
      className="tournament-editor"
      initialFocus={() => document.getElementById("trn-name")}
    >
      <div className="trn-top">
        <div className="trn-logo-col">
          <span className="editor-field-label">{t("editor.logo")}</span>
          <ImageDrop
            value={form.logo}
            kind="logo"
            size={96}
            label={t("editor.drop")}
            onChange={(ref) => {
              images.noteUpload(ref);
              set("logo", ref);
            }}
          />
        </div>
        <div className="trn-name-col">
          <EditorField caption={t("editor.name")} htmlFor="trn-name">
            <input id="trn-name" className="editor-input" placeholder="Spring Masters 2026" required value={form.name} onChange={(e) => set("name", e.target.value)} />
          </EditorField>
          <EditorField caption={t("editor.shortCode")} htmlFor="trn-short">
            <input
              id="trn-short"
              className="editor-input editor-input-mono"
              placeholder="VXL S14"
              maxLength={SHORT_CODE_MAX}
              value={form.shortCode}
              onChange={(e) => set("shortCode", typedShortCode(e.target.value))}
            />
          </EditorField>
        </div>
      </div>
      <div className="trn-row-2">
        <EditorField caption={t("editor.startDate")}>
          <DatePicker value={form.startDate} onChange={(v) => set("startDate", v)} />
        </EditorField>
        <EditorField caption={t("editor.endDate")}>
          <DatePicker value={form.endDate} onChange={(v) => set("endDate", v)} />
        </EditorField>
      </div>
      <div className="trn-row-2">
        <EditorField caption={t("editor.country")}>
          <CountrySelect value={form.country} onChange={(c) => set("country", c)} />
        </EditorField>
        <EditorField caption={t("editor.primaryColor")}>
          <ColorPicker value={form.color} onChange={(c) => setForm((f) => withPrimaryColor(f, c))} />
        </EditorField>
      </div>
      <div className="trn-row-2">
        <EditorField caption={t("editor.city")} htmlFor="trn-city">
          {input("city", "trn-city", "Cologne")}
        </EditorField>
        <EditorField caption={t("editor.venue")} htmlFor="trn-venue">
          {input("venue", "trn-venue", "Velmora Arena")}
        </EditorField>
      </div>
      <div className="trn-row-2">
        <EditorField caption={t("editor.organizer")} htmlFor="trn-org">
          {input("organizer", "trn-org", "Organizer")}
        </EditorField>
        <EditorField caption={t("editor.prizePool")} htmlFor="trn-prize">
          {input("prizePool", "trn-prize", "$850,000", true)}
        </EditorField>
      </div>
      <EditorField caption={t("editor.extra")} htmlFor="trn-extra">
        <textarea id="trn-extra" className="editor-input editor-textarea" rows={3} placeholder={t("editor.extraPlaceholder")} value={form.extra} onChange={(e) => set("extra", e.target.value)} />
      </EditorField>
      <div className="trn-teams-section">
        <div className="trn-teams-head">
          <span className="editor-field-label">{t("editor.teams")}</span>
          <span className="trn-teams-count">
            {chosenKnown} / {teams.length}
          </span>
        </div>
        {teams.length === 0 ? (
          <div className="trn-teams-hint">{t("editor.teamsCreateFirst")}</div>
        ) : (
          <div className="trn-teams-grid">
            {teams.map((team) => {
              const isIn = chosen.has(team.id);
              const url = teamLogos.get(team.id);
              return (
                <button
                  key={team.id}
                  type="button"
                  className={isIn ? "trn-team-tile in-roster" : "trn-team-tile"}
                  style={{ ["--c" as string]: team.color }}
                  title={isIn ? t("editor.tileRemove") : t("editor.tileAdd")}
                  onClick={() => set("teamIds", toggleTeam(form.teamIds, team.id))}
                >
                  <div className="trn-team-tile-logo">{url ? <img src={url} alt={team.name} /> : teamInitials(team)}</div>
                  <div className="trn-team-tile-info">
                    <div className="trn-team-tile-name">{team.name}</div>
                    <div className="trn-team-tile-tag">
                      {team.tag}
                      {team.country && `${team.tag ? " · " : ""}${team.country}`}
                    </div>
                  </div>
                  {isIn && (
                    <div className="trn-team-tile-check" aria-hidden="true">
                      ✓
                    </div>
                  )}
                </button>
              );
            })}
          </div>
        )}
      </div>
    </EditorForm>
  );
}
