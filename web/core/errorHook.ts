// Reports uncaught errors and unhandled rejections to the app log, once a minute per message.
import { errStr } from "./errors";

export const REPORT_QUIET_MS = 60_000;

export type ReportWriter = (kind: string, message: string) => void;

/**
 * A reporter that drops a report whose key (kind, "|", the message's first
 * 120 characters) was written less than a minute ago. Returns whether it wrote.
 */
export function createErrorReporter(write: ReportWriter, now: () => number = Date.now) {
  const lastWritten = new Map<string, number>();
  return (kind: string, message: string): boolean => {
    const key = `${kind}|${message.slice(0, 120)}`;
    const t = now();
    const last = lastWritten.get(key);
    if (last !== undefined && t - last < REPORT_QUIET_MS) return false;
    lastWritten.set(key, t);
    write(kind, message);
    return true;
  };
}

export function uncaughtMessage(ev: Pick<ErrorEvent, "message" | "filename" | "lineno"> & { error?: unknown }): string {
  let msg: string;
  try {
    msg = ev.message || (ev.error instanceof Error ? String(ev.error.message) : "");
  } catch {
    msg = errStr(ev.error);
  }
  return `${msg} @ ${ev.filename || "?"}:${ev.lineno || "?"}`;
}

const writeToAppLog: ReportWriter = (kind, message) => {
  import("./log").then((m) => m.alog("error", `${kind}: ${message}`)).catch(() => {});
};

/** Installs the hook on a window; the page's own handling is left as it is. Returns the uninstaller. */
export function installErrorHook(win: Window = window, report = createErrorReporter(writeToAppLog)): () => void {
  // The hook itself must never throw, whatever was thrown.
  const onError = (ev: ErrorEvent) => {
    try {
      report("uncaught", uncaughtMessage(ev));
    } catch {
      // Nothing more can be said about it.
    }
  };
  const onRejection = (ev: PromiseRejectionEvent) => {
    try {
      report("unhandledrejection", errStr(ev.reason));
    } catch {
      // Nothing more can be said about it.
    }
  };
  win.addEventListener("error", onError);
  win.addEventListener("unhandledrejection", onRejection);
  return () => {
    win.removeEventListener("error", onError);
    win.removeEventListener("unhandledrejection", onRejection);
  };
}
