import { useEffect, useState } from "react";
import { useRouterState } from "@tanstack/react-router";
import { useTranslation } from "react-i18next";
import { RotateCcw, X } from "lucide-react";
import { alog } from "../../core/log";
import { reloadedAfter } from "./shell.rules";

// Read once, before the router takes the address: the program loads the page again with this
// fragment when the page's web process ended. The fragment goes at once, so a later reload by
// hand does not say it again.
const END = reloadedAfter(window.location.hash);
const SCREEN = window.location.pathname;
if (END) window.history.replaceState(window.history.state, "", SCREEN + window.location.search);

// Once the operator has left the screen it was loaded again on, or dismissed it, the banner
// stays away for the rest of this page's life.
let gone = false;

/**
 * Says that the page was loaded again after its web process ended, on the screen it was loaded
 * again on, until dismissed or that screen is left.
 */
export function ReloadedBanner() {
  const { t } = useTranslation();
  const pathname = useRouterState({ select: (s) => s.location.pathname });
  const [left, setLeft] = useState(gone);
  useEffect(() => {
    if (END) alog("page", `loaded again on ${SCREEN} after its web process ended (${END})`);
  }, []);
  useEffect(() => {
    if (pathname === SCREEN) return;
    gone = true;
    setLeft(true);
  }, [pathname]);
  if (left || gone || pathname !== SCREEN || END === null) return null;
  return (
    <div className="banner banner-warn" role="alert" data-testid="page-reloaded">
      <RotateCcw size={15} className="banner-icon" />
      <span className="banner-text">{t(`shell.reloaded.${END}`)}</span>
      <button
        type="button"
        className="banner-dismiss"
        title={t("shell.health.dismiss")}
        aria-label={t("shell.health.dismiss")}
        onClick={() => {
          gone = true;
          setLeft(true);
        }}
      >
        <X size={14} />
      </button>
    </div>
  );
}
