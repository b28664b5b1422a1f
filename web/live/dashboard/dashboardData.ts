// What the dashboard reads: the sidecar's status (from the page's one watch of it), the round of
// its game state every 1500 ms (through that watch),
// the counts and the active broadcast every 3000 ms, each half keeping what it last had when a
// read fails.
import { useQuery } from "@tanstack/react-query";
import { queryKeys } from "../../core/query/keys";
import { getSettings } from "../../core/settings";
import { imageUrl } from "../../core/native/services";
import { getDb } from "../../core/db/db";
import { listHuds, type Hud } from "../../core/db/huds";
import { listMatches, type Match } from "../../core/db/matches";
import { listTeams, type Team } from "../../core/db/teams";
import { useSidecarStatus } from "../../core/sidecarHealth";
import { sidecarRequest } from "../../core/sidecar";
import { open, v } from "../../core/replyShape";
import { sidecarPoll } from "../panel/sidecarQuery";
import { deriveSnapshot, rawState } from "../feed/gsiFeed";
import { liveRound, scheduledCount, upNext } from "./dashboard.rules";

export const DATA_POLL_MS = 3000;
const ROUND_POLL_MS = 1500;
const keys = queryKeys.area("dashboard");

export type Counts = {
  players: number;
  teams: number;
  matches: number;
  tournaments: number;
  huds: number;
  coaches: number;
};
export const NO_COUNTS: Counts = { players: 0, teams: 0, matches: 0, tournaments: 0, huds: 0, coaches: 0 };

export type Broadcast = { match: Match; teamA: Team | null; teamB: Team | null; hud: Hud | null };
export type UpNextEntry = { match: Match; teamA: Team | null; teamB: Team | null };
export type DashboardData = {
  broadcast: Broadcast | null;
  scheduled: number;
  upNext: UpNextEntry[];
  logos: Record<string, string>;
};

const COUNT_SQL =
  "SELECT (SELECT COUNT(*) FROM players) AS players, (SELECT COUNT(*) FROM teams) AS teams, " +
  "(SELECT COUNT(*) FROM matches) AS matches, (SELECT COUNT(*) FROM tournaments) AS tournaments, " +
  "(SELECT COUNT(*) FROM huds) AS huds, (SELECT COUNT(*) FROM coaches) AS coaches";

export async function loadCounts(): Promise<Counts> {
  try {
    const db = await getDb();
    const rows = await db.select<Counts[]>(COUNT_SQL);
    if (!rows[0]) throw new Error("no row");
    return rows[0];
  } catch (e) {
    console.error("[dashboard] count load failed", e);
    throw e;
  }
}

export async function loadDashboard(): Promise<DashboardData> {
  try {
    const [matches, teams, settings, huds] = await Promise.all([listMatches(), listTeams(), getSettings(), listHuds()]);
    const logos: Record<string, string> = {};
    await Promise.all(
      teams
        .filter((t) => t.logo)
        .map(async (t) => {
          const url = await imageUrl(t.logo, t.updatedAt);
          if (url) logos[t.id] = url;
        }),
    );
    const team = (id: string) => teams.find((t) => t.id === id) ?? null;
    const active = settings.activeMatchId ? matches.find((m) => m.id === settings.activeMatchId) : undefined;
    return {
      broadcast: active
        ? { match: active, teamA: team(active.teamAId), teamB: team(active.teamBId), hud: huds[0] ?? null }
        : null,
      scheduled: scheduledCount(matches),
      upNext: upNext(matches).map((m) => ({ match: m, teamA: team(m.teamAId), teamB: team(m.teamBId) })),
      logos,
    };
  } catch (e) {
    console.error("[dashboard] load failed", e);
    throw e;
  }
}

export const dashboardKeys = keys;

export { useSidecarStatus };
export const useCounts = () =>
  useQuery({ queryKey: keys.detail("counts"), queryFn: loadCounts, refetchInterval: DATA_POLL_MS, retry: false });
export const useDashboardData = () =>
  useQuery({ queryKey: keys.detail("data"), queryFn: loadDashboard, refetchInterval: DATA_POLL_MS, retry: false });

/** GET /state's reply: the latest post as the sidecar holds it (`raw` null before the first). */
const stateReplyShape = open({ state: open({ raw: v.unknown() }) });

/**
 * The round the game on the map is at, from the game state the sidecar holds, or null. Read by
 * request through the sidecar's watch, not through the feed's WebSocket: the dashboard is no
 * subscriber, so it never counts itself among the HUDs live now.
 */
export const useLiveRound = () =>
  useQuery(
    sidecarPoll(
      "dashboard",
      "round",
      async ({ signal }) =>
        liveRound(deriveSnapshot(rawState(await sidecarRequest("GET", "/state", stateReplyShape, { signal })))),
      ROUND_POLL_MS,
    ),
  );
