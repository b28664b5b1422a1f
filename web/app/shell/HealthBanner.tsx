import { useEffect, useRef, useState } from "react";
import { Link } from "@tanstack/react-router";
import { useQueryClient } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { AlertTriangle, RefreshCw, X } from "lucide-react";
import { installGsiCfg, installMirvMjs, installScriptCfg } from "../../core/native/game";
import type { InstallReads } from "../../core/installation";
import { installationChanged, useInstallState } from "../../core/query/installation";
import { fixHealth, healthOf, type FixDeps } from "./shell.rules";
import { failureText } from "../../core/failures";

export type HealthOps = FixDeps & { reads?: InstallReads };

const realOps: HealthOps = { installGsiCfg, installMirvMjs, installScriptCfg };

/**
 * The CS2-files banner over the shared installation state, read again on every focus of the
 * window; Fix now installs what is missing and tells every reader.
 */
export function HealthBanner({ ops = realOps }: { ops?: HealthOps }) {
  const { t } = useTranslation();
  const qc = useQueryClient();
  const install = useInstallState(ops.reads);
  const result = install.data ? healthOf(install.data) : null;
  const [dismissed, setDismissed] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fixError, setFixError] = useState<string | null>(null);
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
        <span className="banner-text">{t("shell.health.cs2Missing")}</span>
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
      if (live.current) setFixError(failureText(e));
    } finally {
      // What was installed before a failure counts too.
      await installationChanged(qc).catch(() => {});
      if (live.current) setFixing(false);
    }
  };

  const files = result.missing.map((k) => t(`shell.health.kinds.${k}`)).join(", ");
  return (
    <div className="banner banner-warn" role="alert">
      <AlertTriangle size={15} className="banner-icon" />
      <span className="banner-text">
        {fixError !== null ? t("shell.health.fixFailed", { error: fixError }) : t("shell.health.missing", { files })}
      </span>
      <button type="button" className="banner-action" disabled={fixing} onClick={() => void fix()}>
        <RefreshCw size={13} className={fixing ? "spin" : undefined} />
        {fixing ? t("shell.health.fixing") : t("shell.health.fix")}
      </button>
      {dismiss}
    </div>
  );
}
