import { useTranslation } from "react-i18next";
import { currentLanguage, LANGUAGE_NAMES, SUPPORTED_LANGUAGES, type Language } from "../../../core/i18n";
import { useChooseLanguage } from "../../../ui/chooseLanguage";
import { Select } from "../../../ui/Select";
import { Row, Section } from "../controls";

export function LanguageSection() {
  const { t } = useTranslation("settings");
  const { t: tc } = useTranslation("common");
  const chooseLanguage = useChooseLanguage();
  // The translation hooks re-render the section on every change of language, wherever it came from.
  const lang = currentLanguage();
  return (
    <Section title={t("language.title")} hint={tc("language")}>
      <Row label={tc("language")}>
        <Select<Language>
          value={lang}
          width={200}
          options={SUPPORTED_LANGUAGES.map((l) => ({ value: l, label: LANGUAGE_NAMES[l] }))}
          onChange={chooseLanguage}
        />
      </Row>
    </Section>
  );
}
