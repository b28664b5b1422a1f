// The line every sidecar screen shows while the sidecar does not answer, with what the program
// is doing about it.
import type { TFunction } from "i18next";
import { useTranslation } from "react-i18next";
import { PlugZap } from "lucide-react";
import { useSidecarHealth, type SidecarNoticeKind } from "../../core/sidecarHealth";
import "./panel.css";

export function SidecarNotice() {
  const { t } = useTranslation();
  const n = useSidecarHealth();
  if (n.kind === "answers") return null;
  const { title, detail } = noticeTexts(n, t);
  return (
    <div className="sidecar-notice" role="alert" data-testid="sidecar-notice" data-kind={n.kind}>
      <PlugZap size={16} />
      <span className="sidecar-notice-title">{title}</span>
      <span className="sidecar-notice-detail">{detail}</span>
    </div>
  );
}

/** A detail line followed by the wait before the program's next start, when there is one. */
const withWait = (detail: string, seconds: number | null, t: TFunction) =>
  seconds === null ? detail : `${detail} ${t("sidecar.nextTry", { seconds })}`;

/** The notice's two lines for a kind other than "answers". */
export function noticeTexts(n: Exclude<SidecarNoticeKind, { kind: "answers" }>, t: TFunction) {
  switch (n.kind) {
    case "held":
      return { title: t("sidecar.held", { port: n.port }), detail: withWait(t("sidecar.heldDetail"), n.seconds, t) };
    case "cannotListen":
      return {
        title: t("sidecar.cannotListen", { port: n.port }),
        detail: withWait(t("sidecar.cannotListenDetail"), n.seconds, t),
      };
    case "slow":
      return { title: t("sidecar.slow"), detail: t("sidecar.slowDetail") };
    case "hung":
      return { title: t("sidecar.down"), detail: t("sidecar.hung") };
    case "retrying":
      return { title: t("sidecar.down"), detail: t("sidecar.retrying", { seconds: n.seconds, attempt: n.attempt }) };
    case "starting":
      return { title: t("sidecar.down"), detail: t("sidecar.starting") };
    case "unknown":
      return { title: t("sidecar.down"), detail: t("sidecar.unknown") };
  }
}
