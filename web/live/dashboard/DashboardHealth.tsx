// The sidecar, the GSI bridge and the game at a glance, under the dashboard's header: the
// sidecar's notice when it does not answer, the bridge's files and mirv connection, the game's
// tactical timeout or technical pause, and a game that ended abnormally.
import { useTranslation } from "react-i18next";
import { formatDate, useLocale } from "../../core/dates";
import { Link } from "@tanstack/react-router";
import { AlertTriangle } from "lucide-react";
import { openLogsFolder } from "../../core/native/services";
import { useInstallState } from "../../core/query/installation";
import { sidecarPort, type SidecarStatus } from "../../core/sidecar";
import { healthOfFiles } from "../../core/installation";
import { SidecarNotice } from "../panel/SidecarNotice";
import { useSidecarHealth } from "../../core/sidecarHealth";
import { crashOf, exitClassKey, pauseOf, sidecarChip, useLastGameEnd } from "./dashboardHealth";

type Tone = "good" | "bad" | "dim" | "warn";

function Chip({ tone, label, value, testId }: { tone: Tone; label: string; value: string; testId: string }) {
  return (
    <span className={`dash-health-chip ${tone}`} data-testid={testId} data-tone={tone}>
      <span className="dash-health-dot" />
      <span className="dash-health-label">{label}</span>
      {value}
    </span>
  );
}

export function DashboardHealth({ status }: { status: SidecarStatus | null }) {
  const { t } = useTranslation("dashboard");
  const locale = useLocale();
  const sidecar = useSidecarHealth();
  const files = healthOfFiles(useInstallState().data);
  const crash = crashOf(useLastGameEnd().data ?? null);
  const chip = sidecarChip(sidecar, status?.port ?? null);
  const howText = (how: string) => {
    const key = exitClassKey(how);
    return key ? t(`health.exit.${key}`) : how;
  };
  const mirv = status?.mirv?.connected === true;
  const pause = pauseOf(status);

  const filesChip =
    files === null
      ? { tone: "dim" as const, value: "—" }
      : files === "ok"
        ? { tone: "good" as const, value: t("health.filesOk") }
        : { tone: "bad" as const, value: t(`health.files.${files}`) };

  return (
    <div className="dash-health" data-testid="dash-health">
      <SidecarNotice />
      <div className="dash-health-row">
        <Chip
          testId="health-sidecar"
          tone={chip.tone}
          label={t("health.sidecar")}
          value={t(`health.${chip.key}`, { port: status?.port ?? sidecarPort() })}
        />
        <Chip testId="health-files" label={t("health.gsi")} {...filesChip} />
        {pause && <Chip testId="health-game" tone="warn" label={t("health.game")} value={t(`health.${pause}`)} />}
        <Chip
          testId="health-mirv"
          tone={mirv ? "good" : "dim"}
          label={t("health.mirv")}
          value={mirv ? t("health.mirvUp") : t("health.mirvDown")}
        />
        {files !== null && files !== "ok" && (
          <Link to="/settings" className="dash-health-link">
            {t("health.openSettings")}
          </Link>
        )}
      </div>
      {crash && (
        <div className="dash-health-crash" role="alert" data-testid="health-crash">
          <AlertTriangle size={15} />
          <span>
            {t("health.crashed", {
              time: formatDate(crash.atMs, { hour: "2-digit", minute: "2-digit" }, locale),
              how: howText(crash.how),
              code: crash.code ?? "?",
            })}
          </span>
          <button type="button" className="dash-health-link" onClick={() => void openLogsFolder().catch(() => {})}>
            {t("health.openLogs")}
          </button>
        </div>
      )}
    </div>
  );
}
