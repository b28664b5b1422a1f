import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Download, X } from "lucide-react";
import { checkForUpdateSilently, installUpdate, type UpdateFound } from "../../core/updater";
import { saidFailure, saidText, useSay, type Said } from "../../core/failures";

export interface UpdateOps {
  check: () => Promise<UpdateFound | null>;
  install: (u: UpdateFound) => Promise<void>;
}

const realOps: UpdateOps = { check: checkForUpdateSilently, install: installUpdate };

/** Checks once when the shell mounts; dismissal lasts until the shell mounts again. */
export function UpdateBanner({ ops = realOps }: { ops?: UpdateOps }) {
  const { t } = useTranslation();
  const say = useSay();
  const [update, setUpdate] = useState<UpdateFound | null>(null);
  const [dismissed, setDismissed] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [failure, setFailure] = useState<Said | null>(null);

  useEffect(() => {
    let live = true;
    ops.check().then(
      (u) => live && setUpdate(u),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [ops]);

  if (!update || dismissed) return null;

  const install = async () => {
    setInstalling(true);
    setFailure(null);
    try {
      await ops.install(update);
    } catch (e) {
      setFailure(saidText("common", "shell.update.failed", { error: saidFailure(e) }));
    } finally {
      setInstalling(false);
    }
  };

  const detail = failure ? say(failure) : update.notes;
  return (
    <div className="banner banner-info" role="status">
      <Download size={15} className="banner-icon" />
      <span className="banner-text">
        {t("shell.update.available", { version: update.version })}
        {detail ? ` ${detail}` : ""}
      </span>
      <button type="button" className="banner-action" disabled={installing} onClick={() => void install()}>
        {installing ? t("shell.update.installing") : t("shell.update.install")}
      </button>
      {!installing && (
        <button
          type="button"
          className="banner-dismiss"
          title={t("shell.update.later")}
          aria-label={t("shell.update.later")}
          onClick={() => setDismissed(true)}
        >
          <X size={14} />
        </button>
      )}
    </div>
  );
}
