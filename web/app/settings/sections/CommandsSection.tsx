import { useTranslation } from "react-i18next";
import { Row, Section } from "../controls";
import { UserCfgEditor } from "../UserCfgEditor";

export function CommandsSection({ cfgDir }: { cfgDir: string | null }) {
  const { t } = useTranslation("settings");
  return (
    <Section title={t("commands.title")} hint={t("commands.hint")}>
      {cfgDir ? (
        <UserCfgEditor cfgDir={cfgDir} />
      ) : (
        <Row wide>
          <span className="settings-hint">{t("commands.noFolder")}</span>
        </Row>
      )}
    </Section>
  );
}
