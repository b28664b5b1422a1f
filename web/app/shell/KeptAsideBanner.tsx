import { useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, X } from "lucide-react";
import { useSidecarStatus } from "../../core/sidecarHealth";
import { keptAsideOf } from "../../core/sidecar";
import { readStored, writeStored } from "../../live/panel/storage";
import { keptAsideKind } from "./shell.rules";

/** The list last dismissed. Every file kept aside gets a name of its own, so a later start that
 *  keeps one aside again says it again. */
const DISMISSED_KEY = "mokrel.sidecar.keptAsideDismissed";

/**
 * The files of the sidecar's own that its start could not read and kept aside (its settings,
 * camera session, replays' state, stored maps), with what it went without; shown until
 * dismissed, once for each start that kept something aside.
 */
export function KeptAsideBanner() {
  const { t } = useTranslation();
  const kept = keptAsideOf(useSidecarStatus());
  const said = JSON.stringify(kept);
  const [dismissed, setDismissed] = useState(() => readStored(DISMISSED_KEY));
  if (kept.length === 0 || said === dismissed) return null;
  const dismiss = () => {
    writeStored(DISMISSED_KEY, kept);
    setDismissed(said);
  };
  return (
    <div className="banner banner-warn" role="alert" data-testid="sidecar-kept-aside">
      <AlertTriangle size={15} className="banner-icon" />
      <span className="banner-text">
        {kept.map((k) => (
          <span key={k.aside} className="banner-line">
            {t(`sidecar.keptAside.${keptAsideKind(k.file)}`, { file: k.file, aside: k.aside })}
          </span>
        ))}
      </span>
      <button
        type="button"
        className="banner-dismiss"
        title={t("shell.health.dismiss")}
        aria-label={t("shell.health.dismiss")}
        onClick={dismiss}
      >
        <X size={14} />
      </button>
    </div>
  );
}
