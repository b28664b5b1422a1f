import type { InputHTMLAttributes } from "react";
import { useTypedDraft } from "../../ui/useTypedDraft";

export interface CommitInputProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "value" | "onChange" | "defaultValue"
> {
  /** The committed value as the field shows it while nobody is typing. */
  text: string;
  /** Called with the typed text on blur, Enter or leaving the window, when it differs from `text`. */
  onCommit: (typed: string) => void;
}

/** A field that keeps what is typed and hands it over as `useTypedDraft` does. */
export function CommitInput({ text, onCommit, onBlur, onKeyDown, ...rest }: CommitInputProps) {
  const { field } = useTypedDraft(text, onCommit);
  return (
    <input
      {...rest}
      value={field.value}
      onChange={field.onChange}
      onBlur={(e) => {
        field.onBlur();
        onBlur?.(e);
      }}
      onKeyDown={(e) => {
        field.onKeyDown(e);
        onKeyDown?.(e);
      }}
    />
  );
}
