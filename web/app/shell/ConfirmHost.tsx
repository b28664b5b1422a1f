import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle } from "lucide-react";
import { DEFAULT_CONFIRM_TITLE, registerConfirmHost, type ConfirmRequest } from "../../core/confirmDialog";
import { Button } from "../../ui/Button";
import { EditorModal } from "../../ui/EditorModal";

/**
 * The in-app confirm dialog. Requests queue: one is shown at a time and each is answered
 * exactly once. Unmounting answers every waiting request no.
 */
export function ConfirmHost() {
  const [queue, setQueue] = useState<{ id: number; r: ConfirmRequest }[]>([]);
  const confirmRef = useRef<HTMLButtonElement>(null);
  const { t } = useTranslation();

  useEffect(() => {
    let next = 1;
    const waiting = new Set<ConfirmRequest>();
    const stop = registerConfirmHost((r) => {
      waiting.add(r);
      const id = next++;
      setQueue((q) => [...q, { id, r: { ...r, resolve: (yes) => (waiting.delete(r), r.resolve(yes)) } }]);
    });
    return () => {
      stop();
      waiting.forEach((r) => r.resolve(false));
    };
  }, []);

  const head = queue[0];
  if (!head) return null;
  const current = head.r;
  const answer = (yes: boolean) => {
    current.resolve(yes);
    setQueue((q) => q.filter((x) => x.id !== head.id));
  };

  return (
    <EditorModal
      key={head.id}
      initialFocus={() => confirmRef.current}
      onClose={() => answer(false)}
      className="confirm-modal"
      backdropClassName="confirm-backdrop"
      role="alertdialog"
      bare
    >
      <div
        className="confirm-inner"
        onKeyDown={(e) => {
          if (e.key === "Enter" && !(e.target instanceof HTMLButtonElement && e.target.dataset.answer === "no")) {
            e.preventDefault();
            answer(true);
          }
        }}
      >
        <div className="confirm-icon">
          <AlertTriangle size={20} />
        </div>
        <div className="confirm-title">
          {current.title === DEFAULT_CONFIRM_TITLE ? t("shell.confirm.title") : current.title}
        </div>
        <div className="confirm-message">{current.message}</div>
        <div className="confirm-actions">
          <Button variant="ghost" data-answer="no" onClick={() => answer(false)}>
            {t("cancel")}
          </Button>
          <Button variant="danger" data-answer="yes" ref={confirmRef} onClick={() => answer(true)}>
            {t("shell.confirm.confirm")}
          </Button>
        </div>
      </div>
    </EditorModal>
  );
}
