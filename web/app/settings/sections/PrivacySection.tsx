import { useTranslation } from "react-i18next";
import { setAnalyticsEnabled } from "../../../core/analytics";
import { Row, Section, Toggle } from "../controls";
import type { OptionProps } from "./shared";

export function PrivacySection({ s, store }: OptionProps) {
  const { t } = useTranslation("settings");
  return (
    <Section title={t("privacy.title")} hint={t("privacy.hint")}>
      <Row label={t("privacy.analytics")}>
        <Toggle
          on={s.analyticsEnabled}
          label={t("privacy.share")}
          onChange={(v) => {
            void store("analyticsEnabled", v);
            setAnalyticsEnabled(v);
          }}
        />
      </Row>
    </Section>
  );
}
