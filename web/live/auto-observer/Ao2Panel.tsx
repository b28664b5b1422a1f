// The ao2 panel: enable, watch and set the rules of the sidecar's ao2 engine, which
// also reads the game through the memory reader.
import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { AlertCircle, AlertTriangle, Loader2, Play, Sparkles, User } from "lucide-react";
import { Button } from "../../ui/Button";
import { Tabs } from "../../ui/Tabs";
import { useToast } from "../../ui/toast";
import { trackEvent } from "../../core/analytics";
import { getSettings } from "../../core/settings";
import { detectCs2 } from "../../core/native/game";
import { imageUrl } from "../../core/native/services";
import {
  getAo2Settings,
  getAo2Status,
  getClassicSettings,
  loadAo2Model,
  ModelDownloadError,
  putAo2Settings,
  putClassicSettings,
  type Ao2Settings,
  type Ao2Status,
} from "../../core/cinematics";
import { listPlayers } from "../../core/db/players";
import { queryKeys } from "../../core/query/keys";
import { readStored, writeStored } from "../panel/storage";
import { useAlive, useSecondTick, useThrottledChange } from "../panel/usePanel";
import { sidecarPoll, useSidecarChange } from "../panel/sidecarQuery";
import { ConnPill, ErrorLine, FeaturePage, FirstReadLine, PillToggle, Row, Section, StatCard } from "../panel/Panel";
import {
  agePhrase,
  AO2_RULES_KEY,
  ao2Rules,
  cutChips,
  firstText,
  holdText,
  openingAo2Settings,
  percent,
  sideClass,
  topProbs,
} from "./autoObserver.rules";
import { reportedFailureText, saidFailure, saidText, useSay, type Said } from "../../core/failures";
import { useEngineLaunch } from "./useEngineLaunch";
import { launchFailure } from "../../core/launchMissing";
import { EngineHero } from "./EngineHero";
import "./autoObserver.css";

export const AO2_POLL_MS = 1000;

type Pace = "calm" | "normal" | "fast";
const PACES: Pace[] = ["calm", "normal", "fast"];
const TOGGLES = ["sightLock", "avoidSmokes", "duelLock"] as const;
type Geometry = "none" | "ready" | "extracting" | "error";
const GEOMETRIES: Geometry[] = ["none", "ready", "extracting", "error"];

export type { Ao2Settings, Ao2Status };

/** Lower-case nickname → picture address of every player with an avatar; missing pictures are left out. */
async function loadAvatars(): Promise<Map<string, string>> {
  const out = new Map<string, string>();
  try {
    const players = await listPlayers();
    await Promise.all(
      players
        .filter((p) => p.avatar)
        .map(async (p) => {
          const url = await imageUrl(p.avatar, p.updatedAt);
          if (url) out.set(p.nickname.toLowerCase(), url);
        }),
    );
  } catch {
    /* no players: every card shows the person icon */
  }
  return out;
}

/** The game's install folder as the detection finds it, or null. */
async function installDir(): Promise<string | null> {
  try {
    const s = await getSettings();
    return (await detectCs2(s.cs2InstallDir ?? null)).install_dir || null;
  } catch {
    return null;
  }
}

