import "./widgets.css";
import { useCallback, useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { EditorModal } from "../../ui/EditorModal";
import { Button } from "../../ui/Button";
import { saidFailure, saidText, useSay, type Said } from "../../core/failures";
import type { ImageLedger } from "./imageLedger";
import { SteamIdTaken } from "./steamIdTaken";

export interface EditorFormProps {
  /** The screen's namespace, whose `editor` keys give the title, the close label and the buttons. */
  ns: "players" | "teams" | "coaches" | "matches" | "tournaments";
  /** Whether the record exists already: "Edit …" and save, else "New …" and create. */
  existing: boolean;
  /** A new record is saved with the save button's words (the namespace has no create text). */
  saveOnly?: boolean;
  saving: boolean;
  error: Said | null;
  onCancel: () => void;
  onSubmit: () => void;
  /** The editor's image files: a cancel lets go of the ones uploaded meanwhile. */
  images?: ImageLedger;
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
  const { t } = useTranslation(p.ns);
  const say = useSay();
  // The keys stand in each of these namespaces; the typed lookup knows one namespace at a time.
  const text = t as unknown as (key: string) => string;
  const submit = (e: FormEvent) => {
    e.preventDefault();
    if (!p.saving) p.onSubmit();
  };
  const cancel = () => {
    if (p.images) void p.images.cancelled();
    p.onCancel();
  };
  const submitKey = p.existing || p.saveOnly ? "editor.submit.save" : "editor.submit.create";
  return (
    <EditorModal
      onClose={cancel}
      title={text(p.existing ? "editor.editTitle" : "editor.newTitle")}
      closeLabel={text("editor.close")}
      className={p.className}
      initialFocus={p.initialFocus}
      bare
    >
      <form className="editor-form" autoComplete="off" spellCheck={false} onSubmit={submit}>
        <div className="editor-body">
          {p.error && <div className="editor-error">{say(p.error)}</div>}
          {p.children}
        </div>
        <div className="editor-footer">
          <Button variant="ghost" onClick={cancel}>
            {text("editor.submit.cancel")}
          </Button>
          <Button variant="primary" type="submit" disabled={p.saving}>
            {p.saving ? text("editor.submit.saving") : text(submitKey)}
          </Button>
        </div>
      </form>
    </EditorModal>
  );
}

/**
 * An editor's fields, the setter of one of them, and `setter(key)`: the setter of that field as a
 * function of its own that stays the same at every render, for a memoised field, which a key typed
 * into another field then leaves undrawn.
 */
export function useFields<F extends object>(initial: () => F) {
  const [form, setForm] = useState(initial);
  const set = useCallback(<K extends keyof F>(key: K, value: F[K]) => setForm((f) => ({ ...f, [key]: value })), []);
  const [setters] = useState(() => new Map<keyof F, (value: never) => void>());
  const setter = useCallback(
    <K extends keyof F>(key: K): ((value: F[K]) => void) => {
      let one = setters.get(key) as ((value: F[K]) => void) | undefined;
      if (!one) {
        one = (value: F[K]) => set(key, value);
        setters.set(key, one as (value: never) => void);
      }
      return one;
    },
    [set, setters],
  );
  return { form, set, setter, setForm };
}

/** The saving flag and error line of an editor, and the run of one save through them. */
export function useEditorSave() {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<Said | null>(null);
  /** Runs the write; on success the editor stays saving until its owner closes it. */
  const run = async (write: () => Promise<void>): Promise<boolean> => {
    setSaving(true);
    setError(null);
    try {
      await write();
      return true;
    } catch (e) {
      setError(e instanceof SteamIdTaken ? saidText("common", "steamIdTaken", { name: e.holder }) : saidFailure(e));
      setSaving(false);
      return false;
    }
  };
  return { saving, error, setError, run };
}
