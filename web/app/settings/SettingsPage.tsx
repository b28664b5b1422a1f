// The settings screen: language, updates, the game's installations and files, the observer
// engine, launch options, the operator's CS2 commands, the map pool, broadcast, data, privacy
// and support. Every option is stored as soon as it changes.
import { useEffect, useState } from "react";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { Play, Plus, X } from "lucide-react";
import { Button } from "../../ui/Button";
import { PageHeader } from "../../ui/PageHeader";
import { Select } from "../../ui/Select";
import { BackupPanel } from "../backup/BackupPanel";
import { setAnalyticsEnabled } from "../../core/analytics";
import { putAo2Settings, putAwareSettings } from "../../core/cinematics";
import { currentLanguage, LANGUAGE_NAMES, setLanguage, SUPPORTED_LANGUAGES, type Language } from "../../core/i18n";
import { launchCs2 } from "../../core/launch";
import { errStr } from "../../core/errors";
import { openLogsFolder } from "../../core/native/services";
import { getAppVersion } from "../../core/native/app";
import { installGsiCfg, installMirvMjs, installScriptCfg } from "../../core/native/game";
import { open } from "../../core/native/dialog";
import { installationChanged } from "../../core/query/installation";
import { useSetSetting, useSettings } from "../../core/query/settings";
import { SETTINGS_DEFAULTS, type SettingKey, type Settings } from "../../core/settings";
import { useToast } from "../../ui/toast";
import { checkForUpdate, installUpdate, type UpdateFound } from "../../core/updater";
import { NumberField, Row, Section, StatusRow, Toggle } from "./controls";
import {
  addMap, canInstall, canLaunch, launchFailure, PORT_LIMITS, reinstallAfterPortChange, RESOLUTION_LIMITS,
} from "./settings.rules";
import { useDetection } from "./useDetection";
import { UserCfgEditor } from "./UserCfgEditor";
import "./settings.css";

