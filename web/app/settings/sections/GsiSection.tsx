import { useState } from "react";
import { useTranslation } from "react-i18next";
import { installGsiCfg, installMirvMjs, installScriptCfg } from "../../../core/native/game";
import { Button } from "../../../ui/Button";
import { useToast } from "../../../ui/toast";
import { NumberField, Row, Section, StatusRow } from "../controls";
import { canInstall, PORT_LIMITS, reinstallAfterPortChange } from "../settings.rules";
import { useBadgeLabels, type InstallProps, type StoreSetting } from "./shared";

export function GsiSection({ s, d, store, busy, installing }: InstallProps & { store: StoreSetting }) {
  const { t } = useTranslation("settings");
  const toast = useToast();
  const badge = useBadgeLabels();
  const [portOffer, setPortOffer] = useState<{ old: number; gsi: boolean; bridge: boolean } | null>(null);
  const cfgDir = d.cs2?.cfg_dir ?? null;

  const installGsi = () => {
    if (!cfgDir) return toast(t("gsi.noCfgDir"), "bad");
    installing(t("gsi.installed"), () => installGsiCfg(cfgDir, s.gsiPort).then(() => {}));
  };
  const reinstall = (offer: { gsi: boolean; bridge: boolean }) => {
    if (!cfgDir) return toast(t("gsi.noCfgDir"), "bad");
    setPortOffer(null);
    installing(t("gsi.reinstalled", { port: s.gsiPort }), async () => {
      if (offer.gsi) await installGsiCfg(cfgDir, s.gsiPort);
      if (offer.bridge) {
        await installMirvMjs(s.gsiPort);
        await installScriptCfg(cfgDir);
      }
    });
  };
  const changePort = (port: number) => {
    const offer = reinstallAfterPortChange(d.status, portOffer?.old ?? s.gsiPort, port);
    setPortOffer(offer ? { old: portOffer?.old ?? s.gsiPort, ...offer } : null);
    void store("gsiPort", port);
  };

  return (
    <Section title={t("gsi.title")} hint={t("gsi.hint")}>
      <Row label={t("gsi.port")}>
        <NumberField label={t("gsi.port")} value={s.gsiPort} limits={PORT_LIMITS} onCommit={changePort} />
      </Row>
      {portOffer && (
        <Row wide>
          <div className="settings-notice" role="alert">
            <span>{t("gsi.portChanged", { old: portOffer.old, port: s.gsiPort })}</span>
            <Button size="sm" variant="primary" disabled={busy} onClick={() => reinstall(portOffer)}>
              {t("gsi.reinstall")}
            </Button>
          </div>
        </Row>
      )}
      <StatusRow
        label={t("gsi.cfg")}
        ok={d.status?.gsi_cfg_installed}
        {...badge}
        path={d.status?.gsi_cfg_path ?? t("gsi.willInstall")}
        action={
          <Button
            size="sm"
            variant="primary"
            disabled={!canInstall(d, busy)}
            onClick={installGsi}
            data-action="install-gsi"
          >
            {t("gsi.install")}
          </Button>
        }
      />
    </Section>
  );
}