export function Ao2Panel() {
  const { t } = useTranslation("autoObserver2");
  const { t: tc } = useTranslation("common");
  const say = useSay();
  const toast = useToast();
  const alive = useAlive();
  const qc = useQueryClient();
  const [error, setError] = useState<Said | null>(null);
  const [starting, setStarting] = useState(false);
  const [avatars, setAvatars] = useState<Map<string, string>>(new Map());
  const opened = useRef(false);
  useSecondTick();

  useEffect(() => {
    if (opened.current) return;
    opened.current = true;
    void loadAvatars().then((m) => alive.current && setAvatars(m));
    void (async () => {
      // Not a change of the operator's: the first polls may still show what was there before.
      const body = openingAo2Settings(readStored(AO2_RULES_KEY), await installDir());
      putAo2Settings(body).catch(() => {});
    })();
  }, [alive]);

  // A failed poll leaves what is shown; the next one asks again.
  const settingsRead = useQuery(sidecarPoll("ao2", "settings", getAo2Settings, AO2_POLL_MS));
  const statusRead = useQuery(sidecarPoll("ao2", "status", getAo2Status, AO2_POLL_MS));
  const settings = settingsRead.data ?? null;
  const status = statusRead.data ?? null;

  const change = useSidecarChange(
    queryKeys.sidecar.of("ao2", "settings"),
    (patch: Partial<Ao2Settings>) => putAo2Settings(patch),
    { reply: "shows", taken: (reply) => writeStored(AO2_RULES_KEY, ao2Rules(reply)) },
  );
  const update = async (patch: Partial<Ao2Settings>) => {
    setError(null);
    try {
      await change.mutateAsync(patch);
    } catch (e) {
      if (alive.current) setError(saidFailure(e));
    }
  };
  const hold = useThrottledChange<{ deathHold: number }>((patch) => update(patch));

  const classicOff = async () => {
    await putClassicSettings({ enabled: false });
    toast(saidText("autoObserver2", "toasts.classicOff"), "good");
  };

  const toggle = async () => {
    if (!settings || !status || starting) return;
    setError(null);
    if (settings.enabled) return update({ enabled: false });
    setStarting(true);
    try {
      if (!status.modelLoaded) await loadAo2Model();
      const classic = await getClassicSettings().catch(() => null);
      if (classic?.enabled) await classicOff();
      await update({ enabled: true });
      trackEvent("auto_observer2_enable");
      qc.setQueryData(queryKeys.sidecar.of("ao2", "status"), await getAo2Status());
    } catch (e) {
      if (alive.current)
        setError(
          e instanceof ModelDownloadError && e.status === 404
            ? saidText("autoObserver2", "errors.noModel")
            : saidFailure(e),
        );
    } finally {
      if (alive.current) setStarting(false);
    }
  };

  const { launching, launch } = useEngineLaunch((r) => {
    if (!alive.current) return;
    setError(launchFailure(r));
    if (r.ok && r.offsetsMissing > 0)
      toast(saidText("autoObserver2", "toasts.offsetsMissing", { n: r.offsetsMissing }), "bad");
  });

  if (!settings || !status) {
    return (
      <FeaturePage title={t("title")} subtitle={t("subtitle")}>
        <FirstReadLine spin text={t("loading")} error={settingsRead.failureReason ?? statusRead.failureReason} />
      </FeaturePage>
    );
  }

  const on = settings.enabled === true;
  const dll = status.dll ?? {};
  const cuts = Array.isArray(status.cuts) ? status.cuts : [];
  const probs = Array.isArray(status.probs) ? status.probs : [];
  const targetName = status.target?.name || null;
  const age = cuts[0] ? agePhrase(cuts[0].at, Date.now()) : null;
  const ageText = (at: number) => {
    const a = agePhrase(at, Date.now());
    return t(a.key, a.vars);
  };
  const banner = firstText(
    error && say(error),
    reportedFailureText(status.modelError, status.modelErrorCode),
    reportedFailureText(status.error, status.errorCode),
    reportedFailureText(dll.error, dll.errorCode, dll.errorValues),
  );
  const geometry = GEOMETRIES.includes(status.geometry as Geometry) ? (status.geometry as Geometry) : "none";
  const mapHint = status.map
    ? `${status.visibility ? t("connections.tableYes") : t("connections.tableNo")} · ${t(`connections.geometry.${geometry}`)}`
    : t("connections.mapNone");
  const probeHint = dll.connected
    ? t("connections.probeBuild", { game: dll.gameBuild ?? "?", offsets: dll.offsetsBuild ?? "?" })
    : status.mirvConnected
      ? t("connections.probeRelaunch")
      : t("connections.probeHint");
  const deathHold = hold.draft?.deathHold ?? Number(settings.deathHold ?? 0);

  return (
    <FeaturePage title={t("title")} subtitle={t("subtitle")} className="ao2">
      <EngineHero
        ns="autoObserver2"
        on={on}
        starting={starting}
        icon={<Sparkles size={22} />}
        onToggle={() => void toggle()}
      />
      {banner && <ErrorLine icon={<AlertCircle size={15} />}>{banner}</ErrorLine>}
      {status.blockedByAware && (
        <div className="ao2-warn" data-testid="warn-classic">
          <AlertTriangle size={14} />
          <span>{t("warn.classic")}</span>
          <Button
            size="sm"
            variant="ghost"
            onClick={() => {
              setError(null);
              classicOff().catch((e) => alive.current && setError(saidFailure(e)));
            }}
          >
            {t("warn.classicOff")}
          </Button>
        </div>
      )}
      {status.eventsMissing && (
        <div className="ao2-warn" data-testid="warn-events">
          <AlertTriangle size={14} />
          <span>{t("warn.events")}</span>
        </div>
      )}
      <div className="feature-stats">
        <StatCard
          testId="stat-watching"
          label={t("stats.spectating")}
          value={targetName ?? "—"}
          tone={targetName ? "accent" : "mute"}
          name
          sub={targetName ? null : on ? t("stats.awaiting") : t("stats.idle")}
        />
        <StatCard testId="stat-switches" label={t("stats.switches")} value={status.switchesSent ?? 0} tone="good" />
        <StatCard
          testId="stat-last"
          label={t("stats.lastSwitch")}
          value={age ? t(age.key, age.vars) : "—"}
          tone={age ? "accent" : "mute"}
          name
        />
      </div>
      <Section title={t("connections.title")} hint={t("connections.hint")}>
        <Row label={t("connections.probe")} hint={probeHint}>
          <ConnPill ok={dll.connected === true} label={dll.connected ? t("conn.on") : t("conn.off")} />
          {!dll.connected && (
            <Button
              size="sm"
              variant="primary"
              disabled={launching}
              icon={launching ? <Loader2 size={14} className="feature-spin" /> : <Play size={14} />}
              onClick={() => {
                setError(null);
                void launch();
              }}
            >
              {launching ? t("connections.launching") : t("connections.launch")}
            </Button>
          )}
        </Row>
        <Row label={t("connections.bridge")} hint={t("connections.bridgeHint")}>
          <ConnPill ok={status.mirvConnected === true} label={status.mirvConnected ? t("conn.on") : t("conn.off")} />
        </Row>
        <Row label={t("connections.map")} hint={mapHint}>
          <span className="feature-slider-value" data-testid="ao2-map">
            {status.map || "—"}
          </span>
        </Row>
      </Section>
      <Section title={t("rules.title")} hint={t("rules.hint")}>
        {TOGGLES.map((k) => (
          <Row key={k} label={t(`rules.${k}.label`)} hint={t(`rules.${k}.hint`)}>
            <PillToggle
              on={settings[k] === true}
              label={settings[k] ? t("rules.on") : t("rules.off")}
              testId={`rule-${k}`}
              onClick={() => void update({ [k]: !settings[k] })}
            />
          </Row>
        ))}
        <Row label={t("rules.deathHold.label")} hint={t("rules.deathHold.hint")}>
          <input
            type="range"
            className="feature-slider"
            aria-label={t("rules.deathHold.label")}
            min={0}
            max={2}
            step={0.25}
            value={deathHold}
            onChange={(e) => hold.push({ deathHold: parseFloat(e.currentTarget.value) })}
          />
          <span className="feature-slider-value">{holdText(Number(settings.deathHold ?? 0), tc("units.s"))}</span>
        </Row>
        <Row label={t("rules.avoidKiller.label")} hint={t("rules.avoidKiller.hint")}>
          <PillToggle
            on={settings.avoidKiller === true}
            label={settings.avoidKiller ? t("rules.on") : t("rules.off")}
            testId="rule-avoidKiller"
            onClick={() => void update({ avoidKiller: !settings.avoidKiller })}
          />
        </Row>
        <Row label={t("rules.pace.label")} hint={t("rules.pace.hint")}>
          <Tabs<Pace>
            tabs={PACES.map((id) => ({ id, label: t(`rules.pace.${id}`) }))}
            value={settings.pace ?? "normal"}
            onChange={(pace) => void update({ pace })}
          />
        </Row>
      </Section>
      {on && probs.length > 0 && (
        <Section title={t("live.title")} hint={t("live.hint", { ms: status.latencyMs ?? "—" })} className="ao2-live">
          <div className="ao2-live-row">
            {topProbs(probs).map((p, i) => {
              const avatar = avatars.get(p.name.toLowerCase());
              const cls = [
                "ao2-player",
                p.alive === false && "dead",
                targetName !== null && p.name === targetName && "on",
              ]
                .filter(Boolean)
                .join(" ");
              return (
                <div key={`${p.name}-${i}`} className={cls} data-testid="ao2-card">
                  <div className={`ao2-player-avatar ${sideClass(p.side)}`}>
                    {avatar ? <img src={avatar} alt="" /> : <User size={22} />}
                  </div>
                  <div className="ao2-player-name" title={p.name}>
                    {p.name}
                  </div>
                  <div className="ao2-player-bar">
                    <span style={{ width: `${percent(p.p)}%` }} />
                  </div>
                  <div className="ao2-player-pct">{percent(p.p)}%</div>
                </div>
              );
            })}
          </div>
          {cuts.length > 0 && (
            <div className="ao2-cuts">
              {cutChips(cuts).map((c, i) => (
                <span key={`${c.at}-${i}`} className="ao2-cut" data-testid="ao2-cut">
                  {c.name} <b>{percent(c.p)}%</b> <i>{ageText(c.at)}</i>
                </span>
              ))}
            </div>
          )}
        </Section>
      )}
    </FeaturePage>
  );
}
