// What was wrong with settings.json: a file that could not be read (kept as it is, the program
// running on the defaults, with a way to keep it aside and start from the defaults), or members
// of the wrong type that read as their defaults.
import { useTranslation } from "react-i18next";
import { saidFailure, saidText } from "../../core/failures";
import { useSettingsProblem, useStartFromDefaults } from "../../core/query/settings";
import { Button } from "../../ui/Button";
import { useToast } from "../../ui/toast";

export function SettingsFileNotice({ onReset }: { onReset: () => void }) {
  const { t } = useTranslation("settings");
  const toast = useToast();
  const problem = useSettingsProblem().data;
  const start = useStartFromDefaults();
  if (!problem) return null;
  if (problem.unreadable !== null) {
    const reset = () =>
      start.mutate(undefined, {
        onSuccess: (kept) => {
          toast(saidText("settings", "file.keptAside", { path: kept }), "good");
          onReset();
        },
        onError: (e) => toast(saidFailure(e), "bad"),
      });
    return (
      <div className="settings-notice settings-file-notice" role="alert" data-testid="settings-unreadable">
        <span>{t("file.unreadable")}</span>
        <Button size="sm" variant="primary" disabled={start.isPending} onClick={reset}>
          {t("file.startFromDefaults")}
        </Button>
      </div>
    );
  }
  if (problem.wrongTyped.length === 0) return null;
  return (
    <div className="settings-notice settings-file-notice" role="alert" data-testid="settings-wrong-typed">
      <span>{t("file.wrongTyped", { keys: problem.wrongTyped.join(", ") })}</span>
    </div>
  );
}
