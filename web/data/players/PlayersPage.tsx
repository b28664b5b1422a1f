import { useCallback, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmAction } from "../../core/confirmDialog";
import { failureText } from "../../core/failures";
import { createPlayer, deletePlayer, playerWithSteamId, updatePlayer, type Player } from "../../core/db/players";
import { refuseTakenSteamId } from "../widgets/steamIdTaken";
import { rostersChanged, usePlayersReadAfter, useTeamsReadAfter } from "../../core/query/tables";
import { ENTRANCE_MS, useTopOnChange, useWindowedRows } from "../../ui/windowedRows";
import { holdEntranceUntilDrawn } from "../../ui/entrance";
import { PlayerEditor, type PlayerFields } from "../widgets/PlayerEditor";
import { useImageUrls } from "../widgets/imageUrls";
import { playerSearch, teamsById } from "./players.rules";
import { PlayerRow } from "./PlayerRow";
import { ScreenHeader } from "../widgets/ScreenHeader";
import "./players.css";

const ROW_HEIGHT = 65;
// Rows drawn beyond the view: each keystroke of a search draws its rows anew, and a row is
// costly to lay out here, while a wheel step scrolls less than this.
const OVERSCAN = 4;
const playerAvatar = (p: Player) => p.avatar;

export function PlayersPage() {
  const { t } = useTranslation("players");
  // Shown from the cache at once, read again once the rows have entered.
  const players = usePlayersReadAfter(ENTRANCE_MS);
  const teams = useTeamsReadAfter(ENTRANCE_MS);
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<"new" | Player | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const rowsRef = useRef<HTMLDivElement>(null);

  const list = useMemo(() => players.data ?? [], [players.data]);
  const byId = useMemo(() => teamsById(teams.data ?? []), [teams.data]);
  const search = useMemo(() => playerSearch(list, byId), [list, byId]);
  const shown = useMemo(() => search(query), [search, query]);
  useTopOnChange(bodyRef, query);
  const failure = players.error ?? teams.error;

  const rows = useWindowedRows({
    count: shown.length,
    rowHeight: ROW_HEIGHT,
    bodyRef,
    rowsRef,
    keyOf: (i) => shown[i]?.id ?? String(i),
    loaded: players.data !== undefined,
    overscan: OVERSCAN,
  });

  // Only the rows drawn ask for their images: a long list's first rows wait for nothing else.
  const items = rows.items;
  const drawnKey = items.map((item) => `${shown[item.index]?.id}:${shown[item.index]?.updatedAt}`).join(",");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the key says when the drawn rows change
  const drawn = useMemo(() => items.flatMap((item) => shown[item.index] ?? []), [drawnKey]);
  const avatars = useImageUrls(drawn, playerAvatar);

  const save = async (fields: PlayerFields) => {
    await refuseTakenSteamId(fields.steamId, editing === "new" ? null : editing, playerWithSteamId);
    if (editing === "new") await createPlayer(fields);
    else if (editing) await updatePlayer(editing.id, fields);
    setEditing(null);
    void rostersChanged();
  };

  const remove = useCallback(
    async (p: Player) => {
      if (!(await confirmAction(t("confirm.delete", { nickname: p.nickname })))) return;
      await deletePlayer(p.id);
      void rostersChanged();
    },
    [t],
  );

  const loading = players.isPending;
  return (
    <div className="players">
      <ScreenHeader ns="players" newKey="newPlayer" query={query} onQuery={setQuery} onNew={() => setEditing("new")} />
      <div className="players-body" ref={bodyRef}>
        {failure && <div className="players-error">{failureText(failure)}</div>}
        {loading && list.length === 0 ? (
          <div className="players-empty">{t("empty.loading")}</div>
        ) : shown.length === 0 ? (
          <div className="players-empty">{list.length === 0 ? t("empty.none") : t("empty.noFilter")}</div>
        ) : (
          <div className="players-table" ref={holdEntranceUntilDrawn}>
            <div className="players-thead">
              <span />
              <span>{t("table.nickname")}</span>
              <span>{t("table.realName")}</span>
              <span>{t("table.country")}</span>
              <span>{t("table.steamId")}</span>
              <span>{t("table.team")}</span>
              <span className="players-actions-head">{t("table.actions")}</span>
            </div>
            <div className="players-rows" ref={rowsRef} style={{ height: rows.height }}>
              {items.map((item) => {
                const p = shown[item.index];
                if (!p) return null;
                return (
                  <PlayerRow
                    key={p.id}
                    player={p}
                    team={p.teamId ? byId.get(p.teamId) : undefined}
                    avatar={avatars.get(p.id)}
                    top={rows.top(item)}
                    delay={rows.delay(item.index)}
                    onEdit={setEditing}
                    onDelete={remove}
                  />
                );
              })}
            </div>
          </div>
        )}
      </div>
      {editing && (
        <PlayerEditor player={editing === "new" ? null : editing} onSave={save} onCancel={() => setEditing(null)} />
      )}
    </div>
  );
}
