// Self-update through the host's updater plugin: the host checks the build's update
// endpoint, downloads the release, verifies its signature against the build's public key and
// replaces the program; only a verified package is ever installed.
import { invoke, listen } from "./bridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export const PROGRESS_EVENT = "plugin:updater|progress";

interface UpdateMetadata {
  rid: number;
  currentVersion: string;
  version: string;
  notes: string | null;
  date: string | null;
}

interface ProgressPayload {
  rid: number;
  event: "Started" | "Progress" | "Finished";
  contentLength?: number | null;
  chunkLength?: number;
}

export class Update {
  readonly rid: number;
  readonly currentVersion: string;
  readonly version: string;
  readonly notes: string | null;
  readonly date: string | null;

  constructor(m: UpdateMetadata) {
    this.rid = m.rid;
    this.currentVersion = m.currentVersion;
    this.version = m.version;
    this.notes = m.notes;
    this.date = m.date;
  }

  /** Downloads and verifies the package; it is kept by the host until `install`. */
  download(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.withProgress("download", onEvent);
  }

  install(): Promise<void> {
    return invoke("plugin:updater|install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (e: DownloadEvent) => void): Promise<void> {
    return this.withProgress("download_and_install", onEvent);
  }

  private async withProgress(op: string, onEvent?: (e: DownloadEvent) => void): Promise<void> {
    const stop = onEvent
      ? await listen<ProgressPayload>(PROGRESS_EVENT, ({ payload: p }) => {
          if (p.rid !== this.rid) return;
          if (p.event === "Started") onEvent({ event: "Started", data: { contentLength: p.contentLength ?? null } });
          else if (p.event === "Progress") onEvent({ event: "Progress", data: { chunkLength: p.chunkLength ?? 0 } });
          else onEvent({ event: "Finished" });
        })
      : undefined;
    try {
      await invoke(`plugin:updater|${op}`, { rid: this.rid });
    } finally {
      stop?.();
    }
  }
}

/** A newer release, or null when the running version is the newest. */
export async function check(): Promise<Update | null> {
  const m = await invoke<UpdateMetadata | null>("plugin:updater|check");
  return m ? new Update(m) : null;
}
