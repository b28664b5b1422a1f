import { useTranslation } from "react-i18next";
import { open } from "../../../core/native/dialog";
import { Button } from "../../../ui/Button";
import { Row, Section, StatusRow } from "../controls";
import { useBadgeLabels, type Detected, type StoreSetting } from "./shared";

export function DetectionSection({ d, store }: { d: Detected; store: StoreSetting }) {
  const { t } = useTranslation("settings");
  const badge = useBadgeLabels();

  const pickHlae = async () => {
    const p = await open({
      title: t("detection.pickHlae"),
      filters: [{ name: "HLAE", extensions: ["exe"] }],
      multiple: false,
    });
    if (typeof p === "string") void store("hlaePath", p);
  };
  const pickCs2 = async () => {
    const p = await open({ title: t("detection.pickCs2"), directory: true, multiple: false });
    if (typeof p === "string") void store("cs2InstallDir", p);
  };

  return (
    <Section title={t("detection.title")} hint={t("detection.hint")}>
      <StatusRow label={t("detection.steam")} ok={d.steam?.installed} {...badge} path={d.steam?.path ?? "—"} />
      <StatusRow
        label={t("detection.cs2")}
        ok={d.cs2?.installed}
        {...badge}
        path={d.cs2?.install_dir ?? t("detection.notDetected")}
        action={
          <Button size="sm" onClick={() => void pickCs2()}>
            {t("detection.browse")}
          </Button>
        }
      />
      <StatusRow
        label={t("detection.hlae")}
        ok={d.hlae?.installed}
        {...badge}
        path={d.hlae?.exe_path ?? t("detection.notDetected")}
        action={
          <Button size="sm" onClick={() => void pickHlae()}>
            {t("detection.browse")}
          </Button>
        }
      />
      <Row label={t("detection.refresh")}>
        <Button size="sm" variant="ghost" onClick={() => void d.rescan()}>
          {t("detection.rescan")}
        </Button>
      </Row>
    </Section>
  );
}
