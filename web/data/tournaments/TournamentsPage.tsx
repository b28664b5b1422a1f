import { memo, useCallback, useMemo, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { confirmAction } from "../../core/confirmDialog";
import { Calendar, Crown, MapPin, Network, Trophy } from "lucide-react";
import { failureText } from "../../core/failures";
import { StatusBadge } from "../../ui/StatusBadge";
import type { Team } from "../../core/db/teams";
import { listMatches, type Match } from "../../core/db/matches";
import { createTournament, deleteTournament, updateTournament, type Tournament } from "../../core/db/tournaments";
import { matchKeys, shareRows, tournamentsChanged, useTeams, useTournaments } from "../../core/query/tables";
import { entranceStyle } from "../../ui/entrance";
import { Flag } from "../widgets/Flag";
import { RowActions } from "../widgets/RowActions";
import { ScreenHeader } from "../widgets/ScreenHeader";
import { useImageUrls } from "../widgets/imageUrls";
import { colorBar } from "../teams/teams.rules";
import { BracketDialog } from "./BracketDialog";
import { TournamentEditor } from "./TournamentEditor";
import {
  championOf,
  filterTournaments,
  formatDateRange,
  placeText,
  cardStatus,
  STATUS_TO_BADGE,
  teamInitials,
  teamStrip,
  tournamentInitials,
  tournamentUpdatePatch,
  type DateRangeWords,
  type TournamentFields,
} from "./tournaments.rules";
import "./tournaments.css";
import { colorClass } from "../../ui/colorClass";

const logoOf = (r: { logo: string | null }) => r.logo;
const NO_TEAMS: Team[] = [];

const WAVE_BACK = "M 0 60 Q 80 30 160 50 T 320 40 L 320 90 L 0 90 Z";
const WAVE_FRONT = "M 0 70 Q 80 50 160 65 T 320 55 L 320 90 L 0 90 Z";

/**
 * What a card shows of the matches: where its tournament stands and its champion. Each card
 * selects only its own from the matches list, so a result elsewhere redraws no card. A card the
 * bracket dialog covers follows no result (a change beneath the dialog would have the page behind
 * it laid out and painted again with each score) and catches up when the dialog closes.
 */
function useCardStanding(trn: Tournament, teams: readonly Team[], covered: boolean) {
  const select = useCallback(
    (matches: Match[]) => ({ status: cardStatus(trn, matches), championId: championOf(trn, matches) }),
    [trn],
  );
  const standing = useQuery({
    queryKey: matchKeys.list(),
    queryFn: listMatches,
    refetchOnMount: "always",
    staleTime: 0,
    select,
    structuralSharing: shareRows,
    subscribed: !covered,
  }).data;
  const champion = (standing?.championId && teams.find((x) => x.id === standing.championId)) || null;
  return { status: standing?.status ?? cardStatus(trn, []), champion };
}

const TournamentCard = memo(function TournamentCard({
  tournament: trn,
  index,
  logo,
  teams,
  teamLogos,
  words,
  covered,
  onBracket,
  onEdit,
  onDelete,
}: {
  tournament: Tournament;
  index: number;
  logo: string | undefined;
  teams: readonly Team[];
  teamLogos: Map<string, string>;
  words: DateRangeWords;
  /** Under the bracket dialog. */
  covered: boolean;
  onBracket: (trn: Tournament) => void;
  onEdit: (trn: Tournament) => void;
  onDelete: (trn: Tournament) => void;
}) {
  const { status, champion } = useCardStanding(trn, teams, covered);
  const { t } = useTranslation("tournaments");
  const place = placeText(trn);
  const strip = teamStrip(trn.teamIds, teams);
  return (
    <div className="trn-card" style={entranceStyle(index)}>
      <div className="trn-card-banner" style={{ background: colorBar(trn) }}>
        <svg className="trn-card-wave" viewBox="0 0 320 90" preserveAspectRatio="none" aria-hidden="true">
          <path d={WAVE_BACK} fill="rgba(255,255,255,.12)" />
          <path d={WAVE_FRONT} fill="rgba(255,255,255,.08)" />
        </svg>
      </div>
      <div className="trn-card-body">
        <div className="trn-card-head">
          <div
            className={["trn-card-logo", logo && "trn-card-logo-img"].filter(Boolean).join(" ")}
            style={logo ? undefined : { background: trn.color }}
          >
            {logo ? (
              <img src={logo} alt={trn.name} />
            ) : (
              <span className="trn-card-logo-fallback">{tournamentInitials(trn)}</span>
            )}
          </div>
          <div className="trn-card-info">
            <div className="trn-card-title-row">
              <h3 title={trn.name}>{trn.name}</h3>
              {trn.country && <Flag code={trn.country} size={16} />}
            </div>
            <div className="trn-card-meta">
              {trn.shortCode && <span className="trn-card-code">{trn.shortCode}</span>}
              {champion ? (
                <span className="trn-card-champion" title={t("card.champion", { name: champion.name })}>
                  <Crown size={11} />
                  <span className="trn-card-champion-name">{t("card.champion", { name: champion.name })}</span>
                </span>
              ) : (
                <StatusBadge status={STATUS_TO_BADGE[status]} />
              )}
            </div>
          </div>
          <div className="trn-card-actions">
            <button
              type="button"
              className="trn-card-icon-btn"
              aria-label={t("actions.bracket")}
              title={t("actions.bracket")}
              onClick={() => onBracket(trn)}
            >
              <Network size={13} />
            </button>
            <RowActions
              prefix="trn-card"
              editLabel={t("actions.edit")}
              deleteLabel={t("actions.delete")}
              onEdit={() => onEdit(trn)}
              onDelete={() => onDelete(trn)}
            />
          </div>
        </div>
        <div className="trn-card-stats">
          <div className="trn-stat">
            <Calendar size={11} className="trn-stat-icon" />
            <span className="trn-stat-value">{formatDateRange(trn.startDate, trn.endDate, words)}</span>
          </div>
          {place && (
            <div className="trn-stat">
              <MapPin size={11} className="trn-stat-icon" />
              <span className="trn-stat-value" title={place.title}>
                {place.main}
                {place.sub && <span className="trn-stat-sub">, {place.sub}</span>}
              </span>
            </div>
          )}
          {trn.prizePool && (
            <div className="trn-stat">
              <Trophy size={11} className="trn-stat-icon" />
              <span className="trn-stat-value trn-stat-mono">{trn.prizePool}</span>
            </div>
          )}
          {trn.organizer && <div className="trn-stat trn-stat-organizer">{trn.organizer}</div>}
        </div>
        {trn.teamIds.length > 0 && (
          <div className="trn-card-teams">
            {strip.tiles.map((team) => {
              const url = teamLogos.get(team.id);
              return (
                <div key={team.id} className={`trn-card-team ${colorClass(team.color)}`} title={team.name}>
                  {url ? <img src={url} alt={team.name} /> : teamInitials(team)}
                </div>
              );
            })}
            {strip.more > 0 && (
              <div className="trn-card-team trn-card-team-more" title={t("card.moreTeams", { count: strip.more })}>
                +{strip.more}
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
});

export function TournamentsPage() {
  const { t } = useTranslation("tournaments");
  const [query, setQuery] = useState("");
  const [editing, setEditing] = useState<"new" | Tournament | null>(null);
  const [bracketOf, setBracketOf] = useState<Tournament | null>(null);
  // Beneath the bracket dialog the page follows none of its writes (each would have the page laid
  // out and painted again with the dialog's card); it reads them when the dialog closes.
  const covered = bracketOf !== null;
  const tournaments = useTournaments({ follows: !covered });
  const teams = useTeams({ follows: !covered });

  const list = useMemo(() => tournaments.data ?? [], [tournaments.data]);
  const shown = useMemo(() => filterTournaments(list, query), [list, query]);
  const logos = useImageUrls(tournaments.data, logoOf);
  const teamLogos = useImageUrls(teams.data, logoOf);
  const failure = tournaments.error ?? teams.error;
  const words: DateRangeWords = useMemo(
    () => ({
      tbd: t("dates.tbd"),
      from: (date) => t("dates.from", { date }),
      until: (date) => t("dates.until", { date }),
    }),
    [t],
  );

  const save = async (fields: TournamentFields) => {
    if (editing === "new") await createTournament(fields);
    else if (editing) await updateTournament(editing.id, tournamentUpdatePatch(fields));
    setEditing(null);
    void tournamentsChanged();
  };

  // The cards' and the dialog's callbacks stay the same across renders, so a card redraws only
  // when what it shows changed.
  const remove = useCallback(
    async (trn: Tournament) => {
      if (!(await confirmAction(t("confirm.delete", { name: trn.name })))) return;
      await deleteTournament(trn.id);
      void tournamentsChanged();
    },
    [t],
  );
  const onDelete = useCallback((trn: Tournament) => void remove(trn), [remove]);
  // The dialog's writes have told the cache what they changed.
  const closeBracket = useCallback(() => setBracketOf(null), []);

  return (
    <div className="trns">
      <ScreenHeader
        ns="tournaments"
        newKey="newTournament"
        query={query}
        onQuery={setQuery}
        onNew={() => setEditing("new")}
        searchWidth={240}
      />
      <div className="trns-body">
        {failure && <div className="trns-error">{failureText(failure)}</div>}
        {tournaments.isPending && list.length === 0 ? (
          <div className="trns-empty">{t("empty.loading")}</div>
        ) : shown.length === 0 ? (
          <div className="trns-empty">{list.length === 0 ? t("empty.none") : t("empty.noFilter")}</div>
        ) : (
          <div className="trns-grid">
            {shown.map((trn, i) => (
              <TournamentCard
                key={trn.id}
                tournament={trn}
                index={i}
                logo={logos.get(trn.id)}
                teams={teams.data ?? NO_TEAMS}
                teamLogos={teamLogos}
                words={words}
                covered={covered}
                onBracket={setBracketOf}
                onEdit={setEditing}
                onDelete={onDelete}
              />
            ))}
          </div>
        )}
      </div>
      {editing && (
        <TournamentEditor
          tournament={editing === "new" ? null : editing}
          onSave={save}
          onCancel={() => setEditing(null)}
        />
      )}
      {bracketOf && <BracketDialog tournament={bracketOf} onClose={closeBracket} />}
    </div>
  );
}
