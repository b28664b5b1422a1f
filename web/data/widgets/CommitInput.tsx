import { useEffect, useRef, useState, type InputHTMLAttributes } from "react";

export interface CommitInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "value" | "onChange" | "defaultValue"
> {
  /** The committed value as the field shows it while nobody is typing. */
  text: string;
  /** Called with the typed text on blur or Enter, when it differs from `text`. */
  onCommit: (typed: string) => void;
}

/**
 * A field that keeps what is typed and hands it over only on blur or Enter, so a value on its
 * way to a bound (16 into a field with minimum 2) is not corrected at its first digit. Once
 * committed it shows `text` again, which follows outside changes too.
 *
 * Leaving the program (Alt-Tab to the game or OBS) commits too: the web view does not blur the
 * field when its window loses focus, so the window's blur and the page going hidden do.
 */
export function CommitInput({ text, onCommit, onBlur, onKeyDown, ...rest }: CommitInputProps) {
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
  return (
    <input
      {...rest}
      value={draft ?? text}
      onChange={(e) => setDraft(e.target.value)}
      onBlur={(e) => {
        commit();
        onBlur?.(e);
      }}
      onKeyDown={(e) => {
        if (e.key === "Enter") commit();
        onKeyDown?.(e);
      }}
    />
  );
}
