import { useTranslation } from "react-i18next";
import { Copy } from "lucide-react";
import { EditorModal } from "../../ui/EditorModal";
import { Button } from "../../ui/Button";
import { copyText } from "../../ui/clipboard";
import { useToast } from "../../ui/toast";
import { saidText, type Said } from "../../core/failures";

/** The launch preview: the game's command line and the whole HLAE command, each copyable. */
export function HlaeArgsDialog({ cmdLine, full, onClose }: { cmdLine: string; full: string; onClose: () => void }) {
  const { t } = useTranslation("dashboard");
  const toast = useToast();
  const copy = (text: string, done: Said) => {
    copyText(text).then(
      () => toast(done),
      () => {},
    );
  };
  return (
    <EditorModal onClose={onClose} title={t("hlaeArgs.title")} closeLabel={t("hlaeArgs.close")} className="dash-args">
      <p className="dash-args-desc">{t("hlaeArgs.desc")}</p>
      <section className="dash-args-section">
        <div className="dash-args-label">-cmdLine</div>
        <pre className="dash-args-code" data-testid="cmdline">
          {cmdLine}
        </pre>
        <Button
          size="sm"
          icon={<Copy size={14} />}
          onClick={() => copy(cmdLine, saidText("dashboard", "hlaeArgs.copiedCmdLine"))}
        >
          {t("hlaeArgs.copyCmdLine")}
        </Button>
      </section>
      <section className="dash-args-section">
        <div className="dash-args-label">{t("hlaeArgs.fullLabel")}</div>
        <pre className="dash-args-code" data-testid="fullcmd">
          {full}
        </pre>
        <Button
          size="sm"
          variant="primary"
          icon={<Copy size={14} />}
          onClick={() => copy(full, saidText("dashboard", "hlaeArgs.copiedFull"))}
        >
          {t("hlaeArgs.copyFull")}
        </Button>
      </section>
    </EditorModal>
  );
}
