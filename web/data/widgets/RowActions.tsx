import { Pencil, Trash2 } from "lucide-react";

export interface RowActionsProps {
  /** Class prefix of the screen: buttons get `<prefix>-icon-btn` and `<prefix>-icon-btn-danger`. */
  prefix: string;
  editLabel: string;
  deleteLabel: string;
  onEdit: () => void;
  onDelete: () => void;
}

/** A row's or card's edit and delete icon buttons. */
export function RowActions({ prefix, editLabel, deleteLabel, onEdit, onDelete }: RowActionsProps) {
  return (
    <>
      <button type="button" className={`${prefix}-icon-btn`} aria-label={editLabel} title={editLabel} onClick={onEdit}>
        <Pencil size={13} />
      </button>
      <button
        type="button"
        className={`${prefix}-icon-btn ${prefix}-icon-btn-danger`}
        aria-label={deleteLabel}
        title={deleteLabel}
        onClick={onDelete}
      >
        <Trash2 size={13} />
      </button>
    </>
  );
}
