import { useEffect, useRef, useState, type ChangeEvent, type KeyboardEvent } from "react";

/**
 * What is typed into a field, kept as typed and handed over only on blur, Enter, the window
 * losing focus or the page going hidden, so a value on its way to a bound (16 into a field with
 * minimum 2) is not corrected at its first digit. Leaving the program (Alt-Tab to the game or
 * OBS) does not blur the field in the web view, hence the window's blur and visibility change.
 * Once handed over the field shows `text` again, which follows outside changes too.
 */
export function useTypedDraft(text: string, onCommit: (typed: string) => void) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    setDraft(null);
    if (draft !== text) onCommit(draft);
  };
  const commitRef = useRef(commit);
  commitRef.current = commit;
  const typing = draft !== null;
  useEffect(() => {
    if (!typing) return;
    const leave = () => commitRef.current();
    const hidden = () => document.visibilityState === "hidden" && commitRef.current();
    window.addEventListener("blur", leave);
    document.addEventListener("visibilitychange", hidden);
    return () => {
      window.removeEventListener("blur", leave);
      document.removeEventListener("visibilitychange", hidden);
    };
  }, [typing]);
  return {
    /** The typed text, or null while nobody is typing. */
    draft,
    /** Drops what was typed without handing it over. */
    drop: () => setDraft(null),
    commit,
    /** The props of the input that does it. */
    field: {
      value: draft ?? text,
      onChange: (e: ChangeEvent<HTMLInputElement>) => setDraft(e.target.value),
      onBlur: commit,
      onKeyDown: (e: KeyboardEvent<HTMLInputElement>) => {
        if (e.key === "Enter") commit();
      },
    },
  };
}
