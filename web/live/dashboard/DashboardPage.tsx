import { useEffect, useRef, useState, type CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { useLocale } from "../../core/dates";
import { Link } from "@tanstack/react-router";
import { useQueryClient } from "@tanstack/react-query";
import { ChevronRight, ExternalLink, Monitor, Rocket, Terminal } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { Button } from "../../ui/Button";
import { useToast } from "../../ui/toast";
import { getSettings } from "../../core/settings";
import { detectCs2, detectHlae } from "../../core/native/game";
import { launchCs2, missingForLaunch } from "../../core/launch";
import { launchMissingSaid } from "../../core/launchMissing";
import { saidFailure, saidText } from "../../core/failures";
import { openHudOverlay } from "../../core/native/huds";
import { matchStatus, type Match } from "../../core/db/matches";
import type { VetoRow } from "../../core/db/vetos";
import { listTeams, type Team } from "../../core/db/teams";
import { listTournaments } from "../../core/db/tournaments";
import { refusalSaid } from "../../data/matches/refusal";
import { StatusBadge } from "../../ui/StatusBadge";
import { colorClass } from "../../ui/colorClass";
import { useCountryNames } from "../../data/widgets/countryNames";
import { CommitInput } from "../../data/widgets/CommitInput";
import { statusPort, statusSubscribers } from "../../core/sidecar";
import {
  typedScore,
  cmdLine as buildCmdLine,
  fullCommand,
  mapLabel,
  metaText,
  pressedWinner,
  scoreText,
  teamTag,
  upNextLabel,
  upNextTime,
  vetoCards,
  vetoWrite,
  winsToWin,
  type VetoChange,
} from "./dashboard.rules";
import {
  dashboardKeys,
  NO_COUNTS,
  useCounts,
  useDashboardData,
  useLiveRound,
  useSidecarStatus,
  type Broadcast,
} from "./dashboardData";
import { DashboardHealth } from "./DashboardHealth";
import { HlaeArgsDialog } from "./HlaeArgsDialog";
import { mapPicture } from "./mapPictures";
import "./dashboard.css";

/** Hands a failure to the page's global error reporting, which listens for unhandled rejections. */
const reportError = (e: unknown) => {
  void Promise.reject(e);
};

function TeamMark({
  team,
  logo,
  size,
  outlined,
}: {
  team: Team | null;
  logo?: string;
  size: number;
  outlined?: boolean;
}) {
  const style = {
    width: size,
    height: size,
    borderRadius: size > 30 ? 10 : 8,
    fontSize: size <= 24 ? 9 : size <= 36 ? 11 : 14,
    padding: logo ? (size > 40 ? 10 : 5) : 0,
  } as CSSProperties;
  const mark = colorClass(team?.color ?? "#555", "--mark");
  if (!team) return <span className={`dash-mark empty ${mark}`} style={style} />;
  return (
    <span className={`dash-mark${outlined ? " outlined" : ""} ${mark}`} style={style}>
      {logo ? <img src={logo} alt="" /> : teamTag(team, 3)}
    </span>
  );
}

/** The bracket engine's write path, fetched on demand (see vetoSave). */
const loadVetoSave = () => import("./vetoSave");

// Veto writes go one after another, each built on the rows as last changed, so a second quick
// edit never undoes the first.
// A result the bracket refuses writes nothing and is told as a toast.
function useVetoWrites(onWritten: () => Promise<unknown>) {
  const toast = useToast();
  const chain = useRef<Promise<unknown>>(Promise.resolve());
  const latest = useRef<{ matchId: string; rows: VetoRow[] } | null>(null);
  const pending = useRef(0);
  return (m: Match, index: number, change: VetoChange) => {
    const base = latest.current?.matchId === m.id ? latest.current.rows : m.vetos;
    const patch = vetoWrite(m, base, index, change);
    latest.current = { matchId: m.id, rows: patch.vetos! };
    pending.current++;
    chain.current = chain.current
      .then(loadVetoSave)
      .then(({ saveMatch, BracketRefusal }) =>
        saveMatch(m.id, patch).then(onWritten, (e: unknown) => {
          if (!(e instanceof BracketRefusal)) throw e;
          latest.current = null;
          // The later match is named by its place in the bracket, so the tournament's format too.
          return Promise.all([listTeams(), listTournaments()])
            .then(([teams, tournaments]) =>
              toast(
                refusalSaid(
                  e,
                  (id) => teams.find((x) => x.id === id)?.name ?? id,
                  tournaments.find((t) => t.id === m.tournamentId),
                ),
              ),
            )
            .catch(() => toast(saidText("matches", `bracketRefusal.${e.reason}`)))
            .then(onWritten);
        }),
      )
      .catch(reportError)
      .finally(() => {
        if (--pending.current === 0) latest.current = null;
      });
  };
}

function VetoCard({
  b,
  row,
  index,
  number,
  write,
}: {
  b: Broadcast;
  row: VetoRow;
  index: number;
  number: number;
  write: (i: number, c: VetoChange) => void;
}) {
  const { t } = useTranslation("dashboard");
  const { teamA, teamB } = b;
  const picture = mapPicture(row.map);
  const picker =
    row.pickerId && row.pickerId === teamA?.id ? teamA : row.pickerId && row.pickerId === teamB?.id ? teamB : null;
  const played = row.type === "pick" || row.type === "decider";
  return (
    <div className={`dash-veto ${row.type}`} data-testid="veto-card">
      {picture && <div className="dash-veto-pic" style={{ backgroundImage: `url(${picture})` }} />}
      <div className="dash-veto-head">
        <span className="dash-veto-num">{number}</span>
        <span className="dash-veto-type">{t(`vetos.type.${row.type}`)}</span>
        {picker && (
          <span className="dash-veto-chip" style={{ color: picker.color }} title={picker.name}>
            {teamTag(picker)}
          </span>
        )}
      </div>
      <div className="dash-veto-map">{mapLabel(row.map)}</div>
      {played && teamA && teamB && (
        <>
          <div className="dash-veto-winners">
            {[teamA, teamB].map((team) => (
              <button
                key={team.id}
                type="button"
                className={`dash-veto-win${row.winnerId === team.id ? " on" : ""} ${colorClass(team.color, "--team")}`}
                onClick={() => write(index, { winnerId: pressedWinner(row, team.id) })}
              >
                {teamTag(team)}
              </button>
            ))}
          </div>
          <div className="dash-veto-scores">
            {/* Written on blur or Enter, never per keystroke, so "12" typed is 12; an emptied field goes back. */}
            <CommitInput
              type="number"
              min={0}
              max={99}
              text={String(row.scoreA)}
              aria-label={`${teamTag(teamA)} ${mapLabel(row.map)}`}
              onCommit={(typed) => {
                const score = typedScore(typed);
                if (score !== null) write(index, { scoreA: score });
              }}
            />
            <span>:</span>
            <CommitInput
              type="number"
              min={0}
              max={99}
              text={String(row.scoreB)}
              aria-label={`${teamTag(teamB)} ${mapLabel(row.map)}`}
              onCommit={(typed) => {
                const score = typedScore(typed);
                if (score !== null) write(index, { scoreB: score });
              }}
            />
          </div>
        </>
      )}
    </div>
  );
}

function ActiveHero({
  b,
  logos,
  port,
  onArgs,
}: {
  b: Broadcast;
  logos: Record<string, string>;
  port: number;
  onArgs: () => void;
}) {
  const { t } = useTranslation("dashboard");
  const toast = useToast();
  const qc = useQueryClient();
  const write = useVetoWrites(() => qc.invalidateQueries({ queryKey: dashboardKeys.all }));
  const round = useLiveRound().data ?? null;
  // Fetched as soon as a match is on show, so that its first veto write does not wait for it.
  useEffect(() => void loadVetoSave().catch(() => {}), []);
  const countries = useCountryNames();
  const { match: m, teamA, teamB } = b;
  if (!teamA || !teamB) return null;
  const cards = vetoCards(m.vetos);
  const lead = m.scoreA === m.scoreB ? null : m.scoreA > m.scoreB ? "a" : "b";
  const logoA = logos[teamA.id];
  const logoB = logos[teamB.id];

  const launch = async () => {
    toast(saidText("dashboard", "toasts.launching"));
    const r = await launchCs2();
    // A failure is said as one, and stays until the operator has read it.
    if (r.ok) toast(saidText("dashboard", "toasts.launched"), "good");
    else if (r.kind === "paths") toast(launchMissingSaid(r.missing), "bad");
    else toast(saidText("dashboard", "toasts.launchFailed", { error: saidFailure(r.cause) }), "bad");
  };
  const overlay = async () => {
    if (!b.hud) {
      toast(saidText("dashboard", "toasts.noHud"));
      return;
    }
    try {
      await openHudOverlay(b.hud.slug, port);
      toast(saidText("dashboard", "toasts.overlayOpened"));
    } catch (e) {
      toast(saidText("dashboard", "toasts.launchFailed", { error: saidFailure(e) }), "bad");
    }
  };
  const country = (team: Team) => countries.find((c) => c.code === team.country.toUpperCase())?.name ?? team.country;

  return (
    <section
      className={`dash-hero active ${colorClass(teamA.color, "--team-a")} ${colorClass(teamB.color, "--team-b")}`}
    >
      {logoA && <img className="dash-hero-ghost a" src={logoA} alt="" />}
      {logoB && <img className="dash-hero-ghost b" src={logoB} alt="" />}
      <div className="dash-hero-top">
        <StatusBadge status={matchStatus(m)} />
        <span className="dash-hero-meta" data-testid="hero-meta">
          {metaText(m, { boGame: (v) => t("hero.boGame", v), round: (v) => t("hero.round", v) }, round)}
        </span>
        <div className="dash-hero-actions">
          <Button variant="primary" icon={<Rocket size={15} />} onClick={() => void launch()}>
            Launch CS2
          </Button>
          <Button icon={<Terminal size={15} />} onClick={onArgs}>
            HLAE args
          </Button>
          <Button icon={<Monitor size={15} />} disabled={!b.hud} onClick={() => void overlay()}>
            Open Overlay
          </Button>
        </div>
      </div>
      <div className="dash-board">
        <div className="dash-team a">
          <TeamMark team={teamA} logo={logoA} size={64} outlined />
          <div className="dash-team-text">
            <div className="dash-team-tag">{teamTag(teamA)}</div>
            <div className="dash-team-name">{teamA.name}</div>
            {teamA.country && <div className="dash-team-country">{country(teamA)}</div>}
          </div>
        </div>
        <div className="dash-score">
          <div className="dash-score-nums" data-testid="series-score">
            <span className={lead === "a" ? "lead" : ""}>{scoreText(m.scoreA)}</span>
            <span className="sep">:</span>
            <span className={lead === "b" ? "lead" : ""}>{scoreText(m.scoreB)}</span>
          </div>
          <div className="dash-score-first">{t("hero.firstTo", { wins: winsToWin(m.format) })}</div>
        </div>
        <div className="dash-team b">
          <div className="dash-team-text">
            <div className="dash-team-tag">{teamTag(teamB)}</div>
            <div className="dash-team-name">{teamB.name}</div>
            {teamB.country && <div className="dash-team-country">{country(teamB)}</div>}
          </div>
          <TeamMark team={teamB} logo={logoB} size={64} outlined />
        </div>
      </div>
      {cards.length > 0 && (
        <div className="dash-vetos">
          <div className="dash-vetos-head">
            <h2>{t("vetos.title")}</h2>
            <Link to="/matches" className="dash-vetos-edit" title={t("vetos.openEditor")}>
              {t("vetos.openEditor")} <ExternalLink size={12} />
            </Link>
          </div>
          <div className="dash-vetos-grid">
            {cards.map((c) => (
              <VetoCard
                key={c.index}
                b={b}
                row={c.row}
                index={c.index}
                number={c.number}
                write={(i, ch) => write(m, i, ch)}
              />
            ))}
          </div>
        </div>
      )}
    </section>
  );
}

function EmptyHero() {
  const { t } = useTranslation("dashboard");
  return (
    <section className="dash-hero empty">
      <h2>{t("hero.emptyTitle")}</h2>
      <p>{t("hero.emptyHint")}</p>
      <Link to="/matches">
        <Button variant="primary">{t("hero.browseMatches")}</Button>
      </Link>
    </section>
  );
}

function StatCard({
  label,
  value,
  sub,
  tone,
  to,
}: {
  label: string;
  value: number;
  sub: string;
  tone: string;
  to: string;
}) {
  return (
    <Link to={to} className={`dash-stat ${tone}`} data-testid={`stat-${to.slice(1)}`}>
      <div className="dash-stat-label">{label}</div>
      <div className="dash-stat-value">{value}</div>
      <div className="dash-stat-sub">{sub}</div>
    </Link>
  );
}

export function DashboardPage() {
  const { t } = useTranslation("dashboard");
  const locale = useLocale();
  const toast = useToast();
  const status = useSidecarStatus();
  const counts = useCounts().data ?? NO_COUNTS;
  const data = useDashboardData().data;
  const [args, setArgs] = useState<{ cmdLine: string; full: string } | null>(null);
  const port = statusPort(status);

  const preview = async () => {
    try {
      const s = await getSettings();
      const [cs2, hlae] = await Promise.all([detectCs2(s.cs2InstallDir), detectHlae(s.hlaePath)]);
      const missing = missingForLaunch(!!cs2.exe_path, !!hlae.exe_path);
      if (missing || !cs2.exe_path || !hlae.exe_path) {
        toast(launchMissingSaid(missing ?? "both"), "bad");
        return;
      }
      const line = buildCmdLine(s);
      setArgs({ cmdLine: line, full: fullCommand(hlae.exe_path, cs2.exe_path, line) });
    } catch (e) {
      reportError(e);
    }
  };

  const b = data?.broadcast;
  const tba = t("upNext.tba");
  return (
    <div className="dash">
      <PageHeader title={t("title")} subtitle={t("subtitle")} />
      <div className="dash-body">
        <DashboardHealth status={status} />
        {b && b.teamA && b.teamB ? (
          <ActiveHero b={b} logos={data.logos} port={port} onArgs={() => void preview()} />
        ) : (
          <EmptyHero />
        )}
        <div className="dash-stats">
          <StatCard
            label={t("stats.players")}
            value={counts.players}
            sub={t("stats.playersSub", { count: counts.coaches })}
            tone="good"
            to="/players"
          />
          <StatCard
            label={t("stats.teams")}
            value={counts.teams}
            sub={t("stats.teamsSub", { count: counts.tournaments })}
            tone="accent"
            to="/teams"
          />
          <StatCard
            label={t("stats.matches")}
            value={counts.matches}
            sub={t("stats.matchesSub", { count: data?.scheduled ?? 0 })}
            tone="info"
            to="/matches"
          />
          <StatCard
            label={t("stats.huds")}
            value={counts.huds}
            sub={t("stats.hudsSub", { count: statusSubscribers(status) })}
            tone="dim"
            to="/huds"
          />
        </div>
        <div className="dash-cards">
          <section className="dash-card">
            <div className="dash-card-head">
              <h2>{t("activity.title")}</h2>
              <span>{t("activity.last60m")}</span>
            </div>
            <div className="dash-card-row muted">{t("activity.empty")}</div>
          </section>
          <section className="dash-card">
            <div className="dash-card-head">
              <h2>{t("upNext.title")}</h2>
              <span>{t("upNext.today")}</span>
            </div>
            {!data || data.upNext.length === 0 ? (
              <div className="dash-card-row muted">{t("upNext.empty")}</div>
            ) : (
              data.upNext.map(({ match, teamA, teamB }) => (
                <Link key={match.id} to="/matches" className="dash-card-row dash-next" data-testid="up-next">
                  <TeamMark team={teamA} logo={teamA ? data.logos[teamA.id] : undefined} size={28} />
                  <span className="dash-next-vs">{t("hero.vs")}</span>
                  <TeamMark team={teamB} logo={teamB ? data.logos[teamB.id] : undefined} size={28} />
                  <span className="dash-next-text">
                    <span className="dash-next-title">
                      {upNextLabel(teamA, tba)} {t("hero.vs")} {upNextLabel(teamB, tba)}
                    </span>
                    <span className="dash-next-sub">
                      {match.format.toUpperCase()}
                      {match.scheduledAt !== null && ` · ${upNextTime(match.scheduledAt, locale)}`}
                    </span>
                  </span>
                  <ChevronRight size={16} className="dash-next-chevron" />
                </Link>
              ))
            )}
          </section>
        </div>
      </div>
      {args && <HlaeArgsDialog cmdLine={args.cmdLine} full={args.full} onClose={() => setArgs(null)} />}
    </div>
  );
}
