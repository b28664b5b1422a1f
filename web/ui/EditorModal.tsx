import { useEffect, useId, useLayoutEffect, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { X } from "lucide-react";
import { useEscapeLayer } from "./escape";
import { focusables, nextTrapFocus } from "./focusTrap";
import { refreshPointerTarget } from "./pointerTarget";
import { backdropClip } from "./backdropHoles";

export interface EditorModalProps {
  /**
   * Called on Escape anywhere in the window (when nothing opened over the frame is open), a
   * click on the backdrop while nothing has been typed or chosen in the frame, and the close
   * button; a field being typed in is left first, so what it holds is committed before the
   * editor goes. A click beside a frame with work in it leaves the frame open with that work.
   */
  onClose: () => void;
  /** Header text; without it the frame has no header. */
  title?: ReactNode;
  /** Accessible name of the header's close button; without it there is no close button. */
  closeLabel?: string;
  /** Buttons of the footer, right-aligned; without it the frame has no footer. */
  footer?: ReactNode;
  children?: ReactNode;
  /** Extra class of the card (`editor`). */
  className?: string;
  /** Extra class of the backdrop (`editor-backdrop`). */
  backdropClassName?: string;
  /** Body wrapper: `editor-body` unless the caller lays out the inside itself. */
  bare?: boolean;
  /** Element to focus on open; the body's first field otherwise. */
  initialFocus?: () => HTMLElement | null;
  /** False keeps the dialog open on a backdrop click. */
  closeOnBackdrop?: boolean;
  /**
   * True for an editor whose close keeps its work (it saves as it goes): a click on the backdrop
   * closes it even with work in it.
   */
  savesOnClose?: boolean;
  /** Accessible role: "alertdialog" for questions. */
  role?: "dialog" | "alertdialog";
}

/**
 * Leaves the field being typed in, so the value it holds commits (fields commit on blur). Every
 * way of closing an editor calls it first; a footer button of the editor's own can too.
 */
export function leaveFocusedField(): void {
  const active = document.activeElement;
  if (active instanceof HTMLElement && active !== document.body) active.blur();
}

// Open frames, newest last: only the top one keeps Tab inside.
const stack: object[] = [];

/**
 * The modal editor frame: a dimmed, blurred backdrop over the whole window but the controls
 * marked `data-over-editors` (the language switch), a card with an optional header and footer,
 * Escape closing the frame once nothing inside it is open, Tab kept inside the card, and the
 * focus handed back on close.
 */
export function EditorModal({
  onClose,
  title,
  closeLabel,
  footer,
  children,
  className,
  backdropClassName,
  bare = false,
  initialFocus,
  closeOnBackdrop = true,
  savesOnClose = false,
  role = "dialog",
}: EditorModalProps) {
  const cardRef = useRef<HTMLDivElement>(null);
  const backdropRef = useRef<HTMLDivElement>(null);
  // Something was typed or chosen in the frame: a stray click beside it must not throw that away.
  const worked = useRef(false);
  const onCloseRef = useRef(onClose);
  onCloseRef.current = onClose;
  const initialFocusRef = useRef(initialFocus);
  const titleId = useId();

  // A field's typed value commits on blur: leave it before closing by any path.
  const requestClose = () => {
    leaveFocusedField();
    onCloseRef.current();
  };
  useEscapeLayer(true, requestClose);

  // The backdrop leaves the marked controls uncovered, kept in place as the window or card moves.
  useLayoutEffect(() => {
    const backdrop = backdropRef.current;
    if (!backdrop) return;
    const cut = () => {
      const holes = [...document.querySelectorAll<HTMLElement>("[data-over-editors]")].map((e) =>
        e.getBoundingClientRect(),
      );
      const card = cardRef.current?.getBoundingClientRect() ?? null;
      backdrop.style.clipPath = backdropClip(window.innerWidth, window.innerHeight, holes, card);
    };
    cut();
    window.addEventListener("resize", cut);
    const watch = typeof ResizeObserver === "function" ? new ResizeObserver(cut) : null;
    if (cardRef.current) watch?.observe(cardRef.current);
    return () => {
      window.removeEventListener("resize", cut);
      watch?.disconnect();
    };
  }, []);

  useEffect(() => {
    const me = {};
    stack.push(me);
    // The dialog now lies under the pointer, and what lay there may go while it is open.
    refreshPointerTarget();
    const returnTo = document.activeElement as HTMLElement | null;
    const card = cardRef.current;
    // The caller's choice, else the first field of the body, else anything focusable.
    const body = card?.querySelector<HTMLElement>(".editor-body");
    const first =
      initialFocusRef.current?.() ?? (body ? focusables(body)[0] : null) ?? (card ? focusables(card)[0] : null) ?? card;
    first?.focus();

    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== me) return;
      if (e.key === "Tab" && card) {
        const next = nextTrapFocus(card, document.activeElement, e.shiftKey);
        if (next) {
          e.preventDefault();
          next.focus();
        }
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      stack.splice(stack.indexOf(me), 1);
      refreshPointerTarget();
      if (returnTo && returnTo.isConnected && typeof returnTo.focus === "function") returnTo.focus();
    };
  }, []);

  return createPortal(
    <div
      ref={backdropRef}
      className={["editor-backdrop", backdropClassName].filter(Boolean).join(" ")}
      onMouseDown={(e) => {
        if (closeOnBackdrop && e.target === e.currentTarget && (savesOnClose || !worked.current)) requestClose();
      }}
    >
      <div
        ref={cardRef}
        onInputCapture={() => (worked.current = true)}
        onChangeCapture={() => (worked.current = true)}
        onClickCapture={(e) => {
          const target = e.target as Element;
          if (target.closest?.(".editor-body button")) worked.current = true;
        }}
        className={["editor", className].filter(Boolean).join(" ")}
        role={role}
        aria-modal="true"
        aria-labelledby={title !== undefined ? titleId : undefined}
        tabIndex={-1}
      >
        {title !== undefined && (
          <div className="editor-header">
            <span id={titleId}>{title}</span>
            {closeLabel !== undefined && (
              <button
                type="button"
                className="editor-close"
                aria-label={closeLabel}
                title={closeLabel}
                onClick={requestClose}
              >
                <X size={15} />
              </button>
            )}
          </div>
        )}
        {bare ? children : <div className="editor-body">{children}</div>}
        {footer !== undefined && <div className="editor-footer">{footer}</div>}
      </div>
    </div>,
    document.body,
  );
}
