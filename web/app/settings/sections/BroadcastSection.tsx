import { useTranslation } from "react-i18next";
import { Row, Section, Toggle } from "../controls";
import type { OptionProps } from "./shared";

export function BroadcastSection({ s, store }: OptionProps) {
  const { t } = useTranslation("settings");
  return (
    <Section title={t("broadcast.title")} hint={t("broadcast.hint")}>
      <Row label={t("broadcast.coachSlots")}>
        <Toggle
          on={s.compactCoachSlots}
          label={t("broadcast.compact")}
          onChange={(v) => void store("compactCoachSlots", v)}
        />
      </Row>
    </Section>
  );
}
