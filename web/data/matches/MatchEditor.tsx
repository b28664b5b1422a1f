import { useCallback, useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowLeftRight } from "lucide-react";
import { Select } from "../../ui/Select";
import { DEFAULT_ACTIVE_MAPS, getSettings } from "../../core/settings";
import type { Match } from "../../core/db/matches";
import { listTeams, type Team } from "../../core/db/teams";
import { listTournaments, type Tournament } from "../../core/db/tournaments";
import { DatePicker } from "../widgets/DatePicker";
import { EditorField, EditorNotesField } from "../widgets/EditorFields";
import { EditorForm, useEditorSave, useFields } from "../widgets/EditorForm";
import { TeamSelect } from "../widgets/TeamSelect";
import {
  initialMatchFields,
  joinSchedule,
  MATCH_FORMATS,
  reverseTeams,
  seriesMax,
  splitSchedule,
  teamsError,
  type MatchFields,
  type Schedule,
} from "./editor.rules";
import { SeriesScoreStepper } from "./SeriesScoreStepper";
import { TimeInput } from "./TimeInput";
import { VetoEditor } from "./VetoEditor";
import "./matches.css";
import { saidText } from "../../core/failures";

export interface MatchEditorProps {
  match: Match | null;
  onSave: (fields: MatchFields) => Promise<void>;
  onCancel: () => void;
}

/** The map pool of the settings: the stored active maps, or the default pool when there are none. */
export function mapPool(activeMaps: unknown): readonly string[] {
  return Array.isArray(activeMaps) && activeMaps.length > 0 ? (activeMaps as string[]) : DEFAULT_ACTIVE_MAPS;
}

/**
 * The modal form of one match; its owner writes the fields it hands over and then closes it. A key
 * typed into Extra draws that field again and nothing else: the veto rows, the pickers and the
 * steppers are memoised and handed setters that stay the same.
 */
export function MatchEditor({ match, onSave, onCancel }: MatchEditorProps) {
  const { t } = useTranslation("matches");
  const { form, set, setter, setForm } = useFields(() => initialMatchFields(match));
  const [schedule, setSchedule] = useState<Schedule>(() => splitSchedule(match?.scheduledAt ?? null));
  const [teams, setTeams] = useState<Team[]>([]);
  const [tournaments, setTournaments] = useState<Tournament[]>([]);
  const [maps, setMaps] = useState<readonly string[]>(DEFAULT_ACTIVE_MAPS);
  const { saving, error, setError, run } = useEditorSave();

  useEffect(() => {
    let live = true;
    // A failed read is left to the page's error hook: the pickers stay empty.
    void Promise.all([listTeams(), listTournaments(), getSettings()]).then(([tm, tr, s]) => {
      if (!live) return;
      setTeams(tm);
      setTournaments(tr);
      setMaps(mapPool(s.activeMaps));
    });
    return () => {
      live = false;
    };
  }, []);

  const submit = async () => {
    const bad = teamsError(form, match);
    if (bad) {
      setError(saidText("matches", `editor.errors.${bad}`));
      return;
    }
    const fields = { ...form, scheduledAt: joinSchedule(schedule) };
    await run(() => onSave(fields));
  };

  const teamA = teams.find((tm) => tm.id === form.teamAId) ?? null;
  const teamB = teams.find((tm) => tm.id === form.teamBId) ?? null;
  const max = seriesMax(form.format);
  const none = t("editor.tournamentNone");
  const tournamentOptions = useMemo(
    () => [{ value: "", label: none }, ...tournaments.map((tr) => ({ value: tr.id, label: tr.name }))],
    [tournaments, none],
  );
  const pickTeamA = useCallback((id: string | null) => set("teamAId", id ?? ""), [set]);
  const pickTeamB = useCallback((id: string | null) => set("teamBId", id ?? ""), [set]);
  const pickTournament = useCallback((id: string) => set("tournamentId", id || null), [set]);
  const pickDay = useCallback((day: number | null) => setSchedule((s) => ({ ...s, day })), []);
  const pickTime = useCallback(
    (hours: number | null, minutes: number | null) => setSchedule((s) => ({ ...s, hours, minutes })),
    [],
  );

  const teamCol = (key: "teamAId" | "teamBId", label: string) => (
    <EditorField caption={label} className="match-team-col">
      <TeamSelect value={form[key] || null} teams={teams} onChange={key === "teamAId" ? pickTeamA : pickTeamB} />
    </EditorField>
  );
  const scoreCol = (key: "scoreA" | "scoreB") => (
    <EditorField caption={"\u00a0"} className="match-score-col">
      <SeriesScoreStepper value={form[key]} max={max} onChange={setter(key)} />
    </EditorField>
  );

  return (
    <EditorForm
      ns="matches"
      existing={!!match}
      saving={saving}
      error={error}
      onCancel={onCancel}
      onSubmit={() => void submit()}
      className="match-editor"
    >
      <div className="match-vs-row">
        {teamCol("teamAId", t("editor.teamA"))}
        {scoreCol("scoreA")}
        <button
          type="button"
          className="match-vs"
          aria-label={t("editor.reverseTeams")}
          title={t("editor.reverseTeams")}
          onClick={() => setForm(reverseTeams)}
        >
          <ArrowLeftRight size={14} />
        </button>
        {scoreCol("scoreB")}
        {teamCol("teamBId", t("editor.teamB"))}
      </div>
      <div className="match-format-tournament-row">
        <EditorField caption={t("editor.format")}>
          <div className="match-format" role="group" aria-label={t("editor.format")}>
            {MATCH_FORMATS.map((f) => (
              <button
                key={f.value}
                type="button"
                className={["match-format-btn", form.format === f.value && "active"].filter(Boolean).join(" ")}
                aria-pressed={form.format === f.value}
                onClick={() => set("format", f.value)}
              >
                {f.label}
              </button>
            ))}
          </div>
        </EditorField>
        <EditorField caption={t("editor.tournament")}>
          <Select
            value={form.tournamentId ?? ""}
            placeholder={none}
            options={tournamentOptions}
            onChange={pickTournament}
          />
        </EditorField>
      </div>
      <EditorField caption={t("editor.scheduled")}>
        <div className="match-schedule">
          <div className="match-schedule-date">
            <DatePicker value={schedule.day} onChange={pickDay} />
          </div>
          <TimeInput hours={schedule.hours} minutes={schedule.minutes} onChange={pickTime} />
        </div>
      </EditorField>
      <div className="match-vetos-section">
        <span className="editor-field-label">
          {t("editor.vetos")} · {form.format.toUpperCase()}
        </span>
        <VetoEditor vetos={form.vetos} teamA={teamA} teamB={teamB} availableMaps={maps} onChange={setter("vetos")} />
      </div>
      <EditorNotesField
        id="match-extra"
        caption={t("editor.extra")}
        placeholder={t("editor.extraPlaceholder")}
        rows={2}
        value={form.extra}
        onChange={setter("extra")}
      />
    </EditorForm>
  );
}
