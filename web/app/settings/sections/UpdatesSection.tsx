import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { saidFailure, saidText, useSay, type Said } from "../../../core/failures";
import { getAppVersion } from "../../../core/native/app";
import { checkForUpdate, installUpdate, type UpdateFound } from "../../../core/updater";
import { Button } from "../../../ui/Button";
import { Row, Section } from "../controls";

// The line under the version: what happened, and the failure that ended it.
interface UpdateLine {
  what: Said;
  failure?: Said;
}

export function UpdatesSection() {
  const { t } = useTranslation("settings");
  const say = useSay();
  const [version, setVersion] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateFound | null>(null);
  const [updateState, setUpdateState] = useState<"idle" | "checking" | "installing">("idle");
  const [updateMsg, setUpdateMsg] = useState<UpdateLine | null>(null);

  useEffect(() => {
    getAppVersion().then(setVersion, () => {});
  }, []);

  const checkUpdate = async () => {
    setUpdateMsg(null);
    setUpdate(null);
    setUpdateState("checking");
    try {
      const u = await checkForUpdate();
      setUpdate(u);
      if (!u) setUpdateMsg({ what: saidText("settings", "updates.latest") });
    } catch (e) {
      setUpdateMsg({ what: saidText("settings", "updates.checkFailed"), failure: saidFailure(e) });
    } finally {
      setUpdateState("idle");
    }
  };
  const runUpdate = async (u: UpdateFound) => {
    setUpdateState("installing");
    setUpdateMsg(null);
    try {
      await installUpdate(u);
    } catch (e) {
      setUpdateMsg({ what: saidText("settings", "updates.installFailed"), failure: saidFailure(e) });
      setUpdateState("idle");
    }
  };

  return (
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
            {updateMsg && (
              <span className="settings-hint">
                {updateMsg.failure ? `${say(updateMsg.what)}: ${say(updateMsg.failure)}` : say(updateMsg.what)}
              </span>
            )}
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
  );
}
