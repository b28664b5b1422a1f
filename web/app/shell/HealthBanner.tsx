import { useCallback, useEffect, useRef, useState } from "react";
import { Link } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { AlertTriangle, RefreshCw, X } from "lucide-react";
import { detectCs2, installationStatus, installGsiCfg, installMirvMjs, installScriptCfg } from "../native";
import { getSettings } from "../settings";
import { checkHealth, fixHealth, type FixDeps, type HealthDeps, type HealthResult } from "./shell.rules";
import { errorText } from "./errorText";

export type HealthOps = HealthDeps & FixDeps;

const realOps: HealthOps = {
  getSettings,
  detectCs2: (dir) => detectCs2(dir),
  installationStatus: (dir) => installationStatus(dir),
  installGsiCfg,
  installMirvMjs,
  installScriptCfg,
};

/** The CS2-files banner: checked on mount and on every focus of the window. */
export function HealthBanner({ ops = realOps }: { ops?: HealthOps }) {
  const { t } = useTranslation();
  const [result, setResult] = useState<HealthResult | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [fixing, setFixing] = useState(false);
  const [fixError, setFixError] = useState<string | null>(null);
  const live = useRef(true);

  const check = useCallback(async () => {
    try {
      const r = await checkHealth(ops);
      if (!live.current) return;
      setResult(r);
      if (r.ok) setDismissed(false);
    } catch (e) {
      console.warn("[health] check failed", e);
    }
  }, [ops]);

  useEffect(() => {
    live.current = true;
    void check();
    const onFocus = () => void check();
    window.addEventListener("focus", onFocus);
    return () => {
      live.current = false;
      window.removeEventListener("focus", onFocus);
    };
  }, [check]);

  if (!result || result.ok || dismissed) return null;

  const dismiss = (
    <button type="button" className="banner-dismiss" title={t("shell.health.dismiss")} aria-label={t("shell.health.dismiss")} onClick={() => setDismissed(true)}>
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
      await check();
    } catch (e) {
      if (live.current) setFixError(errorText(e));
    } finally {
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
