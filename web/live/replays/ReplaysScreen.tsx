// The replays screen: the sidecar's replays status every second, the set-up wizard until set-up
// is done (or while the operator asked for it), the home after.
import { useCallback, useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useTranslation } from "react-i18next";
import { PageHeader } from "../../ui/PageHeader";
import { SidecarNotice } from "../panel/SidecarNotice";
import { FirstReadLine } from "../panel/Panel";
import { sidecarPoll } from "../panel/sidecarQuery";
import { replaysApi } from "./replaysApi";
import { ReplaysWizard } from "./ReplaysWizard";
import { ReplaysHome } from "./ReplaysHome";
import "./replays.css";

export const STATUS_POLL_MS = 1000;

export function ReplaysScreen() {
  const { t } = useTranslation("replays");
  // A failed poll keeps the last status on the screen; the poll goes on.
  const {
    data: status,
    failureReason,
    refetch,
  } = useQuery(sidecarPoll("replays", "status", replaysApi.status, STATUS_POLL_MS));
  const [wizard, setWizard] = useState(false);
  const refresh = useCallback(async () => {
    await refetch();
  }, [refetch]);

  if (!status) {
    return (
      <div className="replays">
        <PageHeader title={t("title")} subtitle={t("subtitle")} />
        <SidecarNotice />
        <div className="rp-loading">
          <FirstReadLine text={t("loading")} error={failureReason} />
        </div>
      </div>
    );
  }
  if (wizard || !status.settings.setupDone) {
    return (
      <div className="replays">
        <SidecarNotice />
        <ReplaysWizard
          status={status}
          refresh={refresh}
          onFinish={() => {
            setWizard(false);
            void refresh();
          }}
        />
      </div>
    );
  }
  return (
    <div className="replays">
      <SidecarNotice />
      <ReplaysHome status={status} refresh={refresh} onSetup={() => setWizard(true)} />
    </div>
  );
}
