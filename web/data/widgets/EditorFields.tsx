import { memo, type InputHTMLAttributes, type ReactNode } from "react";
import type { ImageRef } from "../../core/native/services";
import { ImageDrop, type ImageDropProps } from "./ImageDrop";
import type { ImageLedger } from "./imageLedger";

export interface EditorFieldProps {
  caption: string;
  /** The id of the input the caption names; without it the field is a `div`. */
  htmlFor?: string;
  /** Extra class beside `editor-field`. */
  className?: string;
  children: ReactNode;
}

/** A captioned field of an editor: a `label` bound to its input when it has an id, else a `div`. */
export function EditorField({ caption, htmlFor, className, children }: EditorFieldProps) {
  const cls = className ? `editor-field ${className}` : "editor-field";
  const body = (
    <>
      <span className="editor-field-label">{caption}</span>
      {children}
    </>
  );
  return htmlFor ? (
    <label className={cls} htmlFor={htmlFor}>
      {body}
    </label>
  ) : (
    <div className={cls}>{body}</div>
  );
}

export interface EditorTextFieldProps extends Omit<
  InputHTMLAttributes<HTMLInputElement>,
  "id" | "value" | "onChange" | "className"
> {
  id: string;
  caption: string;
  value: string;
  onChange: (text: string) => void;
  /** Monospaced, for codes and amounts. */
  mono?: boolean;
}

/**
 * A one-line text field of an editor, under its caption. Memoised: handed a setter that stays the
 * same (`useFields`'s `setter`), it is drawn again only when its own value or words change.
 */
export const EditorTextField = memo(function EditorTextField({
  id,
  caption,
  value,
  onChange,
  mono = false,
  ...input
}: EditorTextFieldProps) {
  return (
    <EditorField caption={caption} htmlFor={id}>
      <input
        {...input}
        id={id}
        className={mono ? "editor-input editor-input-mono" : "editor-input"}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </EditorField>
  );
});

export interface EditorNotesFieldProps {
  id: string;
  caption: string;
  placeholder: string;
  value: string;
  onChange: (text: string) => void;
  rows?: number;
}

/** The free-text field at the foot of an editor; memoised as `EditorTextField` is. */
export const EditorNotesField = memo(function EditorNotesField({
  id,
  caption,
  placeholder,
  value,
  onChange,
  rows = 3,
}: EditorNotesFieldProps) {
  return (
    <EditorField caption={caption} htmlFor={id}>
      <textarea
        id={id}
        className="editor-input editor-textarea"
        rows={rows}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onChange(e.target.value)}
      />
    </EditorField>
  );
});

/** The head of an editor: its image fields, and beside them a column of fields. */
export function EditorTop({ images, children }: { images: ReactNode; children: ReactNode }) {
  return (
    <div className="editor-top">
      {images}
      <div className="editor-top-fields">{children}</div>
    </div>
  );
}

export interface EditorImageFieldProps extends Omit<ImageDropProps, "onChange"> {
  caption: string;
  /** The caption again as a tooltip, for a caption the column may cut short. */
  captionTitle?: boolean;
  /** Extra class beside `editor-image-col`. */
  className?: string;
  /** Every file the field stores is noted here, so the editor can let go of it when it is not kept. */
  ledger: ImageLedger;
  onChange: (ref: ImageRef | null) => void;
}

/** An image field of an editor: its caption over the drop field; memoised as `EditorTextField` is. */
export const EditorImageField = memo(function EditorImageField({
  caption,
  captionTitle = false,
  className,
  ledger,
  onChange,
  ...drop
}: EditorImageFieldProps) {
  return (
    <div className={className ? `editor-image-col ${className}` : "editor-image-col"}>
      <span className="editor-field-label" title={captionTitle ? caption : undefined}>
        {caption}
      </span>
      <ImageDrop
        {...drop}
        onChange={(ref) => {
          ledger.noteUpload(ref);
          onChange(ref);
        }}
      />
    </div>
  );
});
