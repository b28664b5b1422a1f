import { useState } from "react";
import { useTranslation } from "react-i18next";
import { installGsiCfg, installMirvMjs, installScriptCfg } from "../../../core/native/game";
import { Button } from "../../../ui/Button";
import { useToast } from "../../../ui/toast";
import { NumberField, Row, Section, StatusRow } from "../controls";
import { canInstall, PORT_LIMITS, reinstallAfterPortChange } from "../settings.rules";
import { isStale } from "../../../core/installation";
import { readerPort } from "../../../core/sidecar";
import { useBadgeLabels, useStaleLabel, type InstallProps, type StoreSetting } from "./shared";
import { saidText } from "../../../core/failures";

export function GsiSection({ s, d, store, busy, installing }: InstallProps & { store: StoreSetting }) {
  const { t } = useTranslation("settings");
  const toast = useToast();
  const badge = useBadgeLabels();
  const staleLabel = useStaleLabel();
  // A port the sidecar could not listen on beside the memory reader's, refused with the reason.
  const [refused, setRefused] = useState<number | null>(null);
  const [portOffer, setPortOffer] = useState<{ old: number; gsi: boolean; bridge: boolean } | null>(null);
  const cfgDir = d.cs2?.cfg_dir ?? null;

  const installGsi = () => {
    if (!cfgDir) return toast(saidText("settings", "gsi.noCfgDir"), "bad");
    installing({ done: saidText("settings", "gsi.installed"), failed: saidText("settings", "gsi.installFailed") }, () =>
      installGsiCfg(cfgDir, s.gsiPort).then(() => {}),
    );
  };
  const reinstall = (offer: { gsi: boolean; bridge: boolean }) => {
    if (!cfgDir) return toast(saidText("settings", "gsi.noCfgDir"), "bad");
    setPortOffer(null);
    const labels = {
      done: saidText("settings", "gsi.reinstalled", { port: s.gsiPort }),
      failed: saidText("settings", "gsi.reinstallFailed", { port: s.gsiPort }),
    };
    installing(labels, async () => {
      if (offer.gsi) await installGsiCfg(cfgDir, s.gsiPort);
      if (offer.bridge) {
        await installMirvMjs(s.gsiPort);
        await installScriptCfg(cfgDir);
      }
    });
  };
  // The reinstall is offered only for a port the settings file took: files written for an
  // unsaved port would send the game where nothing listens.
  const changePort = async (port: number) => {
    setRefused(null);
    const old = portOffer?.old ?? s.gsiPort;
    const offer = reinstallAfterPortChange(d.status, old, port);
    if (await store("gsiPort", port)) setPortOffer(offer ? { old, ...offer } : null);
  };

  // Files left on another port (the port changed without a reinstall, in this visit or an
  // earlier one) keep the offer up until they are rewritten.
  const st = d.status;
  const staleGsi = isStale(!!st?.gsi_cfg_installed, st?.gsi_cfg_current);
  const staleMjs = isStale(!!st?.mjs_installed, st?.mjs_current);
  const staleOffer =
    !portOffer && !busy && (staleGsi || staleMjs)
      ? { old: (staleGsi ? st?.gsi_cfg_port : st?.mjs_port) ?? null, gsi: staleGsi, bridge: staleMjs }
      : null;

  return (
    <Section title={t("gsi.title")} hint={t("gsi.hint")}>
      <Row label={t("gsi.port")}>
        <NumberField
          label={t("gsi.port")}
          value={s.gsiPort}
          limits={PORT_LIMITS}
          onCommit={(p) => {
            if (p === readerPort()) {
              setRefused(p);
              return false;
            }
            void changePort(p);
          }}
        />
      </Row>
      {refused !== null && (
        <Row wide>
          <div className="settings-notice" role="alert" data-testid="port-refused">
            <span>{t("gsi.readerPort", { port: refused })}</span>
          </div>
        </Row>
      )}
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
      {staleOffer && (
        <Row wide>
          <div className="settings-notice" role="alert" data-testid="stale-offer">
            <span>
              {staleOffer.old !== null
                ? t("gsi.stale", { old: staleOffer.old, port: s.gsiPort })
                : t("gsi.staleUnknown", { port: s.gsiPort })}
            </span>
            <Button size="sm" variant="primary" disabled={busy} onClick={() => reinstall(staleOffer)}>
              {t("gsi.reinstall")}
            </Button>
          </div>
        </Row>
      )}
      <StatusRow
        label={t("gsi.cfg")}
        ok={d.status?.gsi_cfg_installed}
        {...badge}
        staleLabel={staleLabel(st?.gsi_cfg_installed, st?.gsi_cfg_current, st?.gsi_cfg_port)}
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
