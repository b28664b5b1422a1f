import { useTranslation } from "react-i18next";
import { putAo2Settings, putClassicSettings } from "../../../core/cinematics";
import type { Settings } from "../../../core/settings";
import { Select } from "../../../ui/Select";
import { Row, Section } from "../controls";
import type { OptionProps } from "./shared";

export function ObserverSection({ s, store }: OptionProps) {
  const { t } = useTranslation("settings");

  const chooseEngine = (engine: Settings["observerEngine"]) => {
    void store("observerEngine", engine);
    const off = engine === "ao2" ? putClassicSettings({ enabled: false }) : putAo2Settings({ enabled: false });
    off.catch(() => {});
  };

  return (
    <Section title={t("observer.title")} hint={t("observer.hint")}>
      <Row label={t("observer.engine")}>
        <Select<Settings["observerEngine"]>
          value={s.observerEngine}
          width={280}
          options={[
            { value: "ao2", label: t("observer.ao2") },
            { value: "classic", label: t("observer.classic") },
          ]}
          onChange={chooseEngine}
        />
      </Row>
    </Section>
  );
}
