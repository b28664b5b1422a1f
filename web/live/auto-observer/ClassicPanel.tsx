// The classic engine's panel: enable, watch and tune the sidecar's game-state observer.
import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { AlertCircle, Loader2, Play, ScanEye } from "lucide-react";
import { Button } from "../../ui/Button";
import { trackEvent } from "../../core/analytics";
import {
  getClassicSettings,
  getClassicStatus,
  loadClassicModel,
  putClassicSettings,
  type ClassicSettings,
  type ClassicStatus,
} from "../../core/cinematics";
import { queryKeys } from "../../core/query/keys";
import { readStored, writeStored } from "../panel/storage";
import { useAlive, useSecondTick, useThrottledChange } from "../panel/usePanel";
import { sidecarPoll, useSidecarChange } from "../panel/sidecarQuery";
import { ConnPill, ErrorLine, FeaturePage, FirstReadLine, Row, Section, StatCard } from "../panel/Panel";
import { agePhrase, CLASSIC_TUNING_KEY, sliderText, storedTuning, TUNING_ROWS } from "./autoObserver.rules";
import { reportedFailureText, saidFailure, useSay, type Said } from "../../core/failures";
import { useEngineLaunch } from "./useEngineLaunch";
import { launchFailure } from "../../core/launchMissing";
import { EngineHero } from "./EngineHero";
import "./autoObserver.css";

export const CLASSIC_POLL_MS = 1500;

export type { ClassicStatus };

type Tuning = Record<string, unknown>;

export function ClassicPanel() {
  const { t } = useTranslation("autoObserver");
  const { t: tc } = useTranslation("common");
  const say = useSay();
  const alive = useAlive();
  const qc = useQueryClient();
  const [error, setError] = useState<Said | null>(null);
  const [starting, setStarting] = useState(false);
  const restored = useRef(false);
  useSecondTick();

  // The tuning kept from the last session goes back once per opening.
  useEffect(() => {
    if (restored.current) return;
    restored.current = true;
    const tuning = storedTuning(readStored(CLASSIC_TUNING_KEY));
    if (tuning !== null) putClassicSettings({ autospec: tuning }).catch(() => {});
  }, []);

  // A failed poll leaves what is shown; the next one asks again.
  const settingsRead = useQuery(sidecarPoll("classic", "settings", getClassicSettings, CLASSIC_POLL_MS));
  const statusRead = useQuery(sidecarPoll("classic", "status", getClassicStatus, CLASSIC_POLL_MS));
  const settings = settingsRead.data ?? null;
  const status = statusRead.data ?? null;
  const settingsRef = useRef(settings);
  settingsRef.current = settings;

  const change = useSidecarChange(queryKeys.sidecar.of("classic", "settings"), putClassicSettings, {
    reply: "shows",
    taken: (reply) => writeStored(CLASSIC_TUNING_KEY, reply.autospec),
  });
  const update = async (patch: Partial<ClassicSettings>) => {
    setError(null);
    try {
      await change.mutateAsync(patch);
    } catch (e) {
      if (alive.current) setError(saidFailure(e));
    }
  };

  const slider = useThrottledChange<Tuning>((members) =>
    update({ autospec: { ...((settingsRef.current?.autospec as Tuning | undefined) ?? {}), ...members } }),
  );

  const toggle = async () => {
    if (!settings || !status || starting) return;
    setError(null);
    if (settings.enabled) return update({ enabled: false });
    setStarting(true);
    try {
      if (!status.modelLoaded) await loadClassicModel();
      await update({ enabled: true });
      trackEvent("auto_observer_enable");
      qc.setQueryData(queryKeys.sidecar.of("classic", "status"), await getClassicStatus());
    } catch (e) {
      if (alive.current) setError(saidFailure(e));
    } finally {
      if (alive.current) setStarting(false);
    }
  };

  const { launching, launch } = useEngineLaunch((r) => {
    if (alive.current) setError(launchFailure(r));
  });

  if (!settings || !status) {
    return (
      <FeaturePage title={t("title")} subtitle={t("subtitle")}>
        <FirstReadLine spin text={t("loading")} error={settingsRead.failureReason ?? statusRead.failureReason} />
      </FeaturePage>
    );
  }

  const on = settings.enabled === true;
  const autospec = (settings.autospec ?? {}) as Tuning;
  const banner = error ? say(error) : reportedFailureText(status.modelError, status.modelErrorCode);
  const age = typeof status.lastSwitchTs === "number" ? agePhrase(status.lastSwitchTs, Date.now()) : null;
  const connected = status.mirvConnected === true;

  return (
    <FeaturePage title={t("title")} subtitle={t("subtitle")}>
      <EngineHero
        ns="autoObserver"
        on={on}
        starting={starting}
        icon={<ScanEye size={22} />}
        onToggle={() => void toggle()}
      />
      {banner && <ErrorLine icon={<AlertCircle size={15} />}>{banner}</ErrorLine>}
      <div className="feature-stats">
        <StatCard
          testId="stat-watching"
          label={t("stats.spectating")}
          value={status.lastSwitchTarget || "—"}
          tone={status.lastSwitchTarget ? "accent" : "mute"}
          name
          sub={status.lastSwitchTs ? null : on ? t("stats.awaiting") : t("stats.idle")}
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
        <Row label={t("connections.bridge")} hint={t("connections.bridgeHint")}>
          <ConnPill ok={connected} label={connected ? t("conn.on") : t("conn.off")} />
          {!connected && (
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
      </Section>
      <Section title={t("advanced.title")} hint={t("advanced.hint")}>
        {TUNING_ROWS.map((row) => {
          const current = Number(autospec[row.member]);
          const shown = slider.draft?.[row.member] ?? current;
          return (
            <Row key={row.member} label={t(`advanced.${row.key}.label`)} hint={t(`advanced.${row.key}.hint`)}>
              <input
                type="range"
                className="feature-slider"
                aria-label={t(`advanced.${row.key}.label`)}
                data-member={row.member}
                min={row.min}
                max={row.max}
                step={row.step}
                value={Number.isFinite(Number(shown)) ? Number(shown) : row.min}
                onChange={(e) => slider.push({ [row.member]: parseFloat(e.currentTarget.value) })}
              />
              <span className="feature-slider-value">
                {Number.isFinite(current) ? sliderText(current, row.unit && tc(`units.${row.unit}`)) : "—"}
              </span>
            </Row>
          );
        })}
      </Section>
    </FeaturePage>
  );
}
