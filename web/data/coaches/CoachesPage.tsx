import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmAction } from "../../core/confirmDialog";
import { failureText } from "../../core/failures";
import { coachWithSteamId, createCoach, deleteCoach, updateCoach, type Coach } from "../../core/db/coaches";
import { refuseTakenSteamId } from "../widgets/steamIdTaken";
import { rostersChanged, useCoaches } from "../../core/query/tables";
import { entranceStyle } from "../../ui/entrance";
import { RowActions } from "../widgets/RowActions";
import { ScreenHeader } from "../widgets/ScreenHeader";
import { CoachEditor, type CoachFields } from "./CoachEditor";
import { coachLabel, filterCoaches } from "./coaches.rules";
import "./coaches.css";

export function CoachesPage() {
  const { t } = useTranslation("coaches");
  const coaches = useCoaches();
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<"new" | Coach | null>(null);
  const list = useMemo(() => coaches.data ?? [], [coaches.data]);
  const shown = useMemo(() => filterCoaches(list, query), [list, query]);

  const save = async (fields: CoachFields) => {
    await refuseTakenSteamId(fields.steamId, editing === "new" ? null : editing, coachWithSteamId);
    if (editing === "new") await createCoach(fields);
    else if (editing) await updateCoach(editing.id, fields);
    setEditing(null);
    void rostersChanged();
  };

  const remove = async (c: Coach) => {
    if (!(await confirmAction(t("confirm.delete", { name: coachLabel(c) })))) return;
    await deleteCoach(c.id);
    void rostersChanged();
  };

  return (
    <div className="coaches">
      <ScreenHeader ns="coaches" newKey="newCoach" query={query} onQuery={setQuery} onNew={() => setEditing("new")} />
      <div className="coaches-body">
        {coaches.error && <div className="coaches-error">{failureText(coaches.error)}</div>}
        {coaches.isPending && list.length === 0 ? (
          <div className="coaches-empty">{t("empty.loading")}</div>
        ) : list.length === 0 ? (
          <div className="coaches-empty">{t("empty.none")}</div>
        ) : shown.length === 0 ? (
          <div className="coaches-empty">{t("empty.noFilter")}</div>
        ) : (
          <div className="coaches-table">
            <div className="coaches-thead">
              <span>{t("table.name")}</span>
              <span>{t("table.steamId")}</span>
              <span className="coaches-actions-head">{t("table.actions")}</span>
            </div>
            {shown.map((c, i) => (
              <div key={c.id} className="coaches-row" style={entranceStyle(i)}>
                <span className="coaches-name">{c.name || "—"}</span>
                <code className="coaches-steamid">{c.steamId}</code>
                <span className="coaches-actions">
                  <RowActions
                    prefix="coaches"
                    editLabel={t("actions.edit")}
                    deleteLabel={t("actions.delete")}
                    onEdit={() => setEditing(c)}
                    onDelete={() => void remove(c)}
                  />
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
      {editing && (
        <CoachEditor coach={editing === "new" ? null : editing} onCancel={() => setEditing(null)} onSave={save} />
      )}
    </div>
  );
}
