// The front end's lines in the program's app log.
import { appendAppLog } from "./native/services";

/** One app-log line: ISO UTC time with milliseconds, the tag in brackets, the message. */
export function logLine(tag: string, message: string, now: Date = new Date()): string {
  return `${now.toISOString()} [${tag}] ${message}`;
}

/** Writes a line to the console and appends it to the app log without waiting; never fails. */
export function alog(tag: string, message: string): void {
  try {
    const line = logLine(tag, message);
    console.info(line);
    appendAppLog(line).catch(() => {});
  } catch {
    // A line that cannot be written is lost.
  }
}
