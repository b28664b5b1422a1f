import { useState } from "react";
import { Link, useRouterState } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { AlertTriangle, X } from "lucide-react";
import { useSettingsProblem } from "../../core/query/settings";

/**
 * What was wrong with settings.json as the program started, on every screen: one that was no
 * file at all and was kept aside (shown until dismissed), or one that cannot be read and is left
 * as it is while the program runs on the defaults (Settings says more and can set it aside, so
 * the banner leaves that screen to its own notice).
 */
export function SettingsFileBanner() {
  const { t } = useTranslation("settings");
  const { t: tc } = useTranslation();
  const problem = useSettingsProblem().data;
  const onSettings = useRouterState({ select: (s) => s.location.pathname === "/settings" });
  const [dismissed, setDismissed] = useState<string | null>(null);
  if (!problem) return null;
  if (problem.keptAside !== null && dismissed !== problem.keptAside)
    return (
      <div className="banner banner-warn" role="alert" data-testid="settings-kept-aside">
        <AlertTriangle size={15} className="banner-icon" />
        <span className="banner-text">{t("file.notAFile", { path: problem.keptAside })}</span>
        <button
          type="button"
          className="banner-dismiss"
          title={tc("shell.health.dismiss")}
          aria-label={tc("shell.health.dismiss")}
          onClick={() => setDismissed(problem.keptAside)}
        >
          <X size={14} />
        </button>
      </div>
    );
  if (problem.unreadable === null || onSettings) return null;
  return (
    <div className="banner banner-warn" role="alert" data-testid="settings-unreadable-banner">
      <AlertTriangle size={15} className="banner-icon" />
      <span className="banner-text">{t("file.unreadableBanner")}</span>
      <Link to="/settings" className="banner-action">
        {tc("shell.health.openSettings")}
      </Link>
    </div>
  );
}
