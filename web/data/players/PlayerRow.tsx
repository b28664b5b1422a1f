import { memo } from "react";
import { useTranslation } from "react-i18next";
import type { Player } from "../../core/db/players";
import type { Team } from "../../core/db/teams";
import { MaskIcon } from "../../ui/MaskIcon";
import { Flag } from "../widgets/Flag";
import { RowActions } from "../widgets/RowActions";
import { teamLabel } from "./players.rules";

export interface PlayerRowProps {
  player: Player;
  team: Pick<Team, "name" | "tag" | "color"> | undefined;
  avatar: string | undefined;
  /** Offset of the row in the list, px. */
  top: number;
  /** Entrance delay, or null once the list has entered. */
  delay: string | null;
  onEdit: (p: Player) => void;
  onDelete: (p: Player) => void;
}

/** One row of the players table; drawn again only when what it shows changes. */
export const PlayerRow = memo(function PlayerRow({
  player: p,
  team,
  avatar,
  top,
  delay,
  onEdit,
  onDelete,
}: PlayerRowProps) {
  const { t } = useTranslation("players");
  return (
    <div
      className={["players-row", delay !== null && "players-row-enter"].filter(Boolean).join(" ")}
      style={{ transform: `translateY(${top}px)`, animationDelay: delay ?? undefined }}
    >
      <span className="players-avatar">
        {avatar ? (
          <img src={avatar} alt={p.nickname} />
        ) : (
          <MaskIcon name="user" size={14} className="players-avatar-fallback" />
        )}
      </span>
      <span className="players-nick">{p.nickname}</span>
      <span className="players-mute">{p.realName || "—"}</span>
      {p.country ? (
        <span className="players-country">
          <Flag code={p.country} size={14} />
          <span className="players-mono">{p.country}</span>
        </span>
      ) : (
        <span className="players-mute">—</span>
      )}
      <span className="players-mono players-steam" title={p.steamId || undefined}>
        {p.steamId || "—"}
      </span>
      {team ? (
        <span className="players-team">
          <span className="players-team-color" style={{ background: team.color }} aria-hidden="true" />
          <span>{teamLabel(team)}</span>
        </span>
      ) : (
        <span className="players-mute">—</span>
      )}
      <span className="players-actions">
        <RowActions
          prefix="players"
          editLabel={t("actions.edit")}
          deleteLabel={t("actions.delete")}
          onEdit={() => onEdit(p)}
          onDelete={() => onDelete(p)}
        />
      </span>
    </div>
  );
});
