import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { failureText } from "../../../core/failures";
import { getAppVersion } from "../../../core/native/app";
import { checkForUpdate, installUpdate, type UpdateFound } from "../../../core/updater";
import { Button } from "../../../ui/Button";
import { Row, Section } from "../controls";

export function UpdatesSection() {
  const { t } = useTranslation("settings");
  const [version, setVersion] = useState<string | null>(null);
  const [update, setUpdate] = useState<UpdateFound | null>(null);
  const [updateState, setUpdateState] = useState<"idle" | "checking" | "installing">("idle");
  const [updateMsg, setUpdateMsg] = useState("");

  useEffect(() => {
    getAppVersion().then(setVersion, () => {});
  }, []);

  const checkUpdate = async () => {
    setUpdateMsg("");
    setUpdate(null);
    setUpdateState("checking");
    try {
      const u = await checkForUpdate();
      setUpdate(u);
      if (!u) setUpdateMsg(t("updates.latest"));
    } catch (e) {
      setUpdateMsg(`${t("updates.checkFailed")}: ${failureText(e)}`);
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
      setUpdateMsg(`${t("updates.installFailed")}: ${failureText(e)}`);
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
  );
}
