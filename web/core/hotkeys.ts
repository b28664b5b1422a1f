// What the three hotkey events do while the shell is mounted.
import { getSettings, setSetting } from "./settings";
import { settingsChanged } from "./query/settings";
import { sidecarUrl } from "./sidecar";

export const HOTKEY_EVENTS = {
  toggleSwapSides: "mokrel:toggle-swap-sides",
  replaysPlay: "mokrel:replays-play",
  replaysStop: "mokrel:replays-stop",
} as const;

export interface SwapDeps {
  getSettings: () => Promise<{ activeMatchSwapSides: boolean }>;
  setSetting: (key: "activeMatchSwapSides", value: boolean) => Promise<void>;
  changed: () => unknown;
}

const realSwapDeps: SwapDeps = { getSettings, setSetting, changed: settingsChanged };

const warnToggleFailed = (e: unknown) => console.warn("[hotkey] swap-sides toggle failed", e);

/**
 * A toggle of `activeMatchSwapSides`: it reads the stored flag and writes its opposite, so it
 * never writes a value that another writer has already changed. Toggles run one after the
 * other, so that two quick presses read and write in turn and end where they started. Each
 * resolves to the flag it wrote; a failure is handed to `onError` (by default the console line
 * of the hotkey) and resolves null, leaving the setting as it was.
 */
export function createSwapToggle(d: SwapDeps = realSwapDeps) {
  let queue: Promise<unknown> = Promise.resolve();
  return (onError: (e: unknown) => void = warnToggleFailed): Promise<boolean | null> => {
    const run = queue.then(async () => {
      try {
        const s = await d.getSettings();
        const next = !s.activeMatchSwapSides;
        await d.setSetting("activeMatchSwapSides", next);
        void d.changed();
        return next;
      } catch (e) {
        onError(e);
        return null;
      }
    });
    queue = run.catch(() => null);
    return run;
  };
}

export const toggleSwapSides = createSwapToggle();

/** One post to the sidecar; nothing waits for it and its failure is ignored. */
export function postSidecar(path: "/replays/play-last" | "/replays/stop", send: typeof fetch = fetch): void {
  try {
    send(sidecarUrl(path), { method: "POST" }).catch(() => {});
  } catch {
    // No request could be made at all; ignored like a network failure.
  }
}
