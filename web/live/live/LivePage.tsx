import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ArrowRight, Check, Headphones, Info, UserPlus, Wifi, WifiOff } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { SidecarNotice } from "../panel/SidecarNotice";
import { recheckSidecarHealth, sidecarQuiet, useSidecarHealth } from "../../core/sidecarHealth";
import { Button } from "../../ui/Button";
import { useToast } from "../../ui/toast";
import { saidFailure, saidText } from "../../core/failures";
import {
  createPlayer,
  getPlayerBySteamId,
  listPlayers,
  playerWithSteamId,
  savePlayers,
  updatePlayer,
  type Player,
} from "../../core/db/players";
import { refuseTakenSteamId } from "../../data/widgets/steamIdTaken";
import { createCoach } from "../../core/db/coaches";
import type { Team } from "../../core/db/teams";
import { rostersChanged, useCoaches, usePlayers, useTeams } from "../../core/query/tables";
import { PlayerEditor, type PlayerFields } from "../../data/widgets/PlayerEditor";
import { TeamSelect } from "../../data/widgets/TeamSelect";
import { useGameStatus } from "../feed/useGameStatus";
import type { GsiPlayer } from "../feed/gsiSnapshot";
import {
  assignAll,
  assignedNotice,
  assignState,
  coachSteamIds,
  listNotes,
  pillOf,
  savedBySteamId,
  sidecarAnswers,
  sides,
  SIDES,
  type SideCode,
} from "./live.rules";
import "./live.css";

/** How often a silent feed asks again whether the sidecar is quiet, until it is. */
const QUIET_ASK_MS = 1000;

/**
 * While the feed is silent: whether the sidecar has been found answering and without game posts
 * since (`sidecarQuiet`), asked again until it has; false while the feed is not silent.
 */
function useQuietSidecar(silent: boolean): boolean {
  const [quiet, setQuiet] = useState(false);
  useEffect(() => {
    setQuiet(false);
    if (!silent) return;
    let on = true;
    void (async () => {
      while (on) {
        if (await sidecarQuiet()) {
          if (on) setQuiet(true);
          return;
        }
        await new Promise((r) => setTimeout(r, QUIET_ASK_MS));
      }
    })();
    return () => {
      on = false;
    };
  }, [silent]);
  return silent && quiet;
}

type EditorRequest = { player: Player | null; nickname: string; steamId: string; teamId: string | null };

