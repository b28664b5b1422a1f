import { useTranslation } from "react-i18next";
import { installMirvMjs, installScriptCfg } from "../../../core/native/game";
import { Button } from "../../../ui/Button";
import { useToast } from "../../../ui/toast";
import { Section, StatusRow } from "../controls";
import { canInstall } from "../settings.rules";
import { useBadgeLabels, useStaleLabel, type InstallProps } from "./shared";
import { saidText } from "../../../core/failures";

export function BridgeSection({ s, d, busy, installing }: InstallProps) {
  const { t } = useTranslation("settings");
  const toast = useToast();
  const badge = useBadgeLabels();
  const staleLabel = useStaleLabel();
  const st = d.status;
  const cfgDir = d.cs2?.cfg_dir ?? null;

  const installBridge = () => {
    if (!cfgDir) return toast(saidText("settings", "gsi.noCfgDir"), "bad");
    installing(
      { done: saidText("settings", "bridge.installed"), failed: saidText("settings", "bridge.installFailed") },
      async () => {
        await installMirvMjs(s.gsiPort);
        await installScriptCfg(cfgDir);
      },
    );
  };

  return (
    <Section title={t("bridge.title")} hint={t("bridge.hint")}>
      <StatusRow
        label={t("bridge.mjs")}
        ok={d.status?.mjs_installed}
        {...badge}
        staleLabel={staleLabel(st?.mjs_installed, st?.mjs_current, st?.mjs_port)}
        path={d.status?.mjs_path ?? t("bridge.mjsWillInstall")}
      />
      <StatusRow
        label={t("bridge.scriptCfg")}
        ok={d.status?.script_cfg_installed}
        {...badge}
        path={d.status?.script_cfg_path ?? t("gsi.willInstall")}
        action={
          <Button
            size="sm"
            variant="primary"
            disabled={!canInstall(d, busy)}
            onClick={installBridge}
            data-action="install-bridge"
          >
            {t("gsi.install")}
          </Button>
        }
      />
    </Section>
  );
}
