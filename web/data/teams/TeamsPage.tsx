import { useCallback, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { confirmAction } from "../../core/confirmDialog";
import { User } from "lucide-react";
import { failureText, saidText, useSay, type Said } from "../../core/failures";
import { createTeam, deleteTeam, updateTeam, type Team } from "../../core/db/teams";
import { listMatches } from "../../core/db/matches";
import type { Player } from "../../core/db/players";
import { listTournaments } from "../../core/db/tournaments";
import { useSettings } from "../../core/query/settings";
import { rostersChanged, useMatches, usePlayers, useTeams } from "../../core/query/tables";
import { entranceStyle, useFirstScreenful } from "../../ui/entrance";
import { Flag } from "../widgets/Flag";
import { RowActions } from "../widgets/RowActions";
import { ScreenHeader } from "../widgets/ScreenHeader";
import { filterTeams } from "../widgets/teamSearch";
import { useImageUrls } from "../widgets/imageUrls";
import { TeamEditor } from "./TeamEditor";
import { colorBar, logoFallback, rostersByTeam, teamUsage, tournamentHolding, type TeamFields } from "./teams.rules";
import "./teams.css";

const teamLogo = (t: Team) => t.logo;
const playerAvatar = (p: Player) => p.avatar;

export function TeamsPage() {
  const { t } = useTranslation("teams");
  const say = useSay();
  const teams = useTeams();
  const players = usePlayers();
  const matches = useMatches();
  const settings = useSettings();
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<"new" | Team | null>(null);
  // Why the last delete was refused, shown at the card it was asked on until the next one.
  const [refused, setRefused] = useState<{ teamId: string; said: Said } | null>(null);
  // The refusal comes into view where the operator clicked, on a card low in a scrolled list too.
  const showRefusal = useCallback((el: HTMLDivElement | null) => el?.scrollIntoView?.({ block: "nearest" }), []);

  const list = useMemo(() => teams.data ?? [], [teams.data]);
  const shown = useMemo(() => filterTeams(list, query), [list, query]);
  const cards = useFirstScreenful(shown);
  const rosters = useMemo(() => rostersByTeam(players.data ?? []), [players.data]);
  // Until the players are read no roster is known: a card says nothing of it rather than "0".
  const rostersKnown = players.data !== undefined;
  const logos = useImageUrls(teams.data, teamLogo);
  const avatars = useImageUrls(players.data, playerAvatar);
  const failure = teams.error ?? players.error;

  const save = async (fields: TeamFields) => {
    if (editing === "new") await createTeam(fields);
    else if (editing) await updateTeam(editing.id, fields);
    setEditing(null);
    void rostersChanged();
  };

  const remove = async (team: Team) => {
    // Counted from loaded lists: a click that comes before them waits for them.
    const playerList = players.data ?? (await players.refetch()).data ?? [];
    const matchList = matches.data ?? (await matches.refetch()).data ?? [];
    const active = (settings.data ?? (await settings.refetch()).data)?.activeMatchId;
    setRefused(null);
    const playing = tournamentHolding(team.id, await listTournaments(), await listMatches());
    if (playing) {
      setRefused({
        teamId: team.id,
        said: saidText("teams", "confirm.inTournament", { name: team.name, tournament: playing.name }),
      });
      return;
    }
    const use = teamUsage(team.id, playerList, matchList, active);
    const lines = [t("confirm.delete", { name: team.name })];
    if (use.players + use.matches > 0) lines.push(t("confirm.usage", { players: use.players, matches: use.matches }));
    if (use.activeMatchId) {
      const m = matchList.find((x) => x.id === use.activeMatchId)!;
      const name = (id: string) => list.find((x) => x.id === id)?.name ?? "?";
      lines.push(t("confirm.active", { a: name(m.teamAId), b: name(m.teamBId) }));
    }
    if (!(await confirmAction(lines.join("\n\n"), t("confirm.title")))) return;
    await deleteTeam(team.id);
    void rostersChanged();
  };

  return (
    <div className="teams">
      <ScreenHeader ns="teams" newKey="newTeam" query={query} onQuery={setQuery} onNew={() => setEditing("new")} />
      <div className="teams-body">
        {failure && <div className="teams-error">{failureText(failure)}</div>}
        {teams.isPending && list.length === 0 ? (
          <div className="teams-empty">{t("empty.loading")}</div>
        ) : shown.length === 0 ? (
          <div className="teams-empty">{list.length === 0 ? t("empty.none") : t("empty.noFilter")}</div>
        ) : (
          <div className="teams-grid">
            {cards.map((team, i) => {
              const logo = logos.get(team.id);
              const roster = rosters.get(team.id) ?? [];
              return (
                <div key={team.id} className="team-card" style={entranceStyle(i)}>
                  <div className="team-card-bar" style={{ background: colorBar(team) }} />
                  <div className="team-card-body">
                    <div
                      className={["team-card-logo", logo && "team-card-logo-img"].filter(Boolean).join(" ")}
                      style={logo ? undefined : { background: team.color }}
                    >
                      {logo ? (
                        <img src={logo} alt={team.name} />
                      ) : (
                        <span className="team-card-logo-fallback">{logoFallback(team)}</span>
                      )}
                    </div>
                    <div className="team-card-info">
                      <div className="team-card-name-row">
                        <h3>{team.name}</h3>
                        {team.country && <Flag code={team.country} size={16} />}
                      </div>
                      {team.tag && <div className="team-card-tag">{team.tag}</div>}
                    </div>
                    <div className="team-card-actions">
                      <RowActions
                        prefix="team-card"
                        editLabel={t("actions.edit")}
                        deleteLabel={t("actions.delete")}
                        onEdit={() => setEditing(team)}
                        onDelete={() => void remove(team)}
                      />
                    </div>
                  </div>
                  {refused?.teamId === team.id && (
                    <div className="team-card-refusal" role="alert" ref={showRefusal}>
                      {say(refused.said)}
                    </div>
                  )}
                  <div className="team-card-players">
                    <div className="team-card-players-head">
                      {t("roster.label")}
                      {rostersKnown && (
                        <>
                          {" "}
                          <span className="team-card-players-count">{roster.length}</span>
                        </>
                      )}
                    </div>
                    {!rostersKnown ? null : roster.length === 0 ? (
                      <div className="team-card-players-empty">{t("roster.empty")}</div>
                    ) : (
                      <ul className="team-card-roster">
                        {roster.map((p) => {
                          const av = avatars.get(p.id);
                          return (
                            <li key={p.id} className="team-card-player">
                              <span className="team-card-player-av">
                                {av ? <img src={av} alt="" /> : <User size={12} />}
                              </span>
                              <span className="team-card-player-nick">{p.nickname}</span>
                              {p.country && <Flag code={p.country} size={12} />}
                            </li>
                          );
                        })}
                      </ul>
                    )}
                  </div>
                </div>
              );
            })}
          </div>
        )}
      </div>
      {editing && (
        <TeamEditor team={editing === "new" ? null : editing} onSave={save} onCancel={() => setEditing(null)} />
      )}
    </div>
  );
}
