import { useTranslation } from "react-i18next";
import { saidFailure } from "../../../core/failures";
import { openLogsFolder } from "../../../core/native/services";
import { Button } from "../../../ui/Button";
import { useToast } from "../../../ui/toast";
import { Row, Section } from "../controls";

export function SupportSection() {
  const { t } = useTranslation("settings");
  const toast = useToast();
  return (
    <Section title={t("support.title")} hint={t("support.hint")}>
      <Row label={t("support.logs")}>
        <Button size="sm" onClick={() => openLogsFolder().catch((e) => toast(saidFailure(e), "bad"))}>
          {t("support.openLogs")}
        </Button>
      </Row>
    </Section>
  );
}