export function SettingsPage() {
  const { t } = useTranslation("settings");
  const { t: tc } = useTranslation("common");
  const toast = useToast();
  const qc = useQueryClient();
  const [s, setS] = useState<Settings>(() => ({ ...SETTINGS_DEFAULTS, activeMaps: [...SETTINGS_DEFAULTS.activeMaps] }));
  const [loaded, setLoaded] = useState(false);
  const [version, setVersion] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  // The translation hooks re-render the screen on every change of language, wherever it came from.
  const lang = currentLanguage();
  const [update, setUpdate] = useState<UpdateFound | null>(null);
  const [updateState, setUpdateState] = useState<"idle" | "checking" | "installing">("idle");
  const [updateMsg, setUpdateMsg] = useState("");
  const [mapText, setMapText] = useState("");
  const [portOffer, setPortOffer] = useState<{ old: number; gsi: boolean; bridge: boolean } | null>(null);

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
  useEffect(() => {
    getAppVersion().then(setVersion, () => {});
  }, []);

  const d = useDetection(s.hlaePath, loaded);
  const cfgDir = d.cs2?.cfg_dir ?? null;

  const store = <K extends SettingKey>(key: K, value: Settings[K]) => {
    setS((prev) => ({ ...prev, [key]: value }));
    return writeSetting.mutateAsync({ key, value }).catch((e) => {
      toast(errStr(e), "bad");
    });
  };

  // An install or launch: busy while it runs, a toast either way; the failure is passed on.
  const action = async (label: string, run: () => Promise<void>) => {
    setBusy(true);
    try {
      await run();
      toast(label, "good");
    } catch (e) {
      toast(`${label}: ${errStr(e)}`, "bad");
      throw e;
    } finally {
      setBusy(false);
    }
  };
  const reported = (p: Promise<void>) => void p.catch((e) => void Promise.reject(e));
  // An install: then every reader of the installation state looks again, also after a failure
  // part-way (the banner included).
  const installing = (label: string, run: () => Promise<void>) =>
    reported(action(label, run).finally(() => installationChanged(qc)));

  const installGsi = () => {
    if (!cfgDir) return toast(t("gsi.noCfgDir"), "bad");
    installing(t("gsi.installed"), () => installGsiCfg(cfgDir, s.gsiPort).then(() => {}));
  };
  const installBridge = () => {
    if (!cfgDir) return toast(t("gsi.noCfgDir"), "bad");
    installing(t("bridge.installed"), async () => {
      await installMirvMjs(s.gsiPort);
      await installScriptCfg(cfgDir);
    });
  };
  const reinstall = (offer: { gsi: boolean; bridge: boolean }) => {
    if (!cfgDir) return toast(t("gsi.noCfgDir"), "bad");
    setPortOffer(null);
    installing(t("gsi.reinstalled", { port: s.gsiPort }), async () => {
      if (offer.gsi) await installGsiCfg(cfgDir, s.gsiPort);
      if (offer.bridge) {
        await installMirvMjs(s.gsiPort);
        await installScriptCfg(cfgDir);
      }
    });
  };
  const testLaunch = () => {
    if (!d.hlae?.exe_path || !d.cs2?.exe_path) return toast(t("launch.missingPaths"), "bad");
    void action(t("launch.launching"), async () => {
      const failure = launchFailure(await launchCs2());
      if (failure) throw failure;
    }).catch(() => {});
  };

  const changePort = (port: number) => {
    const offer = reinstallAfterPortChange(d.status, portOffer?.old ?? s.gsiPort, port);
    setPortOffer(offer ? { old: portOffer?.old ?? s.gsiPort, ...offer } : null);
    void store("gsiPort", port);
  };

  const chooseEngine = (engine: Settings["observerEngine"]) => {
    void store("observerEngine", engine);
    const off = engine === "ao2" ? putAwareSettings({ enabled: false }) : putAo2Settings({ enabled: false });
    off.catch(() => {});
  };

  const pickHlae = async () => {
    const p = await open({ title: t("detection.pickHlae"), filters: [{ name: "HLAE", extensions: ["exe"] }], multiple: false });
    if (typeof p === "string") void store("hlaePath", p);
  };
  const pickCs2 = async () => {
    const p = await open({ title: t("detection.pickCs2"), directory: true, multiple: false });
    if (typeof p === "string") void store("cs2InstallDir", p);
  };

  const checkUpdate = async () => {
    setUpdateMsg("");
    setUpdate(null);
    setUpdateState("checking");
    try {
      const u = await checkForUpdate();
      setUpdate(u);
      if (!u) setUpdateMsg(t("updates.latest"));
    } catch (e) {
      setUpdateMsg(`${t("updates.checkFailed")}: ${errStr(e)}`);
    } finally {
      setUpdateState("idle");
    }
  };
  const runUpdate = async (u: UpdateFound) => {
    setUpdateState("installing");
    setUpdateMsg("");
    try {
      await installUpdate(u);
    } catch (e) {
      setUpdateMsg(`${t("updates.installFailed")}: ${errStr(e)}`);
      setUpdateState("idle");
    }
  };

  const addToPool = () => {
    const next = addMap(s.activeMaps, mapText);
    if (next) void store("activeMaps", next);
    setMapText("");
  };

  const badge = { okLabel: t("detection.detected"), missingLabel: t("detection.missing") };

  return (
    <div className="settings-screen">
      <PageHeader title={t("title")} subtitle={t("subtitle")} />
      <div className="settings-body">
        <Section title={t("language.title")} hint={tc("language")}>
          <Row label={tc("language")}>
            <Select<Language>
              value={lang}
              width={200}
              options={SUPPORTED_LANGUAGES.map((l) => ({ value: l, label: LANGUAGE_NAMES[l] }))}
              onChange={(l) => void setLanguage(l)}
            />
          </Row>
        </Section>

        <Section title={t("updates.title")} hint={t("updates.hint")}>
          <Row label={t("updates.current")}>
            <div className="settings-split">
              <div className="settings-stack">
                <span className="settings-mono">v{version ?? "—"}</span>
                {update && (
                  <span className="settings-update">
                    <span className="settings-accent">{t("updates.available", { version: update.version })}</span>
                    {update.notes ? ` — ${update.notes}` : ""}
                  </span>
                )}
                {updateMsg && <span className="settings-hint">{updateMsg}</span>}
              </div>
              {update ? (
                <Button variant="primary" disabled={updateState === "installing"} onClick={() => void runUpdate(update)}>
                  {updateState === "installing" ? t("updates.installing") : t("updates.install")}
                </Button>
              ) : (
                <Button disabled={updateState === "checking"} onClick={() => void checkUpdate()}>
                  {updateState === "checking" ? t("updates.checking") : t("updates.check")}
                </Button>
              )}
            </div>
          </Row>
        </Section>

        <Section title={t("detection.title")} hint={t("detection.hint")}>
          <StatusRow
            label={t("detection.steam")}
            ok={d.steam?.installed}
            {...badge}
            path={d.steam?.path ?? "—"}
          />
          <StatusRow
            label={t("detection.cs2")}
            ok={d.cs2?.installed}
            {...badge}
            path={d.cs2?.install_dir ?? t("detection.notDetected")}
            action={<Button size="sm" onClick={() => void pickCs2()}>{t("detection.browse")}</Button>}
          />
          <StatusRow
            label={t("detection.hlae")}
            ok={d.hlae?.installed}
            {...badge}
            path={d.hlae?.exe_path ?? t("detection.notDetected")}
            action={<Button size="sm" onClick={() => void pickHlae()}>{t("detection.browse")}</Button>}
          />
          <Row label={t("detection.refresh")}>
            <Button size="sm" variant="ghost" onClick={() => void d.rescan()}>{t("detection.rescan")}</Button>
          </Row>
        </Section>

        <Section title={t("gsi.title")} hint={t("gsi.hint")}>
          <Row label={t("gsi.port")}>
            <NumberField label={t("gsi.port")} value={s.gsiPort} limits={PORT_LIMITS} onCommit={changePort} />
          </Row>
          {portOffer && (
            <Row wide>
              <div className="settings-notice" role="alert">
                <span>{t("gsi.portChanged", { old: portOffer.old, port: s.gsiPort })}</span>
                <Button size="sm" variant="primary" disabled={busy} onClick={() => reinstall(portOffer)}>
                  {t("gsi.reinstall")}
                </Button>
              </div>
            </Row>
          )}
          <StatusRow
            label={t("gsi.cfg")}
            ok={d.status?.gsi_cfg_installed}
            {...badge}
            path={d.status?.gsi_cfg_path ?? t("gsi.willInstall")}
            action={
              <Button size="sm" variant="primary" disabled={!canInstall(d, busy)} onClick={installGsi} data-action="install-gsi">
                {t("gsi.install")}
              </Button>
            }
          />
        </Section>

        <Section title={t("bridge.title")} hint={t("bridge.hint")}>
          <StatusRow
            label={t("bridge.mjs")}
            ok={d.status?.mjs_installed}
            {...badge}
            path={d.status?.mjs_path ?? t("bridge.mjsWillInstall")}
          />
          <StatusRow
            label={t("bridge.scriptCfg")}
            ok={d.status?.script_cfg_installed}
            {...badge}
            path={d.status?.script_cfg_path ?? t("gsi.willInstall")}
            action={
              <Button size="sm" variant="primary" disabled={!canInstall(d, busy)} onClick={installBridge} data-action="install-bridge">
                {t("gsi.install")}
              </Button>
            }
          />
        </Section>

        <Section title={t("observer.title")} hint={t("observer.hint")}>
          <Row label={t("observer.engine")}>
            <Select<Settings["observerEngine"]>
              value={s.observerEngine}
              width={280}
              options={[
                { value: "ao2", label: t("observer.ao2") },
                { value: "classic", label: t("observer.classic") },
              ]}
              onChange={chooseEngine}
            />
          </Row>
        </Section>

        <Section title={t("launch.title")} hint={t("launch.hint")}>
          <Row label={t("launch.netconport")}>
            <NumberField label={t("launch.netconport")} value={s.netconPort} limits={PORT_LIMITS} onCommit={(n) => void store("netconPort", n)} />
          </Row>
          <Row label={t("launch.resolution")}>
            <div className="settings-inline">
              <NumberField label={t("launch.width")} value={s.launchWidth} limits={RESOLUTION_LIMITS} onCommit={(n) => void store("launchWidth", n)} />
              <span className="settings-times">×</span>
              <NumberField label={t("launch.height")} value={s.launchHeight} limits={RESOLUTION_LIMITS} onCommit={(n) => void store("launchHeight", n)} />
            </div>
          </Row>
          <Row label={t("launch.window")}>
            <div className="settings-inline">
              <Toggle on={s.launchWindowed} label={t("launch.windowed")} onChange={(v) => void store("launchWindowed", v)} />
              <Toggle on={s.launchBorderless} label={t("launch.borderless")} onChange={(v) => void store("launchBorderless", v)} />
            </div>
          </Row>
          <Row label={t("launch.flags")}>
            <div className="settings-inline">
              <span className="settings-fixed-flag">{t("launch.insecure")}</span>
              <Toggle on={s.launchDisableSteamStorage} label="-afxDisableSteamStorage" onChange={(v) => void store("launchDisableSteamStorage", v)} />
              <Toggle on={s.launchTools} label={t("launch.tools")} onChange={(v) => void store("launchTools", v)} />
            </div>
          </Row>
          <Row label={t("launch.launch")} hint={t("launch.launchHint")}>
            <Button variant="primary" icon={<Play />} disabled={!canLaunch(d, busy)} onClick={testLaunch} data-action="launch">
              {t("launch.launch")}
            </Button>
          </Row>
        </Section>

        <Section title={t("commands.title")} hint={t("commands.hint")}>
          {cfgDir ? (
            <UserCfgEditor cfgDir={cfgDir} />
          ) : (
            <Row wide>
              <span className="settings-hint">{t("commands.noFolder")}</span>
            </Row>
          )}
        </Section>

        <Section title={t("maps.title")} hint={t("maps.hint")}>
          <Row wide>
            <div className="settings-stack">
              <div className="settings-chips">
                {s.activeMaps.length === 0 && <span className="settings-hint">{t("maps.empty")}</span>}
                {s.activeMaps.map((m) => (
                  <span key={m} className="settings-map">
                    <span className="settings-mono">{m}</span>
                    <button
                      type="button"
                      className="settings-map-remove"
                      aria-label={t("maps.remove", { map: m })}
                      onClick={() => void store("activeMaps", s.activeMaps.filter((x) => x !== m))}
                    >
                      <X size={10} aria-hidden="true" />
                    </button>
                  </span>
                ))}
              </div>
              <div className="settings-inline">
                <input
                  className="settings-input settings-mono"
                  placeholder="de_..."
                  aria-label={t("maps.title")}
                  value={mapText}
                  onChange={(e) => setMapText(e.target.value)}
                  onKeyDown={(e) => {
                    if (e.key === "Enter") addToPool();
                  }}
                />
                <Button size="sm" icon={<Plus />} onClick={addToPool}>{t("maps.add")}</Button>
              </div>
            </div>
          </Row>
        </Section>

        <Section title={t("broadcast.title")} hint={t("broadcast.hint")}>
          <Row label={t("broadcast.coachSlots")}>
            <Toggle on={s.compactCoachSlots} label={t("broadcast.compact")} onChange={(v) => void store("compactCoachSlots", v)} />
          </Row>
        </Section>

        <Section title={t("data.title")} hint={t("data.hint")}>
          <BackupPanel toast={toast} />
        </Section>

        <Section title={t("privacy.title")} hint={t("privacy.hint")}>
          <Row label={t("privacy.analytics")}>
            <Toggle
              on={s.analyticsEnabled}
              label={t("privacy.share")}
              onChange={(v) => {
                void store("analyticsEnabled", v);
                setAnalyticsEnabled(v);
              }}
            />
          </Row>
        </Section>

        <Section title={t("support.title")} hint={t("support.hint")}>
          <Row label={t("support.logs")}>
            <Button size="sm" onClick={() => openLogsFolder().catch((e) => toast(errStr(e), "bad"))}>
              {t("support.openLogs")}
            </Button>
          </Row>
        </Section>
      </div>
    </div>
  );
}
