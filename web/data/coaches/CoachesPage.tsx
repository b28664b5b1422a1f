import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { Pencil, Plus, Trash2 } from "lucide-react";
import { PageHeader } from "../../app/ui/PageHeader";
import { SearchBox } from "../../app/ui/SearchBox";
import { Button } from "../../app/ui/Button";
import { errStr } from "../../app/errText";
import { createCoach, deleteCoach, updateCoach, type Coach } from "../db/coaches";
import { rostersChanged, useCoaches } from "../queries";
import { entranceDelay } from "../entrance";
import { CoachEditor, type CoachFields } from "./CoachEditor";
import { coachLabel, filterCoaches } from "./coaches.rules";
import "./coaches.css";

export function CoachesPage() {
  const { t } = useTranslation("coaches");
  const coaches = useCoaches();
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<"new" | Coach | null>(null);
  const list = coaches.data ?? [];
  const shown = useMemo(() => filterCoaches(list, query), [list, query]);

  const save = async (fields: CoachFields) => {
    if (editing === "new") await createCoach(fields);
    else if (editing) await updateCoach(editing.id, fields);
    setEditing(null);
    void rostersChanged();
  };

  const remove = async (c: Coach) => {
    if (!window.confirm(t("confirm.delete", { name: coachLabel(c) }))) return;
    await deleteCoach(c.id);
    void rostersChanged();
  };

  return (
    <div className="coaches">
      <PageHeader
        title={t("title")}
        subtitle={t("subtitle")}
        right={
          <>
            <SearchBox value={query} onChange={setQuery} placeholder={t("searchPlaceholder")} width={220} showShortcut={false} />
            <Button variant="primary" size="sm" icon={<Plus size={13} />} onClick={() => setEditing("new")}>
              {t("newCoach")}
            </Button>
          </>
        }
      />
      <div className="coaches-body">
        {coaches.error && <div className="coaches-error">{errStr(coaches.error)}</div>}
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
              <div key={c.id} className="coaches-row" style={{ animationDelay: entranceDelay(i) }}>
                <span className="coaches-name">{c.name || "—"}</span>
                <code className="coaches-steamid">{c.steamId}</code>
                <span className="coaches-actions">
                  <button type="button" className="coaches-icon-btn" aria-label={t("actions.edit")} title={t("actions.edit")} onClick={() => setEditing(c)}>
                    <Pencil size={13} />
                  </button>
                  <button
                    type="button"
                    className="coaches-icon-btn coaches-icon-btn-danger"
                    aria-label={t("actions.delete")}
                    title={t("actions.delete")}
                    onClick={() => void remove(c)}
                  >
                    <Trash2 size={13} />
                  </button>
                </span>
              </div>
            ))}
          </div>
        )}
      </div>
      {editing && <CoachEditor coach={editing === "new" ? null : editing} onCancel={() => setEditing(null)} onSave={save} />}
    </div>
  );
}
