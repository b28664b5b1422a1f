// The everyday view: whether replays are on and what is connected, playback, the timings, and the
// clips by round (on a replay observer, the player the replay camera follows). Every status the
// screen's poll brings redraws it all.
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { reportedFailureText, saidFailure } from "../../core/failures";
import { Play, Square, TriangleAlert } from "lucide-react";
import { PageHeader } from "../../ui/PageHeader";
import { Button } from "../../ui/Button";
import { useToast } from "../../ui/toast";
import { confirmAction } from "../../core/confirmDialog";
import { replaysApi, replaysUrl, type ReplaysClip, type ReplaysStatus, type ReplaysTimings } from "./replaysApi";
import {
  bestScore,
  groupRounds,
  isBest,
  mayPlay,
  modeOf,
  outputOf,
  restoreWarnings,
  roundTab,
  secondsAgo,
  timingMembers,
  wholeSeconds,
} from "./replays.rules";
import { ReplaysClipRow } from "./ReplaysClipRow";
import { ReplaysTimingsEditor } from "./ReplaysTimingsEditor";

/** The address a stream deck posts to for "Play last round". */
export const streamDeckUrl = () => replaysUrl("/play-last");

export interface ReplaysHomeProps {
  status: ReplaysStatus;
  refresh: () => Promise<void>;
  onSetup: () => void;
}

