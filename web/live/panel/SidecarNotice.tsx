// The line every sidecar screen shows while the sidecar does not answer, with what the program
// is doing about it.
import { useTranslation } from "react-i18next";
import { PlugZap } from "lucide-react";
import { useSidecarHealth } from "./sidecarHealth";
import "./panel.css";

export function SidecarNotice() {
  const { t } = useTranslation();
  const n = useSidecarHealth();
  if (n.kind === "answers") return null;
  const detail =
    n.kind === "retrying"
      ? t("sidecar.retrying", { seconds: n.seconds, attempt: n.attempt })
      : n.kind === "starting"
        ? t("sidecar.starting")
        : t("sidecar.unknown");
  return (
    <div className="sidecar-notice" role="alert" data-testid="sidecar-notice" data-kind={n.kind}>
      <PlugZap size={16} />
      <span className="sidecar-notice-title">{t("sidecar.down")}</span>
      <span className="sidecar-notice-detail">{detail}</span>
    </div>
  );
}
