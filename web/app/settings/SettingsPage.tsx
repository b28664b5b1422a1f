// The settings screen: language, updates, the game's installations and files, the observer
// engine, launch options, the operator's CS2 commands, the map pool, broadcast, data, privacy
// and support. Every option is stored as soon as it changes.
import { useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { errStr } from "../../core/errors";
import { saidFailure, saidText } from "../../core/failures";
import { alog } from "../../core/log";
import { installationChanged } from "../../core/query/installation";
import { useSetSetting, useSettings } from "../../core/query/settings";
import { SETTINGS_DEFAULTS, type SettingKey, type Settings } from "../../core/settings";
import { PageHeader } from "../../ui/PageHeader";
import { useToast } from "../../ui/toast";
import { BridgeSection } from "./sections/BridgeSection";
import { BroadcastSection } from "./sections/BroadcastSection";
import { CommandsSection } from "./sections/CommandsSection";
import { DataSection } from "./sections/DataSection";
import { DetectionSection } from "./sections/DetectionSection";
import { GsiSection } from "./sections/GsiSection";
import { LanguageSection } from "./sections/LanguageSection";
import { LaunchSection } from "./sections/LaunchSection";
import { MapsSection } from "./sections/MapsSection";
import { ObserverSection } from "./sections/ObserverSection";
import { PrivacySection } from "./sections/PrivacySection";
import type { ActionLabels, RunAction, StoreSetting } from "./sections/shared";
import { SupportSection } from "./sections/SupportSection";
import { UpdatesSection } from "./sections/UpdatesSection";
import { useDetection } from "./useDetection";
import { SettingsFileNotice } from "./SettingsFileNotice";
import { SidecarNotice } from "../../live/panel/SidecarNotice";
import "./settings.css";

export function SettingsPage() {
  const { t } = useTranslation("settings");
  const toast = useToast();
  const qc = useQueryClient();
  const [s, setS] = useState<Settings>(() => ({ ...SETTINGS_DEFAULTS, activeMaps: [...SETTINGS_DEFAULTS.activeMaps] }));
  const [loaded, setLoaded] = useState(false);
  const [busy, setBusy] = useState(false);

  // The screen's copy starts as the defaults and takes the stored settings once; it is not
  // re-read while the screen is open.
  const stored = useSettings();
  const writeSetting = useSetSetting();
  useEffect(() => {
    if (loaded) return;
    if (stored.data) {
      setS(stored.data);
      setLoaded(true);
    } else if (stored.isError) {
      setLoaded(true);
      void Promise.reject(stored.error);
    }
  }, [loaded, stored.data, stored.isError, stored.error]);

  const d = useDetection(s.hlaePath, loaded);
  const cfgDir = d.cs2?.cfg_dir ?? null;

  // A save that fails puts the screen's value back (unless it changed again meanwhile), so the
  // screen never shows, or acts on, a value the file does not hold.
  const store: StoreSetting = <K extends SettingKey>(key: K, value: Settings[K]) => {
    const before = s[key];
    setS((prev) => ({ ...prev, [key]: value }));
    return writeSetting.mutateAsync({ key, value }).then(
      () => true,
      (e: unknown) => {
        setS((prev) => (prev[key] === value ? { ...prev, [key]: before } : prev));
        toast(saidText("settings", "file.saveFailed", { error: saidFailure(e) }), "bad");
        return false;
      },
    );
  };

  // An install or launch: busy while it runs, a toast either way; the failure is passed on.
  const action: RunAction = async (labels, run) => {
    setBusy(true);
    try {
      await run();
      toast(labels.done, "good");
    } catch (e) {
      toast(saidText("common", "failedBecause", { what: labels.failed, reason: saidFailure(e) }), "bad");
      throw e;
    } finally {
      setBusy(false);
    }
  };
  // The toast told the operator; the log keeps the error.
  const reported = (p: Promise<void>) => void p.catch((e) => alog("settings", `install failed: ${errStr(e)}`));
  // An install: then every reader of the installation state looks again, also after a failure
  // part-way (the banner included); the screen stays busy until it has, so it never shows the
  // files as they were before the install.
  const installing = (labels: ActionLabels, run: () => Promise<void>) =>
    reported(action(labels, () => run().finally(() => installationChanged(qc))));

  return (
    <div className="settings-screen">
      <PageHeader title={t("title")} subtitle={t("subtitle")} />
      <div className="settings-body">
        {/* Started from the defaults: the screen takes the new (empty) file's values. */}
        <SettingsFileNotice onReset={() => setLoaded(false)} />
        {/* The game-state port is the sidecar's: what keeps it from listening is said here too. */}
        <SidecarNotice />
        <LanguageSection />
        <UpdatesSection />
        <DetectionSection d={d} store={store} />
        <GsiSection s={s} d={d} store={store} busy={busy} installing={installing} />
        <BridgeSection s={s} d={d} busy={busy} installing={installing} />
        <ObserverSection s={s} store={store} />
        <LaunchSection s={s} store={store} d={d} busy={busy} action={action} />
        <CommandsSection cfgDir={cfgDir} />
        <MapsSection s={s} store={store} />
        <BroadcastSection s={s} store={store} />
        <DataSection />
        <PrivacySection s={s} store={store} />
        <SupportSection />
      </div>
    </div>
  );
}
