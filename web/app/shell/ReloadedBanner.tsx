import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { RotateCcw, X } from "lucide-react";
import { alog } from "../../core/log";
import { reloadedAfter } from "./shell.rules";

// Read once, before the router takes the address: the program loads the page again with this
// fragment when the page's web process ended. The fragment goes at once, so a later reload by
// hand does not say it again.
const END = reloadedAfter(window.location.hash);
if (END) window.history.replaceState(window.history.state, "", window.location.pathname + window.location.search);

/** Says, until dismissed, that the page was loaded again after its web process ended. */
export function ReloadedBanner() {
  const { t } = useTranslation();
  const [shown, setShown] = useState(END !== null);
  useEffect(() => {
    if (END) alog("page", `loaded again on ${window.location.pathname} after its web process ended (${END})`);
  }, []);
  if (!shown || END === null) return null;
  return (
    <div className="banner banner-warn" role="alert" data-testid="page-reloaded">
      <RotateCcw size={15} className="banner-icon" />
      <span className="banner-text">{t(`shell.reloaded.${END}`)}</span>
      <button
        type="button"
        className="banner-dismiss"
        title={t("shell.health.dismiss")}
        aria-label={t("shell.health.dismiss")}
        onClick={() => setShown(false)}
      >
        <X size={14} />
      </button>
    </div>
  );
}
