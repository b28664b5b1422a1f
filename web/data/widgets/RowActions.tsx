import { useEffect } from "react";
import { MaskIcon } from "../../ui/MaskIcon";
import { refreshPointerTargetSoon } from "../../ui/pointerTarget";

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
  // A row deleted under a still pointer would leave its button's tooltip on screen.
  useEffect(() => refreshPointerTargetSoon, []);
  return (
    <>
      <button type="button" className={`${prefix}-icon-btn`} aria-label={editLabel} title={editLabel} onClick={onEdit}>
        <MaskIcon name="pencil" size={13} />
      </button>
      <button
        type="button"
        className={`${prefix}-icon-btn ${prefix}-icon-btn-danger`}
        aria-label={deleteLabel}
        title={deleteLabel}
        onClick={onDelete}
      >
        <MaskIcon name="trash" size={13} />
      </button>
    </>
  );
}
