import { useEffect, useRef, useState } from "react";
import { Link } from "@tanstack/react-router";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { AlertTriangle, RefreshCw, X } from "lucide-react";
import { installGsiCfg, installMirvMjs, installScriptCfg } from "../../core/native/game";
import type { InstallReads } from "../../core/installation";
import { installationChanged, useInstallState } from "../../core/query/installation";
import { fixHealth, healthOf, type FixDeps, type MissingKind } from "./shell.rules";
import { saidFailure, useSay, type Said } from "../../core/failures";

export type HealthOps = FixDeps & { reads?: InstallReads };

const realOps: HealthOps = { installGsiCfg, installMirvMjs, installScriptCfg };

/**
 * The CS2-files banner over the shared installation state, read again on every focus of the
 * window: files missing, or written for another port than the settings say; Fix now installs
 * or rewrites them and tells every reader.
 */
export function HealthBanner({ ops = realOps }: { ops?: HealthOps }) {
  const { t } = useTranslation();
  const say = useSay();
  const qc = useQueryClient();
  const install = useInstallState(ops.reads);
  const result = install.data ? healthOf(install.data) : null;
  const [dismissed, setDismissed] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fixError, setFixError] = useState<Said | null>(null);
  const live = useRef(true);

  useEffect(() => {
    if (install.error) console.warn("[health] check failed", install.error);
  }, [install.error]);
  // A dismissal lasts until a check finds everything installed.
  useEffect(() => {
    if (result?.ok) setDismissed(false);
  }, [result?.ok]);

  useEffect(() => {
    live.current = true;
    const onFocus = () => void installationChanged(qc);
    window.addEventListener("focus", onFocus);
    return () => {
      live.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [qc]);

  if (!result || result.ok || dismissed) return null;

  const dismiss = (
    <button
      type="button"
      className="banner-dismiss"
      title={t("shell.health.dismiss")}
      aria-label={t("shell.health.dismiss")}
      onClick={() => setDismissed(true)}
    >
      <X size={14} />
    </button>
  );

  if (result.cs2Missing)
    return (
      <div className="banner banner-warn" role="alert">
        <AlertTriangle size={15} className="banner-icon" />
        <span className="banner-text">
          {result.cfgMissingIn !== null
            ? t("shell.health.cfgMissing", { dir: result.cfgMissingIn })
            : t("shell.health.cs2Missing")}
        </span>
        <Link to="/settings" className="banner-action">
          {t("shell.health.openSettings")}
        </Link>
        {dismiss}
      </div>
    );

  const fix = async () => {
    setFixing(true);
    setFixError(null);
    try {
      await fixHealth(result, ops);
    } catch (e) {
      if (live.current) setFixError(saidFailure(e));
    } finally {
      // What was installed before a failure counts too.
      await installationChanged(qc).catch(() => {});
      if (live.current) setFixing(false);
    }
  };

  const names = (kinds: readonly MissingKind[]) => kinds.map((k) => t(`shell.health.kinds.${k}`)).join(", ");
  const text =
    fixError !== null
      ? t("shell.health.fixFailed", { error: say(fixError) })
      : result.missing.length > 0
        ? t("shell.health.missing", { files: names(result.missing) })
        : result.stalePort !== null
          ? t("shell.health.staleOn", { files: names(result.stale), old: result.stalePort, port: result.gsiPort })
          : t("shell.health.stale", { files: names(result.stale), port: result.gsiPort });
  return (
    <div className="banner banner-warn" role="alert">
      <AlertTriangle size={15} className="banner-icon" />
      <span className="banner-text" data-testid="health-text">
        {text}
      </span>
      <button type="button" className="banner-action" disabled={fixing} onClick={() => void fix()}>
        <RefreshCw size={13} className={fixing ? "spin" : undefined} />
        {fixing ? t("shell.health.fixing") : t("shell.health.fix")}
      </button>
      {dismiss}
    </div>
  );
}