export function LivePage() {
  const { t } = useTranslation("live");
  const toast = useToast();
  const { snapshot, phase, ws } = useGameStatus();
  // CS2 is blamed for silence only while the sidecar it posts to answers, and only once it was
  // found answering, with no post of the game, after the feed fell silent; a closed socket is
  // the first sign it went away, and the notice is asked for its reason at once.
  const sidecarUp = sidecarAnswers(useSidecarHealth().kind, ws);
  const gameSilent = useQuietSidecar(phase === "none") && sidecarUp;
  useEffect(() => {
    if (ws === "closed") recheckSidecarHealth();
  }, [ws]);
  const players = usePlayers().data ?? [];
  const teams = useTeams().data ?? [];
  const coaches = useCoaches().data ?? [];
  const [targets, setTargets] = useState<Record<SideCode, string>>({ CT: "", T: "" });
  const [busy, setBusy] = useState(false);
  const [editor, setEditor] = useState<EditorRequest | null>(null);

  const pillState = pillOf(phase, sidecarUp);
  const notes = listNotes(phase, snapshot, gameSilent);
  const saved = savedBySteamId(players);
  const coachIds = coachSteamIds(coaches);
  const bySide = sides(snapshot);
  const teamById = new Map<string, Team>(teams.map((x) => [x.id, x]));

  const coach = async (p: GsiPlayer) => {
    setBusy(true);
    try {
      await createCoach({ name: p.name, steamId: p.steamId });
      await rostersChanged();
      toast(saidText("live", "toast.coachAdded", { name: p.name }), "good");
    } catch (e) {
      toast(saidFailure(e), "bad");
    } finally {
      setBusy(false);
    }
  };

  const runAssign = async (side: SideCode) => {
    const target = targets[side];
    const list = bySide[side];
    if (!target) return toast(saidText("live", "toast.chooseTeam"), "bad");
    if (list.length === 0) return toast(saidText("live", "toast.noSidePlayers", { side }), "bad");
    setBusy(true);
    try {
      const { created, updated } = await assignAll(list, target, { listPlayers, savePlayers });
      toast(
        saidText(
          "live",
          "toast.assigned",
          assignedNotice(
            list.length,
            side,
            teamById.get(target)?.name ?? saidText("live", "toast.someTeam"),
            created,
            updated,
          ),
        ),
        "good",
      );
      await rostersChanged();
    } catch (e) {
      toast(saidFailure(e), "bad");
    } finally {
      setBusy(false);
    }
  };

  // A saved player is edited in place: one Steam ID keeps one player row.
  const save = async (fields: PlayerFields) => {
    const existing = editor?.player ?? (await getPlayerBySteamId(fields.steamId));
    await refuseTakenSteamId(fields.steamId, existing ?? null, playerWithSteamId);
    if (existing) await updatePlayer(existing.id, fields);
    else await createPlayer(fields);
    setEditor(null);
    await rostersChanged();
    toast(saidText("live", "toast.added"), "good");
  };

  const pill = pillState.on ? (
    <span className={`live-pill on ${pillState.key}`} data-testid="live-pill" data-phase={phase}>
      <Wifi size={14} /> {t(`status.${pillState.key}`, { map: snapshot?.map?.name ?? "" })}
    </span>
  ) : (
    <span className="live-pill off" data-testid="live-pill" data-phase={phase}>
      <WifiOff size={14} /> {t(`status.${pillState.key}`, { map: "" })}
    </span>
  );

  return (
    <div className="live">
      <PageHeader title={t("title")} subtitle={t("subtitle")} right={pill} />
      <SidecarNotice />
      <div className="live-body">
        {!snapshot ? (
          <div className="live-empty">
            <WifiOff size={40} />
            {sidecarUp ? (
              <>
                <h2>{t("empty.title")}</h2>
                {gameSilent && (
                  <>
                    <p>{t("empty.hint")}</p>
                    <p className="live-empty-path">{t("empty.path")}</p>
                  </>
                )}
              </>
            ) : (
              <>
                <h2>{t("empty.sidecarTitle")}</h2>
                <p>{t("empty.sidecarHint")}</p>
              </>
            )}
          </div>
        ) : (
          <>
            {notes.length > 0 && (
              <div className="live-notes" data-testid="live-notes">
                {notes.map((n) => (
                  <p key={n} className={`live-note ${n}`} data-note={n}>
                    <Info size={14} /> {t(`note.${n}`, { map: snapshot.playersMap ?? "" })}
                  </p>
                ))}
              </div>
            )}
            <div className="live-sides">
              {SIDES.map((side) => {
                const list = bySide[side];
                const target = targets[side];
                const state = assignState(list, target, saved, busy);
                return (
                  <section key={side} className={`live-side ${side.toLowerCase()}`} data-side={side}>
                    <div className="live-side-title">
                      <span className="live-side-tag">{side}</span>
                      <h2>{side === "CT" ? t("side.ct") : t("side.t")}</h2>
                      <span className="live-side-count">{list.length}</span>
                    </div>
                    <div className="live-assign">
                      <TeamSelect
                        size="sm"
                        value={target || null}
                        teams={teams}
                        disabled={busy || teams.length === 0}
                        onChange={(id) => setTargets((old) => ({ ...old, [side]: id ?? "" }))}
                      />
                      <span title={state.allOnTeam ? t("side.allOnTeam") : undefined}>
                        <Button
                          size="sm"
                          variant="primary"
                          icon={<ArrowRight size={14} />}
                          disabled={state.disabled}
                          onClick={() => void runAssign(side)}
                        >
                          {t("side.assignAll")}
                        </Button>
                      </span>
                    </div>
                    {list.length === 0 ? (
                      <p className="live-none">{t("side.noPlayers", { side })}</p>
                    ) : (
                      list.map((p) => {
                        const mine = saved.get(p.steamId);
                        const isCoach = coachIds.has(p.steamId);
                        return (
                          <div key={p.steamId} className="live-player" data-steamid={p.steamId}>
                            <div className="live-player-text">
                              <div className="live-player-name">
                                {p.name}
                                {mine && (
                                  <span className="live-saved" title={t("player.saved")}>
                                    <Check size={12} />
                                  </span>
                                )}
                              </div>
                              <div className="live-player-sid" title={p.steamId}>
                                {p.steamId}
                              </div>
                            </div>
                            <Button
                              size="sm"
                              variant="ghost"
                              className="live-coach"
                              icon={<Headphones size={14} />}
                              disabled={busy || isCoach}
                              title={isCoach ? t("player.isCoach") : t("player.setCoachHint")}
                              onClick={() => void coach(p)}
                            >
                              {isCoach ? t("player.coach") : t("player.setCoach")}
                            </Button>
                            <Button
                              size="sm"
                              className="live-add"
                              icon={<UserPlus size={14} />}
                              disabled={busy}
                              title={mine ? t("player.addAnother") : t("player.addToDb")}
                              onClick={() =>
                                setEditor({
                                  player: mine ?? null,
                                  nickname: p.name,
                                  steamId: p.steamId,
                                  teamId: target || null,
                                })
                              }
                            >
                              {mine ? t("player.reAdd") : t("player.add")}
                            </Button>
                          </div>
                        );
                      })
                    )}
                  </section>
                );
              })}
            </div>
            {bySide.spectators.length > 0 && (
              <div className="live-spectators">
                <span className="live-spectators-label">{t("side.spectators")}</span>
                {bySide.spectators.map((p) => (
                  <span key={p.steamId} className="live-spectator">
                    {p.name}
                  </span>
                ))}
              </div>
            )}
          </>
        )}
      </div>
      {editor && (
        <PlayerEditor
          player={editor.player}
          prefill={{ nickname: editor.nickname, steamId: editor.steamId, teamId: editor.teamId }}
          onSave={save}
          onCancel={() => setEditor(null)}
        />
      )}
    </div>
  );
}
