import { memo, useCallback, useMemo } from "react";
import { useTranslation } from "react-i18next";
import { ColorPicker } from "../../ui/ColorPicker";
import type { Team } from "../../core/db/teams";
import type { Tournament } from "../../core/db/tournaments";
import { useTeams } from "../../core/query/tables";
import { CountrySelect } from "../widgets/CountrySelect";
import { DatePicker } from "../widgets/DatePicker";
import { EditorField, EditorImageField, EditorNotesField, EditorTextField, EditorTop } from "../widgets/EditorFields";
import { EditorForm, useEditorSave, useFields } from "../widgets/EditorForm";
import { useImageLedger } from "../widgets/imageLedger";
import { useImageUrls } from "../widgets/imageUrls";
import { withPrimaryColor } from "../teams/teams.rules";
import {
  initialTournamentFields,
  SHORT_CODE_MAX,
  teamInitials,
  toggleTeam,
  tournamentSaveFields,
  typedShortCode,
  validateTournament,
  type TournamentFields,
  markInk,
} from "./tournaments.rules";
import { saidText } from "../../core/failures";
import { colorClass } from "../../ui/colorClass";

export interface TournamentEditorProps {
  tournament: Tournament | null;
  onSave: (fields: TournamentFields) => Promise<void>;
  onCancel: () => void;
}

const logoOf = (team: Team) => team.logo;
const NO_TEAMS: Team[] = [];

/**
 * The roster of the tournament: a tile per team, its logo, in the roster or not. Memoised: a key
 * typed into a field of the editor leaves the tiles undrawn.
 */
const TournamentTeams = memo(function TournamentTeams({
  teamIds,
  onToggle,
}: {
  teamIds: readonly string[];
  onToggle: (teamId: string) => void;
}) {
  const { t } = useTranslation("tournaments");
  const teamsQuery = useTeams();
  const teams = teamsQuery.data ?? NO_TEAMS;
  const teamLogos = useImageUrls(teamsQuery.data, logoOf);
  const chosen = useMemo(() => new Set(teamIds), [teamIds]);
  const chosenKnown = teams.filter((team) => chosen.has(team.id)).length;
  return (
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
                className={`${isIn ? "trn-team-tile in-roster" : "trn-team-tile"} ${colorClass(team.color)}`}
                title={isIn ? t("editor.tileRemove") : t("editor.tileAdd")}
                onClick={() => onToggle(team.id)}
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
                  <div className="trn-team-tile-check" style={{ color: markInk(team.color) }} aria-hidden="true">
                    ✓
                  </div>
                )}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
});

/**
 * The modal form of one tournament; its owner stores the values it hands over and then closes it.
 * A key typed into a field draws that field again and nothing else: every other part is memoised
 * and handed setters that stay the same, so a fast typist's keys never queue behind the roster.
 */
export function TournamentEditor({ tournament, onSave, onCancel }: TournamentEditorProps) {
  const { t } = useTranslation("tournaments");
  const { form, setter, setForm } = useFields(() => initialTournamentFields(tournament));
  const { saving, error, setError, run } = useEditorSave();
  const images = useImageLedger([tournament?.logo]);
  const setShortCode = useCallback((v: string) => setForm((f) => ({ ...f, shortCode: typedShortCode(v) })), [setForm]);
  const setColor = useCallback((c: string) => setForm((f) => withPrimaryColor(f, c)), [setForm]);
  const toggle = useCallback(
    (teamId: string) => setForm((f) => ({ ...f, teamIds: toggleTeam(f.teamIds, teamId) })),
    [setForm],
  );

  const submit = async () => {
    const problem = validateTournament(form);
    if (problem) {
      setError(saidText("tournaments", `editor.errors.${problem}`));
      return;
    }
    const fields = tournamentSaveFields(form);
    if (await run(() => onSave(fields))) void images.saved([fields.logo]);
  };

  const text = (key: "city" | "venue" | "organizer" | "prizePool", id: string, placeholder: string, mono = false) => (
    <EditorTextField
      id={id}
      caption={t(`editor.${key}`)}
      placeholder={placeholder}
      mono={mono}
      value={form[key]}
      onChange={setter(key)}
    />
  );

  return (
    <EditorForm
      ns="tournaments"
      existing={!!tournament}
      saving={saving}
      error={error}
      onCancel={onCancel}
      images={images}
      onSubmit={() => void submit()}
      className="tournament-editor"
      initialFocus={() => document.getElementById("trn-name")}
    >
      <EditorTop
        images={
          <EditorImageField
            caption={t("editor.logo")}
            ledger={images}
            value={form.logo}
            kind="logo"
            size={96}
            label={t("editor.drop")}
            onChange={setter("logo")}
          />
        }
      >
        <EditorTextField
          id="trn-name"
          caption={t("editor.name")}
          placeholder="Spring Masters 2026"
          required
          value={form.name}
          onChange={setter("name")}
        />
        <EditorTextField
          id="trn-short"
          caption={t("editor.shortCode")}
          placeholder="VXL S14"
          mono
          maxLength={SHORT_CODE_MAX}
          value={form.shortCode}
          onChange={setShortCode}
        />
      </EditorTop>
      <div className="editor-row-2">
        <EditorField caption={t("editor.startDate")}>
          <DatePicker value={form.startDate} onChange={setter("startDate")} />
        </EditorField>
        <EditorField caption={t("editor.endDate")}>
          <DatePicker value={form.endDate} onChange={setter("endDate")} />
        </EditorField>
      </div>
      <div className="editor-row-2">
        <EditorField caption={t("editor.country")}>
          <CountrySelect value={form.country} onChange={setter("country")} />
        </EditorField>
        <EditorField caption={t("editor.primaryColor")}>
          <ColorPicker value={form.color} onChange={setColor} />
        </EditorField>
      </div>
      <div className="editor-row-2">
        {text("city", "trn-city", t("editor.cityPlaceholder"))}
        {text("venue", "trn-venue", "Velmora Arena")}
      </div>
      <div className="editor-row-2">
        {text("organizer", "trn-org", t("editor.organizerPlaceholder"))}
        {text("prizePool", "trn-prize", t("editor.prizePoolPlaceholder"), true)}
      </div>
      <EditorNotesField
        id="trn-extra"
        caption={t("editor.extra")}
        placeholder={t("editor.extraPlaceholder")}
        value={form.extra}
        onChange={setter("extra")}
      />
      <TournamentTeams teamIds={form.teamIds} onToggle={toggle} />
    </EditorForm>
  );
}
