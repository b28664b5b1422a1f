// Yes-or-no questions: through the in-app dialog the shell registers, else the system message box.
import { alog } from "./log";
import { errStr } from "./errors";
import { confirm } from "./native/dialog";

export interface ConfirmRequest {
  message: string;
  title: string;
  /** Answers the request; only the first answer counts. */
  resolve: (yes: boolean) => void;
}

export type ConfirmHost = (request: ConfirmRequest) => void;

let currentHost: ConfirmHost | null = null;

/** Makes `host` the one confirm host; the returned function unregisters it if it is still the one. */
export function registerConfirmHost(host: ConfirmHost): () => void {
  currentHost = host;
  return () => {
    if (currentHost === host) currentHost = null;
  };
}

/** The title of a question asked without one; the in-app dialog shows it translated. */
export const DEFAULT_CONFIRM_TITLE = "Are you sure?";

export function confirmAction(message: string, title = DEFAULT_CONFIRM_TITLE): Promise<boolean> {
  const host = currentHost;
  if (host) return new Promise<boolean>((resolve) => host({ message, title, resolve }));
  // The system's warning message box with OK and Cancel.
  return confirm(message, { title, kind: "warning" }).then(
    (yes: boolean) => yes === true,
    (e: unknown) => {
      alog("dialog", `confirm failed (treating as cancel): ${errStr(e)}`);
      return false;
    },
  );
}
