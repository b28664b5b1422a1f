import { useTranslation } from "react-i18next";
import { useToast } from "../../../ui/toast";
import { BackupPanel } from "../../backup/BackupPanel";
import { Section } from "../controls";

export function DataSection() {
  const { t } = useTranslation("settings");
  const toast = useToast();
  return (
    <Section title={t("data.title")} hint={t("data.hint")}>
      <BackupPanel toast={toast} />
    </Section>
  );
}
