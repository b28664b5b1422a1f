import "./widgets.css";
import { useState, type FormEvent, type ReactNode } from "react";
import { EditorModal } from "../../app/ui/EditorModal";
import { Button } from "../../app/ui/Button";
import { errStr } from "../../app/errText";

export interface EditorFormProps {
  title: string;
  closeLabel: string;
  cancelLabel: string;
  submitLabel: string;
  savingLabel: string;
  saving: boolean;
  error: string | null;
  onCancel: () => void;
  onSubmit: () => void;
  /** Extra class of the form, beside `editor`. */
  className?: string;
  initialFocus?: () => HTMLElement | null;
  children: ReactNode;
}

/**
 * The modal form of the event-data editors: header with close button, error line, body, and a
 * footer with Cancel and the submit button, which is the form's default button (Enter in a
 * one-line field submits; while saving it is disabled, and with it that submission).
 */
export function EditorForm(p: EditorFormProps) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!p.saving) p.onSubmit();
  };
  return (
    <EditorModal onClose={p.onCancel} title={p.title} closeLabel={p.closeLabel} className={p.className} initialFocus={p.initialFocus} bare>
      <form className="editor-form" autoComplete="off" spellCheck={false} onSubmit={submit}>
        <div className="editor-body">
          {p.error && <div className="editor-error">{p.error}</div>}
          {p.children}
        </div>
        <div className="editor-footer">
          <Button variant="ghost" onClick={p.onCancel}>
            {p.cancelLabel}
          </Button>
          <Button variant="primary" type="submit" disabled={p.saving}>
            {p.saving ? p.savingLabel : p.submitLabel}
          </Button>
        </div>
      </form>
    </EditorModal>
  );
}

/** The saving flag and error line of an editor, and the run of one save through them. */
export function useEditorSave() {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  /** Runs the write; on success the editor stays saving until its owner closes it. */
  const run = async (write: () => Promise<void>): Promise<boolean> => {
    setSaving(true);
    setError(null);
    try {
      await write();
      return true;
    } catch (e) {
      setError(typeof e === "string" ? e : errStr(e));
      setSaving(false);
      return false;
    }
  };
  return { saving, error, setError, run };
}
