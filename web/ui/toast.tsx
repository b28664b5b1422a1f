// Toast host: short messages at the bottom of the window.
import { createContext, useCallback, useContext, useEffect, useRef, useState, type ReactNode } from "react";
import "./toast.css";

export type ToastKind = "info" | "good" | "bad";

export interface Toast {
  id: number;
  msg: string;
  kind: ToastKind;
}

export type ToastFn = (msg: string, kind?: ToastKind) => void;

/** How long each kind of toast stays, in milliseconds. */
export const TOAST_DURATION: Record<ToastKind, number> = { info: 2500, good: 2500, bad: 4000 };

/** The shown list after a new toast: the last two of the current list, then the new one. */
export function pushToast(list: readonly Toast[], toast: Toast): Toast[] {
  return [...list.slice(-2), toast];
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
  const toast = useCallback<ToastFn>((msg, kind = "info") => {
    const t: Toast = { id: nextToastId++, msg, kind };
    setToasts((l) => pushToast(l, t));
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      removeRef.current(t.id);
    }, TOAST_DURATION[kind] ?? TOAST_DURATION.info);
    timers.current.add(timer);
  }, []);
  return (
    <ToastContext.Provider value={toast}>
      {children}
      <div className="toast-stack" data-testid="toast-stack">
        {toasts.map((t) => (
          <div key={t.id} className={`toast toast-${t.kind}`} role="status" onClick={() => remove(t.id)}>
            {t.msg}
          </div>
        ))}
      </div>
    </ToastContext.Provider>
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
