// Toast host: short messages at the bottom of the window. A toast keeps what it tells as a
// `Said` and puts it into words when drawn, so a switch of language says a shown one again.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import { useSay, type Said } from "../core/failures";
import "./toast.css";

export type ToastKind = "info" | "good" | "bad";

export interface Toast {
  id: number;
  said: Said;
  kind: ToastKind;
}

export type ToastFn = (said: Said, kind?: ToastKind) => void;

/**
 * How long each kind of toast stays, in milliseconds; null: until clicked. A failure stays
 * until the operator has read it, wherever it is said.
 */
export const TOAST_DURATION: Record<ToastKind, number | null> = { info: 2500, good: 2500, bad: null };

/** At most this many toasts show at once. */
const MAX_SHOWN = 3;

/**
 * The shown list after a new toast: the current list and the new one, at most three; what makes
 * room is the oldest toast that is not a failure, a failure only when all the others are.
 */
export function pushToast(list: readonly Toast[], toast: Toast): Toast[] {
  const out = [...list, toast];
  while (out.length > MAX_SHOWN) {
    const passing = out.findIndex((t) => t.kind !== "bad");
    out.splice(passing >= 0 && passing < out.length - 1 ? passing : 0, 1);
  }
  return out;
}

export function removeToast(list: readonly Toast[], id: number): Toast[] {
  return list.some((t) => t.id === id) ? list.filter((t) => t.id !== id) : (list as Toast[]);
}

const ToastContext = createContext<ToastFn | null>(null);

// Ids count up for the page's life, across providers.
let nextToastId = 1;

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const remove = useCallback((id: number) => setToasts((l) => removeToast(l, id)), []);
  const removeRef = useRef(remove);
  removeRef.current = remove;
  // Removal timers of the shown toasts; a provider that goes away takes them along.
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);
  const toast = useCallback<ToastFn>((said, kind = "info") => {
    const t: Toast = { id: nextToastId++, said, kind };
    setToasts((l) => pushToast(l, t));
    const shownFor = kind in TOAST_DURATION ? TOAST_DURATION[kind] : TOAST_DURATION.info;
    if (shownFor === null) return;
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      removeRef.current(t.id);
    }, shownFor);
    timers.current.add(timer);
  }, []);
  return (
    <ToastContext.Provider value={toast}>
      {children}
      <ToastStack toasts={toasts} remove={remove} />
    </ToastContext.Provider>
  );
}

function ToastStack({ toasts, remove }: { toasts: readonly Toast[]; remove: (id: number) => void }) {
  const say = useSay();
  return (
    <div className="toast-stack" data-testid="toast-stack">
      {toasts.map((t) => (
        <div key={t.id} className={`toast toast-${t.kind}`} role="status" onClick={() => remove(t.id)}>
          {say(t.said)}
        </div>
      ))}
    </div>
  );
}

/** The toast function, or null outside a <ToastProvider>. */
export function useToastIfShown(): ToastFn | null {
  return useContext(ToastContext);
}

export function useToast(): ToastFn {
  const fn = useContext(ToastContext);
  if (!fn) throw new Error("useToast must be used inside <ToastProvider>");
  return fn;
}