export function ReplaysHome({ status, refresh, onSetup }: ReplaysHomeProps) {
  const { t } = useTranslation("replays");
  const toast = useToast();
  const [timingsOpen, setTimingsOpen] = useState(false);
  const s = status.settings;
  const mode = modeOf(s);
  const output = outputOf(s);
  const canPlay = mayPlay(s);
  const playingId = status.playing?.clipId ?? null;
  const outputName = output === "obs" ? "OBS" : "vMix";
  // "Play last round" plays the newest round's ready clips: without one there is nothing to play.
  const anyReady = status.clips.some((c) => c.status === "ready");

  // Each request refreshes when it succeeds; a failure is told, and the next poll shows the
  // sidecar's real state.
  const run = async (request: () => Promise<void>) => {
    try {
      await request();
      await refresh();
    } catch (e) {
      toast(saidFailure(e), "bad");
      console.warn("[replays] request failed", e);
    }
  };
  const playClip = (clip: ReplaysClip) => void run(() => replaysApi.playClip(clip.id));
  const setTimings = (timings: ReplaysTimings) => void run(() => replaysApi.update({ timings }));
  const clear = async () => {
    const yes = await confirmAction(output === "obs" ? t("home.clearObs") : t("home.clearVmix"), t("home.clearTitle"));
    if (yes) await run(() => replaysApi.clear());
  };

  const link = status.link;
  const right = (
    <div className="rp-head-right">
      <span className={`rp-pill${s.enabled ? " on" : ""}`} data-testid="replays-pill">
        <span className="rp-dot" />
        {outputName}
        <button type="button" className="rp-pill-btn" onClick={onSetup}>
          {t("home.setup")}
        </button>
      </span>
      {mode !== "one" && (
        <span className={`rp-pill rp-link-pill${link?.connected ? " on" : " down"}`}>
          <span className="rp-dot" />
          {mode === "replay"
            ? link?.connected
              ? t("home.link.mainOn", { name: link.peerName ?? "?" })
              : t("home.link.mainOff")
            : link?.connected
              ? t("home.link.peerOn", { name: s.peer?.name ?? "?", s: wholeSeconds(s.cstvDelayMs) })
              : t("home.link.peerOff")}
        </span>
      )}
      {canPlay && playingId !== null && (
        <Button
          size="sm"
          icon={<Square size={12} />}
          className="rp-stop"
          onClick={() => void run(() => replaysApi.stop())}
        >
          {t("home.stop")}
        </Button>
      )}
      {canPlay && (
        <Button
          size="sm"
          variant="primary"
          icon={<Play size={12} />}
          className="rp-play-last"
          disabled={!anyReady}
          title={anyReady ? undefined : t("home.playLastNone")}
          onClick={() => void run(() => replaysApi.playLast())}
        >
          {t("home.playLast")}
        </Button>
      )}
      {canPlay && !anyReady && (
        <span className="rp-play-last-why" data-testid="play-last-why">
          {t("home.playLastNone")}
        </span>
      )}
    </div>
  );

  const note = canPlay
    ? t("home.hotkeys", { url: streamDeckUrl() })
    : mode === "replay"
      ? t("home.replayNote")
      : mode === "main" && link?.peerStatus?.spectating
        ? t("home.peerCamera", { name: link.peerStatus.spectating })
        : null;

  const warnings: string[] = [];
  if (!status.mirvConnected) warnings.push(t("home.warn.mirv"));
  if (mode === "one" && output === "obs" && !status.obs.connected)
    warnings.push(t("home.warn.obs", { error: reportedFailureText(status.obs.error, status.obs.errorCode) ?? "" }));
  if (mode !== "replay" && output === "vmix" && !status.vmix.connected)
    warnings.push(t("home.warn.vmix", { error: reportedFailureText(status.vmix.error, status.vmix.errorCode) ?? "" }));
  for (const w of restoreWarnings(status.restore))
    if (w === "clipsLost" || (mode !== "replay" && output === "obs")) warnings.push(t(`home.warn.${w}`));

  return (
    <>
      <PageHeader title={t("title")} subtitle={t("subtitle")} right={right} />
      <div className="rp-body">
        <div className="rp-state">
          <span className={`rp-badge${s.enabled ? " on" : ""}`} data-testid="replays-state">
            <span className="rp-dot" />
            {s.enabled ? t("home.on") : t("home.off")}
          </span>
          <span className="rp-state-note">{note}</span>
          {mode !== "replay" && (
            <Button size="sm" className="rp-timings-btn" onClick={() => setTimingsOpen((o) => !o)}>
              {t("home.timings")}
            </Button>
          )}
          {mode !== "replay" && status.clips.length > 0 && (
            <Button size="sm" className="rp-clear" onClick={() => void clear()}>
              {t("home.clear")}
            </Button>
          )}
          <Button
            size="sm"
            className="rp-toggle"
            onClick={() => void run(() => replaysApi.update({ enabled: !s.enabled }))}
          >
            {s.enabled ? t("home.turnOff") : t("home.turnOn")}
          </Button>
        </div>

        {timingsOpen && mode !== "replay" && (
          <div className="rp-panel rp-timings-panel">
            <ReplaysTimingsEditor timings={s.timings} members={timingMembers(mode, output)} onChange={setTimings} />
            {mode === "one" && <p className="rp-note">{t("home.onePcNote")}</p>}
          </div>
        )}

        {warnings.map((w) => (
          <div key={w} className="rp-warn" role="status">
            <TriangleAlert size={14} /> {w}
          </div>
        ))}

        {mode === "replay" ? (
          <div className="rp-panel rp-following">
            <h2 className="rp-panel-title">{t("home.following")}</h2>
            <div className="rp-follow-line">
              <span className="rp-clip-side t" />
              <b className="rp-follow-name">{status.following?.name ?? "—"}</b>
              <span className="rp-dim">
                {status.following
                  ? t("home.ago", { s: secondsAgo(status.following.at, Date.now()) })
                  : t("home.waiting")}
              </span>
            </div>
          </div>
        ) : (
          <ClipList status={status} canPlay={canPlay} playingId={playingId} onPlay={playClip} />
        )}
      </div>
    </>
  );
}

function ClipList({
  status,
  canPlay,
  playingId,
  onPlay,
}: {
  status: ReplaysStatus;
  canPlay: boolean;
  playingId: string | number | null;
  onPlay: (c: ReplaysClip) => void;
}) {
  const { t } = useTranslation("replays");
  const output = outputOf(status.settings);
  if (status.clips.length === 0) return <div className="rp-panel rp-empty">{t("home.empty")}</div>;
  return (
    <div className="rp-panel rp-clips">
      {groupRounds(status.clips).map((g) => {
        const best = bestScore(g.clips);
        const tab = roundTab(g.clips, output);
        return (
          <section key={g.round} className="rp-round" data-round={g.round}>
            <div className="rp-round-head">
              <span>{t("home.round", { n: g.round })}</span>
              {tab && (
                <span className={`rp-tab ${tab}`}>{tab === "archive" ? t("home.tabArchive") : t("home.tabMain")}</span>
              )}
            </div>
            {g.clips.map((c) => (
              <ReplaysClipRow
                key={String(c.id)}
                clip={c}
                best={isBest(c, best)}
                playingId={playingId}
                canPlay={canPlay}
                onPlay={onPlay}
              />
            ))}
          </section>
        );
      })}
    </div>
  );
}
