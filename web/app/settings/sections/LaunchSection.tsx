import { useTranslation } from "react-i18next";
import { Play } from "lucide-react";
import { launchCs2 } from "../../../core/launch";
import { launchFailure } from "../../../core/launchMissing";
import { SaidFailure, saidText } from "../../../core/failures";
import { Button } from "../../../ui/Button";
import { useToast } from "../../../ui/toast";
import { NumberField, Row, Section, Toggle } from "../controls";
import { canLaunch, PORT_LIMITS, RESOLUTION_LIMITS } from "../settings.rules";
import type { Detected, OptionProps, RunAction } from "./shared";

export function LaunchSection({
  s,
  store,
  d,
  busy,
  action,
}: OptionProps & { d: Detected; busy: boolean; action: RunAction }) {
  const { t } = useTranslation("settings");
  const toast = useToast();

  const testLaunch = () => {
    if (!d.hlae?.exe_path || !d.cs2?.exe_path) return toast(saidText("settings", "launch.missingPaths"), "bad");
    void action(
      { done: saidText("settings", "launch.launching"), failed: saidText("settings", "launch.failed") },
      async () => {
        const failure = launchFailure(await launchCs2());
        if (failure) throw new SaidFailure(failure);
      },
    ).catch(() => {});
  };

  return (
    <Section title={t("launch.title")} hint={t("launch.hint")}>
      <Row label={t("launch.netconport")}>
        <NumberField
          label={t("launch.netconport")}
          value={s.netconPort}
          limits={PORT_LIMITS}
          onCommit={(n) => void store("netconPort", n)}
        />
      </Row>
      <Row label={t("launch.resolution")}>
        <div className="settings-inline">
          <NumberField
            label={t("launch.width")}
            value={s.launchWidth}
            limits={RESOLUTION_LIMITS}
            onCommit={(n) => void store("launchWidth", n)}
          />
          <span className="settings-times">×</span>
          <NumberField
            label={t("launch.height")}
            value={s.launchHeight}
            limits={RESOLUTION_LIMITS}
            onCommit={(n) => void store("launchHeight", n)}
          />
        </div>
      </Row>
      <Row label={t("launch.window")}>
        <div className="settings-inline">
          <Toggle
            on={s.launchWindowed}
            label={t("launch.windowed")}
            onChange={(v) => void store("launchWindowed", v)}
          />
          <Toggle
            on={s.launchBorderless}
            label={t("launch.borderless")}
            onChange={(v) => void store("launchBorderless", v)}
          />
        </div>
      </Row>
      <Row label={t("launch.flags")}>
        <div className="settings-inline">
          <span className="settings-fixed-flag">{t("launch.insecure")}</span>
          <Toggle
            on={s.launchDisableSteamStorage}
            label="-afxDisableSteamStorage"
            onChange={(v) => void store("launchDisableSteamStorage", v)}
          />
          <Toggle on={s.launchTools} label={t("launch.tools")} onChange={(v) => void store("launchTools", v)} />
        </div>
      </Row>
      <Row label={t("launch.launch")} hint={t("launch.launchHint")}>
        <Button
          variant="primary"
          icon={<Play />}
          disabled={!canLaunch(d, busy)}
          onClick={testLaunch}
          data-action="launch"
        >
          {t("launch.launch")}
        </Button>
      </Row>
    </Section>
  );
}
